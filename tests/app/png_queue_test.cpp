/*
 * Checks TPngWriteQueue, which takes owned frames with their paths through Push, writes them on
 * another thread with a writer function, and reports each written path through onWritten. Finish,
 * or destruction, waits until every frame is written and reported in push order. The queue holds
 * at most kMaxFrames frames, so a producer that runs ahead waits in Push. The first exception from
 * a write or a report stops the writing and is rethrown once by Finish; Push after Finish throws
 * EAbort.
 */
#include "app/png_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "support/scratch.h"

namespace vix {
namespace {

// A frame that counts how many of its kind are alive.
class TCountedFrame : public TDirectBitmap {
public:
    // Increments the shared counter on construction and decrements it in the destructor, so the
    // counter shows how many such frames are alive at any moment.
    explicit TCountedFrame(std::atomic<int>& alive)
        : TDirectBitmap(4, 3, FormatA8R8G8B8()), m_alive(alive) {
        ++m_alive;
    }
    ~TCountedFrame() override { --m_alive; }

private:
    std::atomic<int>& m_alive;
};

// The paths reported by onWritten, in order.
struct Reports {
    std::mutex lock;
    std::vector<std::string> paths;
    // The mutex guards paths because reports arrive from the writing thread.
    TPngWriteQueue::TWrittenFn Callback() {
        return [this](const std::string& p) {
            std::lock_guard g(lock);
            paths.push_back(p);
        };
    }
};

// Gives folder + "0.png", folder + "1.png" and so on, up to n-1.
std::vector<std::string> Names(int n, const std::string& folder = "") {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(folder + std::to_string(i) + ".png");
    return v;
}

// Runs twice: once ending with Finish and once by leaving the scope so the destructor finishes.
// Both runs must report all six paths in order and leave each file on disk.
TEST(PngWriteQueue, WritesEveryFrameInOrderBeforeFinishReturns) {
    for (bool finishByDestruction : {false, true}) {
        test::TScratchDir dir{"vix-png-queue"};
        Reports reports;
        const auto paths = Names(6, dir.Path() + "/");
        {
            TPngWriteQueue queue(reports.Callback());
            for (const auto& p : paths) queue.Push(NewSysBitmap(5, 4, FormatA8R8G8B8()), p);
            if (!finishByDestruction) queue.Finish();
        }
        EXPECT_EQ(reports.paths, paths);
        for (const auto& p : paths) EXPECT_TRUE(std::filesystem::is_regular_file(p)) << p;
    }
}

TEST(PngWriteQueue, HoldsAtMostTwoFramesWhileTheProducerRunsAhead) {
    std::atomic<int> alive{0};
    std::atomic<int> mostAlive{0};
    Reports reports;
    // compare_exchange_weak reloads most when it fails, so the loop ends once mostAlive is at
    // least the count seen.
    TPngWriteQueue queue(reports.Callback(), [&](const TBitmap&, const std::string&) {
        int seen = alive.load();
        int most = mostAlive.load();
        while (seen > most && !mostAlive.compare_exchange_weak(most, seen)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // slower than the producer
    });
    for (const auto& p : Names(12)) {
        OwnPtr<TBitmap> frame(new TCountedFrame(alive));
        queue.Push(std::move(frame), p);
    }
    queue.Finish();
    EXPECT_EQ(reports.paths, Names(12));
    EXPECT_EQ(alive.load(), 0);
    // The queue's frames plus the one the producer holds while it waits.
    EXPECT_LE(mostAlive.load(), int(TPngWriteQueue::kMaxFrames) + 1);
    EXPECT_GE(mostAlive.load(), 2);  // it did run ahead: the bound was what held it
}

// A failed write stops before its own report, so the reports end at the frame before it. A failed
// report leaves only the earlier frames reported. The writer may have written at most one frame
// past the last report.
TEST(PngWriteQueue, TheFirstFailureStopsWritingAndReachesFinish) {
    struct Case {
        std::string name;
        std::string failingWrite;   // the write of this path throws
        std::string failingReport;  // the report of this path throws
        std::vector<std::string> reported;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"first frame", "0.png", "", {}, "disk full at 0.png"},
        {"middle frame", "2.png", "", {"0.png", "1.png"}, "disk full at 2.png"},
        {"the report of a frame", "", "1.png", {"0.png"}, "report failed at 1.png"},
    };
    for (const auto& c : cases) {
        Reports reports;
        std::vector<std::string> written;
        TPngWriteQueue queue(
            [&](const std::string& p) {
                if (p == c.failingReport) throw Exception("report failed at " + p);
                reports.Callback()(p);
            },
            [&](const TBitmap&, const std::string& p) {
                if (p == c.failingWrite) throw EFileWriteError(28, "disk full at " + p);
                written.push_back(p);
            });
        for (const auto& p : Names(5)) queue.Push(NewSysBitmap(2, 2, FormatA8R8G8B8()), p);
        try {
            queue.Finish();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
        EXPECT_TRUE(queue.Failed()) << c.name;
        EXPECT_EQ(reports.paths, c.reported) << c.name;
        // Nothing is written after the failing frame.
        EXPECT_LE(written.size(), c.reported.size() + 1) << c.name;
        EXPECT_NO_THROW(queue.Finish()) << c.name;  // reported once
    }
}

TEST(PngWriteQueue, PushAfterFinishIsAnAssertion) {
    // A null onWritten is accepted when only Push after Finish is under test.
    TPngWriteQueue queue(nullptr, [](const TBitmap&, const std::string&) {});
    queue.Finish();
    EXPECT_THROW(queue.Push(NewSysBitmap(2, 2, FormatA8R8G8B8()), "x.png"), EAbort);
}

}  // namespace
}  // namespace vix
