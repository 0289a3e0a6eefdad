/*
 * Converts linear volume to and from hundredths of a decibel and writes trace lines tagged with
 * the caller's file name and line.
 */
#include "audio/wave_out.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/log.h"

namespace vix {

int32_t VolumeToAttenuation(float v) {
    // The negated test also catches NaN along with zero and negatives.
    if (!(v > 0)) return -10000;
    // At v = 0.5 this gives −600 and at 0.25 it gives −1200. Volumes above 1 come out positive and
    // are clamped to 0.
    const double att = std::round(-600.0 * std::log2(1.0 / double(v)));
    return int32_t(std::clamp(att, -10000.0, 0.0));
}

float AttenuationToVolume(int32_t att) {
    if (att >= 0) return 1.0f;
    if (att <= -10000) return 0.0f;
    // Inverts the formula above: −600 gives 0.5.
    return float(std::exp2(double(att) / 600.0));
}

namespace {

std::string Where(std::string_view file, int line) {
    // Only the part after the last '/' is kept.
    if (const size_t slash = file.rfind('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    return " [" + std::string(file) + ":" + std::to_string(line) + "]";
}

}  // namespace

void TraceCall(std::string_view arrow, std::string_view name, const char* file, int line) {
    LogWrite(std::string(arrow) + " " + std::string(name) + Where(file, line));
}

void TraceFailure(std::string_view text, const char* file, int line) {
    LogWrite("!!! " + std::string(text) + Where(file, line));
}

}  // namespace vix
