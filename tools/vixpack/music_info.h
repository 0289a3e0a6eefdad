// `vixpack info --music`: the show's music as the player reads it, one tab-separated line each.
#pragma once

#include <ostream>

namespace vix {

class TIniFile;

// "music", then the background list ("background" index start length name), each slide's sound
// ("slide" number length name) and personal lists ("personal" slide index start length name).
// A composite sound is named "composite" and followed by its "item" lines (index, time line,
// begin, duration, file, envelopes as time:level pairs, envelopes apart by ';').
void PrintMusicLines(TIniFile& project, std::ostream& out);

}  // namespace vix
