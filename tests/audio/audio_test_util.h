// Helpers of the sound tests: formats, a log catcher, frame patterns.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/media_info.h"
#include "base/log.h"

namespace vix::test {

inline TWaveFormat Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    const auto align = uint16_t(channels * bits / 8);
    return TWaveFormat{kFormatPcm, channels, rate, rate * align, align, bits, 0};
}

// Catches the lines logged while it lives.
struct AudioLog {
    AudioLog() {
        auto log = MakeOwn<TMemLog>(false, "");
        mem = log.get();
        SetGlobalLog(std::move(log));
    }
    ~AudioLog() { SetGlobalLog(nullptr); }
    int Count(const std::string& word) const {
        const std::string all = mem->Contents();
        int n = 0;
        for (size_t at = all.find(word); at != std::string::npos; at = all.find(word, at + 1)) ++n;
        return n;
    }
    TMemLog* mem;
};

// A 16-bit stereo pattern that names its frame: left = n mod 30000, right = −left.
inline void PutCounter(uint8_t* region, size_t length, uint64_t& next) {
    for (size_t i = 0; i + 4 <= length; i += 4, ++next) {
        const auto v = int16_t(next % 30000);
        const auto w = int16_t(-v);
        std::memcpy(region + i, &v, 2);
        std::memcpy(region + i + 2, &w, 2);
    }
}

}  // namespace vix::test
