// vixpack's slide form: one slide of a show drawn with the software drawer, no engine.
#pragma once

#include <iosfwd>
#include <string>

namespace vix {

class TVixShowLocator;

// Slide `slide` (1-based) at `atMs` milliseconds after its start, at the show's own screen
// size, written to `path` as PNG. Prints "size: W x H". 0 on success, 1 with a message on `err`
// when the show has no such slide or the file cannot be written.
int DrawShowSlide(TVixShowLocator& show, int slide, double atMs, const std::string& path,
                  std::ostream& out, std::ostream& err);

}  // namespace vix
