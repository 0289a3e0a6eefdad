// "-startup": the show plays its startup window instead of its slides.
#pragma once

#include <string>

namespace vix {

class TFileAccessor;
class TIniFile;

// Installed when "-startup" is given: the project entry is replaced by a generated project that
// plays the startup window (see the implementation for what it holds). Passes the stream through
// when the project does not parse or lacks "dialog_startup", "main" or "FileMap".
void ApplyStartupTransform(TFileAccessor& accessor, const std::u16string& projectEntry);
// The generated project text for a given one, or false when it passes through.
bool MakeStartupProject(TIniFile& given, TIniFile& generated);

}  // namespace vix
