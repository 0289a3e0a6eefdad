/*
 * Binds the engine to one numbered channel of the application's posting event list.
 * PostNotification, called on the worker, wraps a kind, integers and an object into a
 * TVixEventData on that channel. The handler registered in the constructor unpacks it on the main
 * thread into OnFirstFrame, OnPosition or OnEvent. Cleanup and the destructor both remove the
 * handler; Cleanup clears the id.
 */
#include "engine/custom_vix_engine.h"

namespace vix {

TCustomVixEngine::TCustomVixEngine(TPostingEventList& application)
    : m_application(application), m_channel(application.NewEventNumber()) {
    // The handler captures this, so it must be removed before the engine is freed.
    m_handler = m_application.AddHandler(
        m_channel, [this](TCommonObject*, int32_t number, TCommonObject* payload) {
            HandleNotification(number, payload);
        });
}

TCustomVixEngine::~TCustomVixEngine() {
    if (m_handler) m_application.RemoveHandler(m_handler);
}

void TCustomVixEngine::Cleanup() {
    TVixThread::Cleanup();
    if (m_handler) m_application.RemoveHandler(m_handler);
    m_handler = {};
}

void TCustomVixEngine::PostNotification(int32_t kind, std::span<const int32_t> integers,
                                        PayloadPtr object) {
    m_application.Post(m_channel, MakePayload<TVixEventData>(kind, integers, std::move(object)));
}

void TCustomVixEngine::PostNotification(int32_t kind, std::span<const int32_t> integers,
                                        TCommonObject& object) {
    m_application.Post(m_channel, MakePayload<TVixEventData>(kind, integers, object));
}

void TCustomVixEngine::HandleNotification(int32_t number, TCommonObject* payload) {
    auto* data = dynamic_cast<TVixEventData*>(payload);
    // Payloads from another channel, or of another type, are ignored.
    if (number != m_channel || !data) return;
    switch (data->kind) {
    case notify_FirstFrame:
        if (OnFirstFrame) OnFirstFrame(*this);
        break;
    case notify_Position:
        // A report made before a newer request is stale: the newer one will report.
        if (data->Integer(0) != m_requestCounter) return;
        // Integers are 0 request number, 1 position ms, 2 total ms, 3 non-zero at end; missing
        // ones read as 0.
        if (OnPosition) OnPosition(*this, data->Integer(1), data->Integer(3) != 0, data->Integer(2));
        break;
    default:
        if (OnEvent) OnEvent(*this, *data);
        break;
    }
}

}  // namespace vix
