#include "audio/wave_out.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/log.h"

namespace vix {

int32_t VolumeToAttenuation(float v) {
    if (!(v > 0)) return -10000;
    const double att = std::round(-600.0 * std::log2(1.0 / double(v)));
    return int32_t(std::clamp(att, -10000.0, 0.0));
}

float AttenuationToVolume(int32_t att) {
    if (att >= 0) return 1.0f;
    if (att <= -10000) return 0.0f;
    return float(std::exp2(double(att) / 600.0));
}

namespace {

std::string Where(const std::source_location& where) {
    std::string_view file = where.file_name();
    if (const size_t slash = file.rfind('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    return " [" + std::string(file) + ":" + std::to_string(where.line()) + "]";
}

}  // namespace

void TraceCall(std::string_view arrow, std::string_view name, std::source_location where) {
    LogWrite(std::string(arrow) + " " + std::string(name) + Where(where));
}

void TraceFailure(std::string_view text, std::source_location where) {
    LogWrite("!!! " + std::string(text) + Where(where));
}

}  // namespace vix
