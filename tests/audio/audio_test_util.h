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

// A WAVE file of `data` in format `f` (a plain 16-byte fmt chunk).
inline std::string WaveFile(const TWaveFormat& f, const std::string& data) {
    std::string s;
    auto u16 = [&](uint32_t v) { s += char(v & 0xFF), s += char(v >> 8 & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    s += "RIFF";
    u32(uint32_t(36 + data.size()));
    s += "WAVEfmt ";
    u32(16);
    u16(f.formatTag), u16(f.channels), u32(f.sampleRate), u32(f.byteRate), u16(f.blockAlign);
    u16(f.bitsPerSample);
    s += "data";
    u32(uint32_t(data.size()));
    return s + data;
}

// 16-bit stereo frames from a function of the frame number giving (left, right).
template <class F>
std::string Frames16(size_t n, F f) {
    std::string d(n * 4, '\0');
    for (size_t i = 0; i < n; ++i) {
        const auto [l, r] = f(i);
        const auto left = int16_t(l), right = int16_t(r);
        std::memcpy(&d[i * 4], &left, 2);
        std::memcpy(&d[i * 4 + 2], &right, 2);
    }
    return d;
}

}  // namespace vix::test
