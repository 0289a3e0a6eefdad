// Show file names read from disk: the one resolver that turns a name written by the authoring
// tool (usually a Windows path) into a file inside a show's folder, and the safe opening of the
// file it finds.
//
// Show data is untrusted. Whatever the name, the resolver only answers regular files whose real
// path (symbolic links resolved) lies inside the root folder tree, and opening never blocks on a
// FIFO or a device.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/object.h"
#include "package/file_stream_ex.h"

namespace vix {

// Caps on what a name may make the resolver do.
constexpr size_t kMaxDiskNameLength = 4096;  // UTF-8 bytes
constexpr size_t kMaxDiskNameComponents = 64;
constexpr size_t kMaxScannedDirectoryEntries = 100000;  // per folder lookup

// The relative paths (components joined by '/') to try under the root for a name, best first:
//   - backslashes read as slashes; empty and "." components dropped;
//   - a relative name: itself only;
//   - a drive-letter name ("C:\..."), a UNC name ("\\server\share\...") or a name rooted with a
//     backslash: all of its tails, longest first ("Users/ann/pics/a.JPG", ..., "a.JPG"); the
//     server of a UNC name is never part of a tail;
//   - an absolute Linux name: its part below the root when it lies there (the root is compared
//     as given and with its links resolved), otherwise nothing.
// Nothing for an empty name, a NUL, a ".." component, or a name over the caps.
std::vector<std::string> DiskNameCandidates(std::string_view root, std::u16string_view name);

// Finds the first candidate that exists under root as a regular file, matching each component
// without regard to letter case (an exact match is preferred; among several others the first in
// byte order wins), and gives its full path with the links resolved. The root itself need not
// end in '/'. False when nothing qualifies; never raises.
bool ResolveDiskName(const std::string& root, std::u16string_view name, std::string& path);

// Opens a path for reading when it is a regular file (a FIFO, device, socket or folder gives
// null, without blocking); also null when it cannot be opened. With noFollow a final symbolic
// link is refused too.
OwnPtr<TFileStreamEx> OpenRegularFile(const std::string& path, bool noFollow = false);

// ResolveDiskName + OpenRegularFile on the result, refusing a file that no longer lies inside
// the root once opened. Null when nothing qualifies.
OwnPtr<TFileStreamEx> OpenDiskName(const std::string& root, std::u16string_view name);

// What a path names, links followed (false when it does not exist).
bool IsFolderPath(const std::string& path);
bool IsRegularFilePath(const std::string& path);

// The real path of a folder ("" when it is not an existing folder).
std::string RealFolder(const std::string& folder);

}  // namespace vix
