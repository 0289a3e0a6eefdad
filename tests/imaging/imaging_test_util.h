// Small helpers shared by the imaging tests: seeded pixel data, running the independent
// reference tools, reading their PNM output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/bitmap.h"

namespace vix::test {

inline OwnPtr<TSysBitmap> RandomBitmap(int w, int h, PixelFormat f, uint32_t seed) {
    OwnPtr<TSysBitmap> b = NewSysBitmap(w, h, f);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * b->BytesPerPixel(); ++x) b->RowAddress(y)[x] = uint8_t(rng());
    return b;
}

inline bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Format() != b.Format()) return false;
    const size_t n = size_t(a.Width()) * size_t(a.BytesPerPixel());
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.RowAddress(y), b.RowAddress(y), n) != 0) return false;
    return true;
}

inline int Run(const std::string& command) { return std::system(command.c_str()); }

struct Pnm {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> data;  // rows top-down, RGB or grey
};

// Reads binary PPM (P6) and PGM (P5) files with maxval 255.
inline bool ReadPnm(const std::string& path, Pnm& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char magic[3] = {};
    int maxval = 0;
    const bool ok = std::fscanf(f, "%2s %d %d %d", magic, &out.width, &out.height, &maxval) == 4 &&
                    maxval == 255 && std::fgetc(f) != EOF;
    out.channels = std::string(magic) == "P6" ? 3 : std::string(magic) == "P5" ? 1 : 0;
    bool read = false;
    if (ok && out.channels) {
        out.data.resize(size_t(out.width) * size_t(out.height) * size_t(out.channels));
        read = std::fread(out.data.data(), 1, out.data.size(), f) == out.data.size();
    }
    std::fclose(f);
    return read;
}

}  // namespace vix::test
