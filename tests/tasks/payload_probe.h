// A payload that tells when it is freed.
#pragma once

#include <atomic>

#include "base/object.h"

namespace vix::test {

class TProbe : public TCommonObject {
public:
    explicit TProbe(std::atomic<int>* freed, int value = 0) : value(value), m_freed(freed) {}
    ~TProbe() override {
        if (m_freed) m_freed->fetch_add(1);
    }
    int value;

private:
    std::atomic<int>* m_freed;
};

}  // namespace vix::test
