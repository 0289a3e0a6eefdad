// Extracting a whole package into a folder as a bare project. Entry names are the author's
// Windows paths and untrusted: each becomes a relative path below the folder or is refused, and
// nothing is ever written outside the folder (no "..", no absolute path, no link followed).
#pragma once

#include <string>
#include <string_view>

namespace vix {

class TStream;

// The relative path (components joined by '/') an entry name is extracted to: backslashes read
// as slashes, a drive letter ("C:") or a UNC host ("\\server") dropped with the root after it,
// empty and "." components dropped. Empty, with the reason in why, for a name with a ".."
// component, an absolute Linux path, a control character, a ':' left in a component, a
// Windows reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension) or
// nothing left.
std::string ExtractPath(std::u16string_view name, std::string& why);

enum class TExtractResult { Written, Kept, Refused };

// Writes the stream from its position to its end to rel below the folder open as dirFd,
// creating folders as needed. No component is followed when it is a symbolic link (that is
// refused), a FIFO or device is never opened. An existing file is kept unless force, which
// replaces it (a folder in the way is refused either way). why tells what happened otherwise.
TExtractResult WriteBelow(int dirFd, const std::string& rel, TStream& data, bool force,
                          std::string& why);

}  // namespace vix
