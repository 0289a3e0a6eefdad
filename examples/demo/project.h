// The demo's project text: slides, their objects and motion, transitions, music and window.
#pragma once

#include <string>
#include <vector>

namespace demo {

// One slide: its picture and how it moves, its transition in, what else is on it.
struct TSlidePlan {
    std::string picture;  // the project's name for it
    int effectClass;
    char effectType;
    // Start and end of the picture's motion: scale (percent), position (percent of the half
    // size, from the centre), rotation (degrees).
    double scale0, scale1, x0, y0, x1, y1, angle0, angle1;
    bool viewPort = false;  // a masked view port with a turning emblem
    bool emblem = false;    // an emblem that fades in and out while turning
    bool chime = false;     // the slide sound
};

struct TProjectPlan {
    int slideMs = 6000;
    int effectMs = 1200;
    std::vector<TSlidePlan> slides;
    std::string emblem, mask, chime, music1, music2;
    int music1Ms = 0, music2Ms = 0, crossMs = 0, chimeMs = 0;
};

// The project text, before it goes through the project writer.
std::string ProjectText(const TProjectPlan& plan);

// Writes it through the project text writer (UTF-8 with a byte-order mark, CR LF); throws
// std::runtime_error when the text does not parse or the file cannot be written.
void WriteProject(const TProjectPlan& plan, const std::string& path);

}  // namespace demo
