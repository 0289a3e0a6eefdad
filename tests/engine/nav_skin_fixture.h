// A generated classic skin for the navigation tests: three cells in one row (the buttons cell in
// the middle), four buttons, every cell, background state and face state a distinct solid
// colour, so a pixel tells which texture drew it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/strings.h"
#include "engine/nav_bar.h"
#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"
#include "project/ini_file.h"

namespace vix::test {

struct NavSkinFixture {
    // Cells: left cap, the buttons cell, right cap (8, 4 and 8 wide, 20 high in "cells.bmp").
    static constexpr uint32_t kCellColour[3] = {0xFF102030u, 0xFF405060u, 0xFF708090u};
    // Button backgrounds by state, 16 × 14 each, side by side in "bg.bmp".
    static constexpr uint32_t kBackColour[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF808080u};
    // Faces 8 × 6: column = state, row = button, in "faces.bmp"; the pause button's paused
    // faces in "play.bmp".
    static uint32_t FaceColour(int button, int state) {
        return 0xFF000000u | uint32_t(0x20 + 0x30 * button) << 16 | uint32_t(0x18 + 0x40 * state) << 8 | 0x33u;
    }
    static uint32_t PlayColour(int state) { return 0xFFEE0000u | uint32_t(0x11 * (state + 1)); }

    static constexpr const char* kButtons[4] = {"home", "backward", "forward", "pause"};

    // The skin text; extra lines are appended (later keys of a section repeat override nothing,
    // so tests that change a key use `replace`).
    static std::string Text() {
        std::string t =
            "[Common]\nColsCount=3\nRowsCount=1\n"
            "[CellWithObjects]\nCell=2,1\nLeftOffset=3\nTopOffset=2\nRightOffset=5\nBottomOffset=4\n"
            "[Cell(1:1)]\nTextureType=stretch\nBounds=0,0,8,20\nflnm_Texture=cells.bmp\n"
            "[Cell(2:1)]\nTextureType=repeat\nBounds=8,0,4,20\nflnm_Texture=cells.bmp\n"
            "[Cell(3:1)]\nTextureType=stretch\nBounds=12,0,8,20\nflnm_Texture=cells.bmp\n"
            "[Objects]\nCount=4\n";
        for (int k = 1; k <= 4; ++k)
            t += "[Object" + std::to_string(k) + "]\nShiftPressed=1\nSpace=2\n";
        for (int b = 0; b < 4; ++b) {
            t += std::string("[Action-") + kButtons[b] + "]\nActionType=" + kButtons[b] + "\n";
            const char* states[4] = {"Normal", "Hover", "Pressed", "Disabled"};
            for (int s = 0; s < 4; ++s) {
                t += std::string("BgTexture") + states[s] + "Bounds=" + std::to_string(16 * s) + ",0,16,14\n";
                t += std::string("flnm_BgTexture") + states[s] + "=bg.bmp\n";
                t += std::string("BtnTexture") + states[s] + "Bounds=" + std::to_string(8 * s) + "," +
                     std::to_string(6 * b) + ",8,6\n";
                t += std::string("flnm_BtnTexture") + states[s] + "=faces.bmp\n";
                if (b == 3) t += std::string("flnm_BtnTexture") + states[s] + "Play=play.bmp\n";
            }
        }
        return t;
    }

    static std::unique_ptr<TIniFile> Parse(const std::string& text) {
        auto f = std::make_unique<TIniFile>("skin\\nav.ini");
        f->LoadFromMemory(text);
        return f;
    }

    static OwnPtr<TSysBitmap> Solid(int w, int h, uint32_t (*colour)(int x, int y)) {
        OwnPtr<TSysBitmap> b = NewSysBitmap(w, h, FormatA8R8G8B8());
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(b->RowAddress(y));
            for (int x = 0; x < w; ++x) row[x] = colour(x, y);
        }
        return b;
    }

    // The pictures by entry name, as the skin's folder "skin" gives them.
    static OwnPtr<TSysBitmap> Picture(const std::u16string& entry) {
        const std::string e = ToUtf8(FoldCase(entry));
        if (e == "skin\\cells.bmp")
            return Solid(20, 20, [](int x, int) { return kCellColour[x < 8 ? 0 : x < 12 ? 1 : 2]; });
        if (e == "skin\\bg.bmp") return Solid(64, 14, [](int x, int) { return kBackColour[x / 16]; });
        if (e == "skin\\faces.bmp") return Solid(32, 24, [](int x, int y) { return FaceColour(y / 6, x / 8); });
        if (e == "skin\\play.bmp") return Solid(32, 24, [](int x, int) { return PlayColour(x / 8); });
        return nullptr;
    }
};

inline uint32_t PixelAt(const TSysBitmap& b, int x, int y) {
    return reinterpret_cast<const uint32_t*>(b.RowAddress(y))[x];
}

}  // namespace vix::test
