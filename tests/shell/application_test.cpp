/*
 * Checks the application loop against both the SDL and the headless event sources. The tests cover
 * a close request made from another thread, ordered delivery of posted notifications on the main
 * thread with every payload freed, and timers that throw. Further tests cover an OnCloseRequest
 * handler that declines, the one-instance and main-thread rules, delivery during finalisation
 * while pending objects remain, and SIGTERM turned into a close request. Each test builds a
 * source, a TMultiTimer and a TKyApplication, registers its handlers, then calls Run, which blocks
 * until a handler calls Terminate or, with no OnCloseRequest set, a close request arrives.
 */
#include "shell/application.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "shell/headless/headless_event_source.h"
#include "shell/posix/signal_watch.h"
#include "shell/sdl/sdl_event_source.h"
#include "support/signals.h"

namespace vix {
namespace {

using namespace std::chrono_literals;

// A payload that counts its own destruction through a shared atomic, so a test can check that
// every posted object is freed exactly once; it is atomic because payloads are created on poster
// threads.
class TCounted : public TCommonObject {
public:
    TCounted(std::atomic<int>* freed, int value) : value(value), m_freed(freed) {}
    ~TCounted() override { m_freed->fetch_add(1); }
    int value;

private:
    // Not owned; the counter must outlive every payload that points to it.
    std::atomic<int>* m_freed;
};

// The loops below run on the real SDL source (SDL_VIDEODRIVER=dummy) and on the headless one.
enum class SourceKind { SDL, Headless };
// The parameter runs the same loop tests on both sources; the SDL one needs a usable video driver,
// the dummy one in tests.
std::unique_ptr<TEventSource> MakeSource(SourceKind kind) {
    if (kind == SourceKind::SDL) return std::make_unique<TSDLEventSource>();
    return std::make_unique<THeadlessEventSource>();
}

class ApplicationLoop : public ::testing::TestWithParam<SourceKind> {};

// The worker waits 10 ms so Run is already blocking; with no OnCloseRequest the request ends the
// loop, Run returns the exit code set before it, and the ends handler has already run.
TEST_P(ApplicationLoop, QuitsOnCloseRequestFromAnotherThread) {
    auto source = MakeSource(GetParam());
    TMultiTimer timer;
    TKyApplication app(*source, &timer);
    bool ended = false;
    app.AddHandler(TKyApplication::kApplicationEnds,
                   [&](TCommonObject*, int32_t, TCommonObject*) { ended = true; });
    std::thread other([&] {
        std::this_thread::sleep_for(10ms);
        app.RequestClose();
    });
    app.SetExitCode(3);
    EXPECT_EQ(app.Run(), 3);
    other.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(app.IsFinalised());
}

TEST_P(ApplicationLoop, DeliversNotificationsInOrderOnTheMainThreadAndFreesThem) {
    auto source = MakeSource(GetParam());
    TMultiTimer timer;
    TKyApplication app(*source, &timer);
    int32_t channel = app.NewEventNumber();
    constexpr int kThreads = 3, kEach = 200;
    std::vector<int> last(kThreads, -1);
    int received = 0, outOfOrder = 0, offMain = 0;
    std::atomic<int> freed{0};
    auto mainId = std::this_thread::get_id();
    app.AddHandler(channel, [&](TCommonObject*, int32_t, TCommonObject* p) {
        int v = static_cast<TCounted*>(p)->value;
        // The value encodes the thread and the index: with kEach = 200, the value 437 is thread 2,
        // index 37.
        int t = v / kEach, i = v % kEach;
        // Order is checked per poster only: each thread's posts must arrive in sequence, while
        // posts from different threads may interleave.
        if (i <= last[t]) ++outOfOrder;
        last[t] = i;
        offMain += std::this_thread::get_id() != mainId;
        // Counting and Terminate come before the throw, so the failing index 7 of each thread is
        // still counted.
        if (++received == kThreads * kEach) app.Terminate();
        // This throws three times, once per thread, to show that a handler exception is caught and
        // delivery goes on.
        if (i == 7) throw TCommonException("a failing handler does not stop the loop");
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                app.Post(channel, MakePayload<TCounted>(&freed, t * kEach + i));
        });
    app.Run();
    for (auto& p : posters) p.join();
    EXPECT_EQ(received, kThreads * kEach);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(offMain, 0);
    // Each of the 600 payloads has been released by the time Run returns.
    EXPECT_EQ(freed, kThreads * kEach);
    // Once Run has returned the application is finalised, so this payload is not queued and is
    // released before Post returns.
    app.Post(channel, MakePayload<TCounted>(&freed, 0));
    EXPECT_EQ(freed, kThreads * kEach + 1) << "a post after finalising is freed at once";
}

// A repeating timer with period 2 ticks inside Run; the first tick throws, and the third removes
// itself and ends the loop, leaving no timers registered.
TEST_P(ApplicationLoop, TimersFireInsideTheLoopAndHandlersMayThrow) {
    auto source = MakeSource(GetParam());
    TMultiTimer timer;
    TKyApplication app(*source, &timer);
    int ticks = 0;
    TMultiTimerEvent* ev = timer.Add(2, [&](TMultiTimerEvent& self) {
        if (++ticks == 1) throw TCommonException("first tick fails");
        if (ticks == 3) {
            timer.Remove(&self);
            app.Terminate();
        }
    });
    (void)ev;
    app.Run();
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(timer.Count(), 0u);
}

// The name lambda gives readable instance suffixes, SDL and Headless, instead of parameter
// indices.
INSTANTIATE_TEST_SUITE_P(Sources, ApplicationLoop,
                         ::testing::Values(SourceKind::SDL, SourceKind::Headless),
                         [](const auto& info) {
                             return info.param == SourceKind::SDL ? "SDL" : "Headless";
                         });

// With OnCloseRequest set, a close request calls it instead of ending the loop; returning without
// Terminate declines it, so the second queued request is the one that ends the loop.
TEST(Application, CloseRequestGoesToTheMainWindowWhenItListens) {
    THeadlessEventSource source;
    TMultiTimer timer;
    TKyApplication app(source, &timer);
    int asked = 0;
    app.OnCloseRequest = [&] {
        if (++asked == 2) app.Terminate();  // the first request is declined
    };
    source.PushCloseRequest();
    source.PushCloseRequest();
    app.Run();
    EXPECT_EQ(asked, 2);
}

// Only one application may exist at a time, and Send belongs to the main thread; both breaches
// raise EAbort, and the worker catches its own exception into an atomic flag that the main thread
// checks.
TEST(Application, SecondApplicationAndSendOffTheMainThreadAreAssertions) {
    THeadlessEventSource source;
    TKyApplication app(source);
    EXPECT_EQ(TKyApplication::Instance(), &app);
    EXPECT_THROW(TKyApplication second(source), EAbort);
    std::atomic<bool> threw{false};
    std::thread([&] {
        try {
            app.Send(1, nullptr);
        } catch (const EAbort&) {
            threw = true;
        }
    }).join();
    EXPECT_TRUE(threw);
}

// Terminate comes before Run, yet all five posts are delivered and freed, because finalisation
// keeps delivering until the worker removes its pending object.
TEST(Application, FinaliseDeliversWhilePendingObjectsRemain) {
    THeadlessEventSource source;
    TKyApplication app(source);
    int32_t channel = app.NewEventNumber();
    std::atomic<int> freed{0};
    int delivered = 0;
    app.AddHandler(channel, [&](TCommonObject*, int32_t, TCommonObject*) { ++delivered; });
    int owner = 0;
    app.AddPendingObject(&owner);
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) app.Post(channel, MakePayload<TCounted>(&freed, i));
        app.RemovePendingObject(&owner);  // its last notification is queued
    });
    app.Terminate();
    app.Run();
    worker.join();
    EXPECT_EQ(delivered, 5);
    EXPECT_EQ(freed, 5);
}

TEST(Application, TerminationSignalBecomesCloseRequest) {
#if defined(__SANITIZE_THREAD__)
    // The sanitizer's own background thread may take a process-wide signal and never run the
    // handler; the ASan run covers this path.
    GTEST_SKIP() << "process-wide signals can be lost in this sanitizer's own thread";
#endif
    THeadlessEventSource source;
    TMultiTimer timer;
    TKyApplication app(source, &timer);
    TCleanupList cleanups;
    // The watch turns SIGTERM into RequestClose, which the loop passes to OnCloseRequest.
    TSignalWatch watch(cleanups, [&](int) { app.RequestClose(); });
    int closes = 0;
    app.OnCloseRequest = [&] {
        ++closes;
        app.Terminate();
    };
    // SIGTERM is blocked in this thread, so the signal sent to the process below reaches the watch
    // rather than the default action that would end the process.
    test::TBlockSignalHere onlyTheWatchTakesIt(SIGTERM);
    test::SignalProcessFromAnotherThread(SIGTERM);
    app.Run();
    // One signal gives exactly one close request.
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace vix
