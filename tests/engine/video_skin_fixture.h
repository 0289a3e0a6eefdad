// A generated video-style skin: every picture a distinct solid colour (the background's fixed
// ends their own), so a pixel tells which part drew it. Skin pixels: bar 200 × 20, buttons
// 10 × 10, digits 6 × 10, track 4 high, volume control 30 long, spaces 3, 4, 5, 6, 7, 8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/strings.h"
#include "engine/nav_skin_fixture.h"

namespace vix::test {

struct VideoSkinFixture {
    static constexpr uint32_t kBackLeft = 0xFF200000u, kBackMiddle = 0xFF002000u, kBackRight = 0xFF000020u;
    static constexpr uint32_t kLine = 0xFF808000u, kKnob = 0xFF00FFFFu;
    // Strip state 0 normal, 1 hover, 2 click; picture 0..5 in the strip's order.
    static uint32_t ButtonColour(int state, int picture) {
        return 0xFF000000u | uint32_t(0x40 + 0x40 * state) << 16 | uint32_t(0x10 + 0x20 * picture) << 8 | 0x99u;
    }

    static std::string Text(const std::string& common = "") {
        return "[Common]\nVideoStyle=1\nBgLeft=2\nBgRight=2\nflnm_back=back.bmp\n" + common +
               "[Pixel positions]\nBarSize=200,20\nTrackHeight=4\nBtnSize=10,10\nDigitSize=6,10\n"
               "VolumeControlLength=30\nLeftSpace=3\nButtonsTrackSpace=4\nTrackDigitsSpace=5\n"
               "DigitsSoundBtnSpace=6\nSoundBtnTrackSpace=7\nRightSpace=8\n"
               "[Trackbar]\nTrackLineLeft=1\nTrackLineRight=1\nflnm_Line=line.bmp\nflnm_Polzun=knob.bmp\n"
               "[Buttons]\nflnm_Normal=normal.bmp\nflnm_Hover=hover.bmp\nflnm_Click=click.bmp\n";
    }

    // The pictures by entry name under the skin folder "skin".
    static OwnPtr<TSysBitmap> Picture(const std::u16string& entry) {
        const std::string e = ToUtf8(FoldCase(entry));
        using F = NavSkinFixture;
        if (e == "skin\\back.bmp")
            return F::Solid(30, 20, [](int x, int) { return x < 2 ? kBackLeft : x >= 28 ? kBackRight : kBackMiddle; });
        if (e == "skin\\line.bmp") return F::Solid(12, 4, [](int, int) { return kLine; });
        if (e == "skin\\knob.bmp") return F::Solid(4, 8, [](int, int) { return kKnob; });
        const char* strips[3] = {"skin\\normal.bmp", "skin\\hover.bmp", "skin\\click.bmp"};
        for (int s = 0; s < 3; ++s) {
            if (e != strips[s]) continue;
            switch (s) {
                case 0: return F::Solid(60, 10, [](int x, int) { return ButtonColour(0, x / 10); });
                case 1: return F::Solid(60, 10, [](int x, int) { return ButtonColour(1, x / 10); });
                default: return F::Solid(60, 10, [](int x, int) { return ButtonColour(2, x / 10); });
            }
        }
        return NavSkinFixture::Picture(entry);
    }
};

}  // namespace vix::test
