// Shows for the music tests: project text with slides of given lengths, and its show options.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/ini_file.h"
#include "show/vix_source.h"

namespace vix::test {

// "[Main]" with the slide count and sync points of slides lasting `ms` each, then `mainKeys`,
// then one "[SlideN]" section per slide with its keys.
inline std::string ShowText(const std::vector<int>& ms, const std::string& mainKeys,
                            const std::vector<std::string>& slideKeys = {}) {
    std::string t = "[Main]\nopt_slidescount=" + std::to_string(ms.size()) + "\n";
    long long at = 0;
    for (size_t i = 0; i < ms.size(); ++i) {
        at += ms[i];
        t += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(at) + "\n";
    }
    t += mainKeys;
    for (size_t i = 0; i < ms.size(); ++i)
        t += "[Slide" + std::to_string(i + 1) + "]\n" + (i < slideKeys.size() ? slideKeys[i] : "");
    return t;
}

// "object NAME:CLASS" with its keys and children, as the project text writes it.
inline std::string Obj(const std::string& name, const std::string& cls, const std::string& body) {
    return "object " + name + ":" + cls + "\n" + body + "end\n";
}

inline OwnPtr<TVixSource> SourceOf(const std::string& text, OwnPtr<TCommonObject> keep = nullptr) {
    auto ini = MakeOwn<TIniFile>();
    EXPECT_TRUE(ini->LoadFromMemory(text));
    TVixSource::Options o;
    o.seed = 3;
    return MakeOwn<TVixSource>(OwnPtr<TIniStorage>(ini.release()), o, std::move(keep));
}

}  // namespace vix::test
