// Stands in for the application's event list: keeps posts until the test delivers them, on the
// test's thread.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "tasks/event_list.h"

namespace vix::test {

class TFakeApplication : public TPostingEventList {
public:
    void Post(int32_t number, PayloadPtr payload) override {
        std::lock_guard lock(m_lock);
        m_posted.emplace_back(number, std::move(payload));
    }
    bool Send(int32_t number, TCommonObject* payload) override {
        Dispatch(this, number, payload);
        return true;
    }
    // Runs the handlers of everything posted so far; returns how many posts there were.
    size_t Deliver() {
        std::vector<std::pair<int32_t, PayloadPtr>> posted;
        {
            std::lock_guard lock(m_lock);
            posted.swap(m_posted);
        }
        for (auto& [n, p] : posted) Dispatch(this, n, p.get());
        return posted.size();
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<int32_t, PayloadPtr>> m_posted;
};

}  // namespace vix::test
