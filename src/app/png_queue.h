// Writes captured frames as PNG files on one background thread, so the render mode draws the
// next frame while the last one is encoded.
//
// Threads: one producer thread calls Push, Failed and Finish; the frames are written and
// onWritten is called on the queue's own writer thread, in the order pushed. Memory: the queue
// holds at most kMaxFrames frames (the one being written included); Push waits for room beyond
// that. Ownership: each frame is taken by Push and freed once written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/object.h"
#include "imaging/bitmap.h"

namespace vix {

class TPngWriteQueue : public TCommonObject {
public:
    static constexpr size_t kMaxFrames = 2;

    // Writer thread: writes frame to path, throws on failure.
    using TWriteFn = std::function<void(const TBitmap& frame, const std::string& path)>;
    // Writer thread: path has been written.
    using TWrittenFn = std::function<void(const std::string& path)>;

    // write empty: WritePngRgb. onWritten may be empty.
    explicit TPngWriteQueue(TWrittenFn onWritten, TWriteFn write = {});
    // Finishes; an error not yet collected by Finish is logged.
    ~TPngWriteQueue() override;

    // Producer. Queues frame for path, waiting while the queue is full. After a failure the
    // frame is dropped at once: nothing more is written.
    void Push(OwnPtr<TBitmap> frame, std::string path);
    // Producer. True once a write failed (Finish reports it).
    bool Failed() const;
    // Producer. Waits until every queued frame is written and ends the writer thread; then
    // raises the first failure, once. Pushing after Finish is an assertion.
    void Finish();

private:
    struct TJob {
        OwnPtr<TBitmap> frame;
        std::string path;
    };
    void WriterLoop();
    void Stop();

    TWrittenFn m_onWritten;
    TWriteFn m_write;
    mutable std::mutex m_lock;
    std::condition_variable m_work;  // a job or the end arrived
    std::condition_variable m_room;  // a frame left the queue
    std::deque<TJob> m_jobs;         // waiting, in order
    bool m_writing = false;          // the writer holds one more frame
    bool m_finishing = false;
    std::exception_ptr m_error;
    bool m_errorReported = false;
    std::thread m_thread;
};

}  // namespace vix
