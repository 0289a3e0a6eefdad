/*
 * Implements the test host's picture and theme lookups over its public tables, plus a helper that
 * builds a one-colour bitmap picture.
 */
#include "show/slide_host.h"

#include "imaging/bitmap.h"

namespace vix {

OwnPtr<TImage> TSimpleSlideHost::OpenImage(const std::u16string& name, float, float) {
    // Each name is recorded before the lookup, even one with no maker, so tests can check every
    // request.
    asked.push_back(name);
    auto it = pictures.find(name);
    return it == pictures.end() ? nullptr : it->second();
}

bool TSimpleSlideHost::ButtonTheme(const std::u16string& theme, TButtonTheme& out) {
    auto it = themes.find(theme);
    if (it == themes.end()) return false;
    out = it->second;
    return true;
}

OwnPtr<TImage> MakeSolidImage(int32_t width, int32_t height, uint32_t argb,
                              const std::u16string& name) {
    auto bmp = MakeOwn<TDirectBitmap>(width, height, FormatA8R8G8B8());
    bmp->Fill(TRect{0, 0, width, height}, argb);
    return ImageFromBitmap(std::move(bmp), name);
}

}  // namespace vix
