// What the engine's tests share: shows made from project text, and the log lines written while a
// test runs.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "project/ini_file.h"
#include "show/vix_source.h"

namespace vix::test {

inline OwnPtr<TIniStorage> ProjectText(const std::string& text) {
    auto ini = MakeOwn<TIniFile>();
    EXPECT_TRUE(ini->LoadFromMemory(text));
    return OwnPtr<TIniStorage>(ini.release());
}

// Show options over a project text, with a fixed seed.
inline OwnPtr<TVixSource> MakeSource(const std::string& text, uint64_t seed = 7) {
    TVixSource::Options opt;
    opt.seed = seed;
    return MakeOwn<TVixSource>(ProjectText(text), opt);
}

// Catches the lines logged while it lives.
struct LogCatcher {
    LogCatcher() {
        auto log = MakeOwn<TMemLog>(false, "");
        mem = log.get();
        SetGlobalLog(std::move(log));
    }
    ~LogCatcher() { SetGlobalLog(nullptr); }
    int Count(const std::string& word) const {
        std::string all = mem->Contents();
        int n = 0;
        for (size_t at = all.find(word); at != std::string::npos; at = all.find(word, at + 1)) ++n;
        return n;
    }
    TMemLog* mem;
};

}  // namespace vix::test
