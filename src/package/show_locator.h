// The show locator: turns a file name from the command line or a chained-show action into an
// open project plus the file accessor its files come from: a package appended to a program (the
// player's own binary for a self-playing show) or stored as a separate file, an ".app" bundle,
// or a bare ".vix" project whose media lie beside it.
//
// Threads: locating runs on the main thread; the preview redirection is process-wide and set
// there.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/object.h"
#include "package/file_accessor.h"

namespace vix {

class TIniFile;

// Failure texts, as the viewer shows them (the viewer adds "\r" and the quoted file name).
extern const char16_t kExecutableOpenErrorText[];  // "Executable SlideShow Open Error"
extern const char16_t kCantLoadVixText[];          // "Can`t Load .vix File"
// Chained shows: each text is followed directly by the target name.
extern const char16_t kChainedCorruptText[];   // "Not VixShow Executable File or File Corrupted:\r"
extern const char16_t kChainedNotFoundText[];  // "VixShow File not Found:\r"
extern const char16_t kChainedVersionText[];   // "VixShow ExeFile Version Mismatch:\r"

// The project entry of every package.
extern const char16_t kProjectEntryName[];  // "Project.vix"

// What the command line asks of locating.
struct TLocateOptions {
    bool startup = false;  // "-startup": play the project's startup window as the show
    TAccessorServices services = {};  // handed to the accessor the show is read through
};

// One located show. Owns the project, and the accessor when it was handed over.
class TVixShowLocator : public TCommonObject {
public:
    // Opens and parses the project entry through the accessor (the stream transform applies); a
    // project that does not parse counts as not loaded. A mapped source gets the project's
    // "FileMap" and "RotationState". The first form takes the accessor over (null is a
    // programming error); the second borrows one that outlives the locator.
    TVixShowLocator(OwnPtr<TFileAccessor> accessor, std::u16string projectEntry);
    TVixShowLocator(TFileAccessor& accessor, std::u16string projectEntry);

    TFileAccessor* Accessor() const { return m_accessor; }
    // Null when the project did not load.
    TIniFile* Project() const { return m_project.get(); }
    // Hands the project over (the engine plays from it); Project() is null afterwards.
    [[nodiscard]] OwnPtr<TIniFile> TakeProject();
    const std::u16string& ProjectEntry() const { return m_projectEntry; }
    // "VixVersion" of section "Main" ("" when absent).
    const std::u16string& Version() const { return m_version; }

protected:
    void Cleanup() override;

private:
    // One of borrowed and owned is set.
    TVixShowLocator(TFileAccessor* borrowed, OwnPtr<TFileAccessor> owned,
                    std::u16string projectEntry);

    TFileAccessor* m_accessor;
    OwnPtr<TFileAccessor> m_owned;  // set when the accessor is ours
    OwnPtr<TIniFile> m_project;
    std::u16string m_projectEntry;
    std::u16string m_version;
};

// An accessor over a package file, or null with the container's error text (possibly empty).
// A package that raises while opening counts as damaged.
[[nodiscard]] OwnPtr<TFileAccessor> OpenPackageAccessor(const std::string& fileName,
                                                        std::u16string& errorText,
                                                        const TAccessorServices& services = {});
// An accessor over the files of a show folder (UTF-8 path).
[[nodiscard]] OwnPtr<TFileAccessor> CreateDiskAccessor(const std::string& folder,
                                                       const TAccessorServices& services = {});

// The package appended to a program or stored as a file (or the redirected preview project).
// Null with the failure text: the container's, or kExecutableOpenErrorText.
[[nodiscard]] OwnPtr<TVixShowLocator> LocateExecutableShow(const std::string& fileName,
                                                           std::u16string& errorText,
                                                           const TLocateOptions& options = {});
// A bare project file; null when it is missing or does not parse (the viewer then shows
// kCantLoadVixText). The base folder is the folder of "opt_exefn" when that folder exists,
// else the project's own folder.
[[nodiscard]] OwnPtr<TVixShowLocator> LocateProjectFile(const std::string& fileName,
                                                        const TLocateOptions& options = {});

// An ".app" bundle folder becomes its "Contents/Resources/slideshow.dat" when that exists;
// other names (and a redirected preview program) are returned unchanged.
std::string ResolveBundleFile(const std::string& fileName);

// Preview redirection: after a bare project opened, requests for the program it will be packed
// into play the project instead. Names are compared after lower-casing.
void SetPreviewRedirection(const std::u16string& executable, const std::string& projectFile);
void ClearPreviewRedirection();
// The redirected project for a name, or "".
std::string PreviewRedirection(const std::u16string& executable);

// The failure text for starting a chained show (empty when it may start): probes the target
// (after ResolveBundleFile) and compares its package version with the playing project's.
// previewProject is the bare project being played ("" when none): that target always starts.
std::u16string CheckChainedShow(const std::string& target, const std::u16string& playingVersion,
                                const std::string& previewProject = {});

// Run after every package opened (with the locator) and before a bare project is opened (with
// null). The program's services hold the one the viewer calls.
using TShowOpenHook = std::function<void(TVixShowLocator* locator)>;

}  // namespace vix
