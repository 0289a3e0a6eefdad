// Temporary folders of the player and the plug-in libraries shows carry.
//
// Folders are made under $TMPDIR (else /tmp) with unguessable bracketed GUID names
// ("[8-4-4-4-12]", from the kernel's random source) and mode 0700. Their removal (exactly the
// folders made here, without following any link inside them) is registered on the program's
// clean-up list, which runs after the player has stopped, so no folder goes while a decoder
// still reads it. No signal handler is installed here: the program's signal watch owns SIGINT
// and SIGTERM and runs the list.
//
// Libraries carried by show packages (the sound plug-ins, the media library) are never extracted
// to be loaded and never loaded: the linked decoders take their place.
//
// Threads: every function may be called from any thread (one process-wide lock).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vix {

class TCleanupList;
class TFileAccessor;
class TIniStorage;
class TVixShowLocator;

// The base folder with a trailing '/': $TMPDIR when it names an existing folder, else "/tmp".
// Found once per process (ResetTempBase forgets it, for tests).
std::string TempBase();
void ResetTempBase();

// Taken once at program start (null at its end): the list on which the folders register their
// removal, when the first folder is made and again after the list ran. Without a list, folders
// go only through UnloadAndClean/DeleteCreatedFolders.
void SetTempFolderCleanups(TCleanupList* cleanups);

// A new, empty folder (mode 0700) under TempBase; "" when none could be made. Remembered for
// removal.
std::string NewTempFolder(bool withSeparator);

// True for a bare file name: not empty, no '/', '\', NUL, not "." or "..".
bool IsBareFileName(std::string_view fileName);

// Copies the entry into the session folder (made on first need) under fileName, created
// exclusively and never through a link. The path, or "" when the entry is missing, the name is
// not bare, or writing fails (a partly written file is removed).
std::string ExtractEntry(TFileAccessor& accessor, std::u16string_view entryName,
                         const std::string& fileName);

// Plug-in decoders named by the project ("opt_wmapath", "opt_oggpath"): never extracted nor
// loaded; one log line tells that they are ignored.
void LoadShowPlugins(TFileAccessor& accessor, TIniStorage& storage);

// The process-wide hook after a package opened (locator) or before a bare project opens (null):
// a carried "ffmpeg.dll" is ignored with one log line (once per process).
void ShowOpenHook(TVixShowLocator* locator);

// Remove the session folder, then every folder made here (what the registered clean-up does).
void UnloadAndClean();
void DeleteCreatedFolders();

// The folders made and not yet removed (tests and diagnostics).
std::vector<std::string> CreatedTempFolders();

}  // namespace vix
