// Clips made by the ffmpeg tool at test time, and the tool's own decode of them as the
// reference (nothing committed).
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace vix::test {

inline bool HaveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0;
}

// Standard output of a shell command; fails the test when it does not succeed.
inline std::string RunText(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << cmd;
        return out;
    }
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    if (::pclose(p) != 0) ADD_FAILURE() << "failed: " << cmd;
    return out;
}

// A moving pattern in which every frame differs clearly from its neighbours (in all planes).
inline std::string PatternSource(int width, int height, const std::string& rate, int frames) {
    return "-f lavfi -i \"nullsrc=s=" + std::to_string(width) + "x" + std::to_string(height) +
           ":r=" + rate + ",geq=lum='mod(2*X+Y+9*N,220)+16':cb='mod(3*Y+5*N,200)+28':cr='mod(X+Y+7*N,200)+28'\"" +
           " -frames:v " + std::to_string(frames);
}

// Encodes into name; returns the path.
inline std::string MakeClip(const TScratchDir& dir, const std::string& name, const std::string& input,
                            const std::string& args) {
    const std::string path = dir.File(name);
    const std::string cmd = "ffmpeg -v error -y " + input + " " + args + " '" + path + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    return path;
}

// Presentation times (s) of the clip's video frames in order, and the file's start time.
struct ProbedFrames {
    std::vector<double> pts;
    double start = 0;
};
inline ProbedFrames ProbeFrames(const std::string& path) {
    ProbedFrames out;
    const std::string list = RunText("ffprobe -v error -select_streams v:0 -show_entries "
                                     "frame=pts_time,best_effort_timestamp_time -of csv=p=0 '" +
                                     path + "'");
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find('\n', pos);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        // pts_time may be "N/A"; the best effort time follows.
        const size_t comma = line.find(',');
        std::string first = line.substr(0, comma);
        if (first == "N/A" && comma != std::string::npos) first = line.substr(comma + 1);
        out.pts.push_back(std::atof(first.c_str()));
    }
    const std::string start =
        RunText("ffprobe -v error -show_entries format=start_time -of csv=p=0 '" + path + "'");
    out.start = std::atof(start.c_str());
    return out;
}

// Every frame of the clip as ffmpeg decodes it, in presentation order, as Y, U, V planes one
// frame after the other. (Its -ss seeks land on wrong frames in program and transport streams,
// so the whole clip is decoded once.)
inline std::string ReferenceFrames(const TScratchDir& dir, const std::string& path) {
    const std::string out = dir.File("ref.yuv");
    const std::string cmd = "ffmpeg -v error -y -i '" + path +
                            "' -map 0:v:0 -vsync passthrough -pix_fmt yuv420p -f rawvideo '" + out + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    return dir.Read("ref.yuv");
}

// PSNR of two 8-bit planes (infinity when equal).
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    if (n == 0) return 0;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

}  // namespace vix::test
