// The export mode of vixplay: a show rendered off screen exactly as the render mode draws it,
// its sound mixed by the music player and mixer that play it live (driven by the samples mixed,
// not by a device), both encoded into one video file; or the sound alone into a WAV file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/program.h"

namespace vix {

struct TExportRequest {
    std::string video;        // -export OUT (.mp4, .mkv, .webm); empty: sound only
    std::string sound;        // -audio OUT.wav; may be empty when video is set
    std::string container;    // from the video's extension
    std::string codec;        // -codec: the video encoder; empty: the container's own
    int32_t quality = -1;     // -quality: constant quality; -1: the codec's default
    int32_t fpsNum = 30;      // -fps N or N/D
    int32_t fpsDen = 1;
    double fromMs = 0;        // -from T
    std::optional<double> toMs;  // -to T
    int32_t width = 0;        // -size WxH; 0: the show's own size
    int32_t height = 0;
    bool overwrite = false;   // -y
    std::optional<uint32_t> seed;
};

// Frames per second the export takes at most.
inline constexpr int32_t kMaxExportFps = 240;

// True when the command line asks for the export mode (-export or -audio).
bool WantsExport(TCommandsStorage& commands);
// Reads the export switches; `error` set (and none returned) when they are wrong.
std::optional<TExportRequest> ParseExportSwitches(TCommandsStorage& commands, std::string& error);

// Exit codes: 0 written, 1 the show or the file failed, 2 bad switches or a missing encoder,
// 130 stopped by a signal (the file is finished as far as it got).
int ExportShow(TProgramContext& ctx);

}  // namespace vix
