// The demo's navigation bar: a classic skin computed here (the skin file and its pictures under
// "Skin/") and the main-section keys that show it at the bottom of the slides.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace demo {

// The skin's buttons, in the order the bar shows them.
extern const char* const kNavButtons[5];

// Writes "Skin/nav.ini", "Skin/cells.bmp", "Skin/backs.bmp", "Skin/faces.bmp" and
// "Skin/play.bmp" (laid out as the faces, the pause button's row showing "play") below folder; throws std::runtime_error naming the path it cannot write.
void WriteNavSkin(const std::string& folder);

// The skin text (before the project writer).
std::string NavSkinText();

// The main-section keys of the bar, in order.
std::vector<std::pair<std::string, std::string>> NavBarKeys();

}  // namespace demo
