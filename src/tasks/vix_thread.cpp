#include "tasks/vix_thread.h"

#include <thread>

namespace vix {

class TVixThread::TWakingQueue : public TThreadEventList {
public:
    explicit TWakingQueue(TEvent& wake) : m_wake(wake) {}

protected:
    void Wake(int) override { m_wake.Signal(); }

private:
    TEvent& m_wake;
};

TVixThread::TVixThread() : m_queue(MakeOwn<TWakingQueue>(m_wake)) {
    m_queue->SetHandler([this](TThreadEventList& q, int32_t code, bool& handled,
                               TCommonObject* payload) { HandleEvent(q, code, handled, payload); });
}

TVixThread::~TVixThread() {
    // Normally done by Cleanup; a plain delete must not leave the body running on freed members.
    m_queue->Close();
    StopAndWait();
}

void TVixThread::Cleanup() {
    Terminate();
    TThread::Cleanup();
}

bool TVixThread::Start() {
    if (IsRunning()) return false;
    // Set first: a body that fails at once clears it again.
    m_running.store(true);
    bool ok = TThread::Start();
    if (!ok) m_running.store(false);
    return ok;
}

void TVixThread::Terminate() {
    m_queue->Close();
    TThread::Terminate();
    m_wake.Signal();
}

void TVixThread::Stop() {
    Terminate();
    WaitFor(kInfinite);
}

void TVixThread::OnStop() { m_running.store(false); }

void TVixThread::WaitForWork(uint32_t milliseconds) {
    m_wake.WaitFor(milliseconds);
    m_wake.Reset();  // the caller drains at its next Step, so nothing queued is missed
}

void TVixThread::Execute() {
    m_queue->SetConsumerThread(std::this_thread::get_id());
    // However the body ends, senders must not keep waiting and OnStop must run.
    struct Finish {
        TVixThread& t;
        ~Finish() {
            t.m_queue->Close();
            try {
                t.OnStop();
            } catch (...) {
            }
            t.m_running.store(false);
        }
    } finish{*this};
    OnStart();
    while (!Terminated()) Step();
}

}  // namespace vix
