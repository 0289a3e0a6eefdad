// The engine's thread base: a worker with a queue that reports to the main thread through a
// numbered channel of the application.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "engine/engine_events.h"
#include "tasks/event_list.h"
#include "tasks/vix_thread.h"

namespace vix {

class TCustomVixEngine : public TVixThread {
public:
    // Main thread. `application` must outlive the engine; it delivers posted notifications on
    // the main thread to the handlers registered with it.
    explicit TCustomVixEngine(TPostingEventList& application);
    ~TCustomVixEngine() override;

    // Engine thread (any thread): copies `integers` into a TVixEventData and posts it; a taken
    // object is freed with the notification, a borrowed one must outlive it. Never waits for the
    // main thread.
    void PostNotification(int32_t kind, std::span<const int32_t> integers,
                          PayloadPtr object = nullptr);
    void PostNotification(int32_t kind, std::span<const int32_t> integers, TCommonObject& object);

    // Main thread only: the number of the next open or seek request.
    int32_t NextRequestNumber() { return ++m_requestCounter; }
    int32_t RequestCounter() const { return m_requestCounter; }
    int32_t Channel() const { return m_channel; }

    // Main-thread callbacks; an unset one is skipped.
    std::function<void(TCustomVixEngine& engine)> OnFirstFrame;
    std::function<void(TCustomVixEngine& engine, int32_t positionMs, bool atEnd, int32_t totalMs)>
        OnPosition;
    std::function<void(TCustomVixEngine& engine, TVixEventData& data)> OnEvent;

protected:
    void Cleanup() override;

private:
    void HandleNotification(int32_t number, TCommonObject* payload);

    TPostingEventList& m_application;
    int32_t m_channel;
    THandlerId m_handler;
    int32_t m_requestCounter = 0;
};

}  // namespace vix
