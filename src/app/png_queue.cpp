/*
 * Implements the PNG write queue. Push hands jobs to the writer thread under m_lock. The writer
 * takes them one at a time and drops the lock while it writes, then signals m_room so a waiting
 * Push can go on. The first failure is kept in m_error and ends all further writing, and Finish
 * rethrows it once after joining the thread.
 */
#include "app/png_queue.h"

#include <utility>

#include "base/exceptions.h"
#include "base/log.h"
#include "imaging/image_export.h"

namespace vix {

TPngWriteQueue::TPngWriteQueue(TWrittenFn onWritten, TWriteFn write)
    : m_onWritten(std::move(onWritten)), m_write(std::move(write)) {
    if (!m_write)
        m_write = [](const TBitmap& frame, const std::string& path) { WritePngRgb(frame, path); };
    // The thread starts last, after both functions are in place, because WriterLoop calls them.
    m_thread = std::thread([this] { WriterLoop(); });
}

TPngWriteQueue::~TPngWriteQueue() {
    try {
        Finish();
    } catch (const std::exception& e) {
        LogWrite(std::string("PNG writer: ") + e.what());
    }
}

void TPngWriteQueue::Push(OwnPtr<TBitmap> frame, std::string path) {
    std::unique_lock lock(m_lock);
    VIX_ASSERT(!m_finishing, "Frame pushed after the PNG writer finished");
    // The frame being written counts too: with kMaxFrames 2, one being written and one waiting
    // make Push wait.
    m_room.wait(lock,
                [this] { return m_error || m_jobs.size() + (m_writing ? 1 : 0) < kMaxFrames; });
    if (m_error) return;  // the frame goes with this call
    m_jobs.push_back({std::move(frame), std::move(path)});
    m_work.notify_one();
}

bool TPngWriteQueue::Failed() const {
    std::lock_guard lock(m_lock);
    return bool(m_error);
}

void TPngWriteQueue::Stop() {
    {
        std::lock_guard lock(m_lock);
        m_finishing = true;
        m_work.notify_one();
    }
    if (m_thread.joinable()) m_thread.join();
}

void TPngWriteQueue::Finish() {
    Stop();
    std::lock_guard lock(m_lock);
    // m_errorReported stops the destructor's Finish from raising an error again after an earlier
    // Finish has already raised it.
    if (m_error && !m_errorReported) {
        m_errorReported = true;
        std::rethrow_exception(m_error);
    }
}

void TPngWriteQueue::WriterLoop() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_work.wait(lock, [this] { return !m_jobs.empty() || m_finishing; });
        // The queue is empty here only when m_finishing is set, so every queued job is written
        // before the thread ends.
        if (m_jobs.empty()) return;
        TJob job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_writing = true;
        lock.unlock();
        std::exception_ptr error;
        try {
            m_write(*job.frame, job.path);
            if (m_onWritten) m_onWritten(job.path);
        } catch (...) {
            error = std::current_exception();
        }
        job.frame.reset();  // freed before its room is given back
        lock.lock();
        m_writing = false;
        if (error && !m_error) {
            m_error = error;
            m_jobs.clear();  // nothing after a failure is written
        }
        // Wakes every waiting producer, after a failure too, so that Push sees m_error and
        // returns.
        m_room.notify_all();
    }
}

}  // namespace vix
