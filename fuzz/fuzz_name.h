// The name a fuzz input is opened under: from the environment variable when set (one decoder
// fuzzed alone), else picked by the input's first byte, which is then dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/strings.h"

namespace vix::fuzz {

// False when there is no byte to pick with.
template <size_t N>
bool PickName(const char* variable, const char16_t* const (&names)[N], const uint8_t*& data,
              size_t& size, std::u16string& name) {
    const char* fixed = std::getenv(variable);
    if (fixed) {
        name = AsciiToU16(fixed);
        return true;
    }
    if (size < 1) return false;
    name = names[data[0] % N];
    ++data, --size;
    return true;
}

}  // namespace vix::fuzz
