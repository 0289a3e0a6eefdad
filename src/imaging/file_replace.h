// Writing a file so that a reader never sees half of it: the bytes go to a temporary file in the
// target's folder, which is renamed over the target only once it is complete. A failed write
// leaves the old file (or none) and no temporary behind.
#pragma once

#include <string>
#include <string_view>

namespace vix {

// Creates a new file beside path under a name no other writer uses (the process id and a
// counter); the descriptor, or -1 with errno set. tempName receives the name.
int CreateTemporaryBeside(const std::string& path, std::string& tempName);

// Writes bytes to a temporary beside path and renames it over path. Throws EFileOpenError when
// the temporary cannot be made (missing folder, no permission), EFileWriteError otherwise (disk
// full, failed rename); both carry errno and the path.
void WriteFileReplacing(const std::string& path, std::string_view bytes);

}  // namespace vix
