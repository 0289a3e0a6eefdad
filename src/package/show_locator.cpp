/*
 * Finds and opens a show in one of two ways. A package (a program with a package behind it, or a
 * bundle's data file) is opened through a TVixUnpack-backed accessor; a project file on disk is
 * opened through a folder-mapped accessor. Both paths end in a TVixShowLocator, which loads the
 * project entry as an INI file and, for a TMappedFileSource, hands that source the project's
 * FileMap and RotationState sections. A process-wide preview redirection, guarded by a mutex, lets
 * one executable name be served from a project file instead. CheckChainedShow checks that a show
 * to be chained to exists, is a package and carries the playing version.
 */
#include "package/show_locator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <mutex>

#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"
#include "package/disk_names.h"
#include "package/startup_window.h"
#include "package/vix_unpack.h"
#include "project/ini_file.h"

namespace vix {

const char16_t kExecutableOpenErrorText[] = u"Executable SlideShow Open Error";
const char16_t kCantLoadVixText[] = u"Can`t Load .vix File";
const char16_t kChainedCorruptText[] = u"Not VixShow Executable File or File Corrupted:\r";
const char16_t kChainedNotFoundText[] = u"VixShow File not Found:\r";
const char16_t kChainedVersionText[] = u"VixShow ExeFile Version Mismatch:\r";
const char16_t kProjectEntryName[] = u"Project.vix";

namespace {

// One executable name, stored case-folded, and the project file it stands for; an empty executable
// means no redirection is set.
struct TReplacePair {
    std::u16string executable;  // lower-cased
    std::string project;
};

std::mutex g_lock;
TReplacePair g_redirect;

// Keeps the trailing slash: "/a/b/c.exe" gives "/a/b/", and a bare name gives "./".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// An absolute path with its links resolved when it exists, else made absolute.
std::string FullPath(const std::string& name) {
    // weakly_canonical resolves the existing part of the path; if that fails, absolute is tried,
    // and if both fail the name is returned unchanged.
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(name, ec);
    if (ec) p = std::filesystem::absolute(name, ec);
    return ec ? name : p.string();
}

std::string OwnProgramFile() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the returned length is used and one byte of the buffer is
    // kept spare; the result is empty on failure.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::u16string Lower(std::u16string_view s) { return FoldCase(s); }

// The folder of "opt_exefn" when it is a folder inside the project's tree; the project's own
// folder otherwise (a Windows folder of the authoring machine does not exist here, and a show
// must not point its media search outside its tree).
std::string BaseFolderFor(const std::u16string& exeName, const std::string& projectFolder) {
    if (!exeName.empty()) {
        std::string exe = ToUtf8(exeName);
        // Backslashes become slashes so that a Windows-style path splits into folders; a
        // drive-letter path does not start with '/' and so falls back to the project folder.
        std::replace(exe.begin(), exe.end(), '\\', '/');
        const std::string folder = FolderOf(exe);
        if (!folder.empty() && folder[0] == '/' && IsFolderPath(folder)) {
            const std::string real = RealFolder(folder);
            const std::string root = RealFolder(projectFolder);
            // Both folders are resolved before comparing, and the prefix test appends a slash.
            // Example: root "/shows/a" refuses "/shows/ab", because "/shows/ab" does not start
            // with "/shows/a/"; a root of "/" is used without an extra slash.
            if (!real.empty() && !root.empty() &&
                (real == root || real.starts_with(root == "/" ? root : root + "/")))
                return real;
        }
    }
    return projectFolder;
}

}  // namespace

// ---------------------------------------------------------------- locator

OwnPtr<TIniFile> TVixShowLocator::TakeProject() { return std::move(m_project); }

TVixShowLocator::TVixShowLocator(OwnPtr<TFileAccessor> accessor, std::u16string projectEntry)
    : TVixShowLocator(nullptr, std::move(accessor), std::move(projectEntry)) {}

TVixShowLocator::TVixShowLocator(TFileAccessor& accessor, std::u16string projectEntry)
    : TVixShowLocator(&accessor, nullptr, std::move(projectEntry)) {}

TVixShowLocator::TVixShowLocator(TFileAccessor* borrowed, OwnPtr<TFileAccessor> owned,
                                 std::u16string projectEntry)
    : m_accessor(owned ? owned.get() : borrowed),
      m_owned(std::move(owned)),
      m_projectEntry(std::move(projectEntry)) {
    VIX_ASSERT(m_accessor != nullptr, "TVixShowLocator without an accessor");
    // Any exception while opening or parsing the project is logged and leaves the locator without
    // a project, which callers detect through Project().
    try {
        if (OwnPtr<TStream> s = m_accessor->OpenStream(m_projectEntry)) {
            auto project = MakeOwn<TIniFile>(ToUtf8(m_projectEntry));
            // A stream that fails to parse also leaves m_project empty.
            if (project->LoadFromStream(*s)) m_project = std::move(project);
        }
    } catch (const std::exception& e) {
        LogWrite("Project \"" + ToUtf8(m_projectEntry) + "\" not loaded: " + e.what());
        m_project.reset();
    }
    if (!m_project) return;
    m_version = m_project->ReadString(u"Main", u"VixVersion", u"");
    // Only a TMappedFileSource takes the FileMap and RotationState sections; any other source
    // skips this step.
    if (auto* mapped = dynamic_cast<TMappedFileSource*>(m_accessor->Source())) {
        mapped->SetFileMap(m_project->FindSection(u"FileMap"));
        mapped->SetRotationState(m_project->FindSection(u"RotationState"));
    }
}

// m_accessor is cleared before the owned accessor is released, so it never points at a freed
// object.
void TVixShowLocator::Cleanup() {
    m_project.reset();
    m_accessor = nullptr;
    m_owned.reset();
    TCommonObject::Cleanup();
}

OwnPtr<TFileAccessor> OpenPackageAccessor(const std::string& fileName, std::u16string& errorText,
                                          const TAccessorServices& services) {
    errorText.clear();
    try {
        auto unpack = MakeOwn<TVixUnpack>(fileName);
        if (!unpack->IsOpen()) {
            errorText = unpack->ErrorText();
            return nullptr;
        }
        auto source = MakeRef<TPackedFileSource>(std::move(unpack));
        return MakeOwn<TFileAccessor>(source.get(), services);
    } catch (const std::exception& e) {
        // A directory that fails to inflate (or any other surprise in the container) is a
        // damaged show, not an unhandled error.
        LogWrite("Package \"" + fileName + "\": " + e.what());
        // Every failure inside the container is reported with the one damaged-package text; the
        // detail goes only to the log.
        errorText = kPackageDamagedText;
        return nullptr;
    }
}

OwnPtr<TFileAccessor> CreateDiskAccessor(const std::string& folder,
                                         const TAccessorServices& services) {
    auto source = MakeRef<TMappedFileSource>(folder);
    return MakeOwn<TFileAccessor>(source.get(), services);
}

OwnPtr<TVixShowLocator> LocateExecutableShow(const std::string& fileNameIn,
                                             std::u16string& errorText,
                                             const TLocateOptions& options) {
    errorText.clear();
    // An empty name means the running program itself.
    const std::string fileName = fileNameIn.empty() ? OwnProgramFile() : fileNameIn;
    // A redirected executable is loaded as a project file instead, and a failure there is reported
    // with the "Can`t Load" text.
    const std::string redirected = PreviewRedirection(FromUtf8(fileName));
    if (!redirected.empty()) {
        OwnPtr<TVixShowLocator> l = LocateProjectFile(redirected, options);
        if (!l) errorText = kCantLoadVixText;
        return l;
    }
    OwnPtr<TFileAccessor> accessor = OpenPackageAccessor(fileName, errorText, options.services);
    if (!accessor) return nullptr;
    // Media are looked up in the package file's resolved absolute folder.
    accessor->SetBaseFolder(FolderOf(FullPath(fileName)));
    if (options.startup) ApplyStartupTransform(*accessor, kProjectEntryName);
    auto locator = MakeOwn<TVixShowLocator>(std::move(accessor), kProjectEntryName);
    // A package whose project entry is missing or does not parse is reported as an open error.
    if (!locator->Project()) {
        errorText = kExecutableOpenErrorText;
        return nullptr;
    }
    return locator;
}

OwnPtr<TVixShowLocator> LocateProjectFile(const std::string& fileName,
                                          const TLocateOptions& options) {
    if (fileName.empty()) return nullptr;
    const std::string full = FullPath(fileName);
    if (!IsRegularFilePath(full)) return nullptr;
    const std::string folder = FolderOf(full);
    OwnPtr<TFileAccessor> accessor = CreateDiskAccessor(folder, options.services);
    // The project entry name is the full path, while the disk accessor is rooted at its folder.
    const std::u16string entry = FromUtf8(full);
    if (options.startup) ApplyStartupTransform(*accessor, entry);
    auto locator = MakeOwn<TVixShowLocator>(std::move(accessor), entry);
    if (!locator->Project()) return nullptr;
    const std::u16string exe = locator->Project()->ReadString(u"main", u"opt_exefn", u"");
    // The base folder is set only after loading, because it depends on the project's opt_exefn
    // key.
    locator->Accessor()->SetBaseFolder(BaseFolderFor(exe, folder));
    return locator;
}

std::string ResolveBundleFile(const std::string& fileName) {
    // A redirected name is returned as it is, so the redirection still matches it.
    if (!PreviewRedirection(FromUtf8(fileName)).empty()) return fileName;
    std::string name = fileName;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder name, not an extension: "/x.d/file" is not
    // treated as a bundle.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return fileName;
    if (AsciiLower(name.substr(dot)) != ".app") return fileName;
    const std::string dat = name + "/Contents/Resources/slideshow.dat";
    return IsRegularFilePath(dat) ? dat : fileName;
}

void SetPreviewRedirection(const std::u16string& executable, const std::string& projectFile) {
    std::lock_guard g(g_lock);
    g_redirect = {Lower(executable), projectFile};
}

void ClearPreviewRedirection() {
    std::lock_guard g(g_lock);
    g_redirect = {};
}

std::string PreviewRedirection(const std::u16string& executable) {
    std::lock_guard g(g_lock);
    // Comparison is on case-folded names, so "SHOW.EXE" matches a redirection set for "show.exe".
    if (g_redirect.executable.empty() || Lower(executable) != g_redirect.executable) return {};
    return g_redirect.project;
}

std::u16string CheckChainedShow(const std::string& targetIn, const std::u16string& playingVersion,
                                const std::string& previewProject) {
    const std::string target = ResolveBundleFile(targetIn);
    // While previewing, a chain to the previewed project or to a redirected executable is accepted
    // without probing.
    if (!previewProject.empty() &&
        (target == previewProject || !PreviewRedirection(FromUtf8(target)).empty()))
        return {};
    std::u16string version;
    if (!ProbePackageVersion(target, version))
        return (Exists(target) ? kChainedCorruptText : kChainedNotFoundText) + FromUtf8(target);
    if (version != playingVersion) return kChainedVersionText + FromUtf8(target);
    return {};
}

}  // namespace vix
