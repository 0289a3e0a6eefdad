// The application object: the main thread's single event loop, the registry of numbered events
// and the channel through which workers hand notifications to the main thread.
//
// Use from the program entry:
//     TSDLEventSource source;                  // main thread
//     TKyApplication app(source);
//     TSignalWatch signals([&] { app.RequestClose(); });
//     ... create windows, engine ...
//     int code = app.Run();                    // returns after Terminate, finalised
//
// Thread rules: construct, Run, ProcessMessages, Send, the pending-object list's drain and every
// handler, hook and timer callback run on the main thread. Post, Terminate, RequestClose and
// IsTerminated may be called from any thread. Workers never wait for the main thread: Send from
// another thread is an assertion.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "tasks/event_list.h"
#include "shell/event_source.h"
#include "shell/hook_manager.h"
#include "shell/multi_timer.h"

namespace vix {

class TKyApplication : public TPostingEventList {
public:
    // Dispatched once after the loop ended, before finalising.
    static constexpr int32_t kApplicationEnds = 0;
    static constexpr uint32_t kFinaliseLimitMs = 30000;

    // Exactly one application at a time (a second one is an assertion). `timer`: the timer the
    // loop drives; nullptr: TMultiTimer::Instance().
    explicit TKyApplication(TEventSource& source, TMultiTimer* timer = nullptr);
    ~TKyApplication() override;
    static TKyApplication* Instance();

    // Any thread. Finalised: the payload is freed at once. Otherwise it is delivered on the main
    // thread (in posting order) to the handlers of `number` and freed after them.
    void Post(int32_t number, PayloadPtr payload) override;
    // Main thread: delivers at once; the payload stays the caller's.
    bool Send(int32_t number, TCommonObject* payload) override;

    // Runs the loop until Terminate; then dispatches kApplicationEnds and finalises. Returns the
    // exit code (see SetExitCode).
    int Run();
    // Handles what is waiting without blocking; stops early once terminated.
    void ProcessMessages();
    // Any thread: the loop ends after the event it is handling.
    void Terminate();
    bool IsTerminated() const { return m_quit.load(); }
    // Any thread (a signal watcher, the desktop): asks the main thread to close. There
    // OnCloseRequest runs when set (the main window decides), otherwise the loop terminates.
    void RequestClose();
    std::function<void()> OnCloseRequest;

    // Objects whose work must finish before shutdown (for example an engine still posting):
    // finalising delivers notifications while any remains registered. Any thread.
    void AddPendingObject(const void* object);
    void RemovePendingObject(const void* object);

    // Delivers pending notifications for at most `limitMs` while pending objects remain, then
    // closes the channel: later posts free their payloads. Run calls it; idempotent. When the
    // pending objects outlast the limit the process ends with the exit code (assertion path).
    void Finalise(uint32_t limitMs = kFinaliseLimitMs);
    bool IsFinalised() const { return m_finalised.load(); }

    TPrivateHookManager& Hooks() { return m_hooks; }
    TMultiTimer& Timer() { return *m_timer; }
    const std::string& Title() const { return m_title; }
    void SetTitle(std::string title) { m_title = std::move(title); }
    int ExitCode() const { return m_exitCode.load(); }
    void SetExitCode(int code) { m_exitCode.store(code); }

    // Main thread: reports an exception from a handler (the loop goes on).
    void HandleException(const std::exception& e);

protected:
    void HandlerFailed(int32_t number, const std::exception& e) override;

private:
    struct Notification {
        int32_t number;
        TCommonObject* payload;
    };
    void HandleEvent(const TLoopEvent& ev);
    // Delivers what is queued now; returns how many.
    int DeliverNotifications();
    void CloseChannel();
    void AssertMainThread(const char* what) const;

    TEventSource& m_source;
    TMultiTimer* m_timer;
    TPrivateHookManager m_hooks;
    std::thread::id m_mainThread;

    std::mutex m_queueLock;
    std::deque<Notification> m_queue;  // payloads owned
    std::atomic<bool> m_finalised{false};

    std::mutex m_pendingLock;
    std::multiset<const void*> m_pending;

    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_closeRequested{false};
    std::atomic<int> m_exitCode{0};
    std::string m_title;
};

}  // namespace vix
