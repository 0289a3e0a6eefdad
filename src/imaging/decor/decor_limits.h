// Size checks shared by the generators: every size read from a picture name is checked against
// the picture caps before anything is allocated.
#pragma once

#include <cstdint>

namespace vix {

// True when a w × h picture (or a padded working mask) may be allocated.
bool DecorSizeFits(int64_t width, int64_t height);

}  // namespace vix
