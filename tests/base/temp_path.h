// A per-process path in the test temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

inline std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + "vix_" + std::to_string(getpid()) + "_" + name;
}
