/*
 * Makes and removes the player's temporary folders and copies package entries into one session
 * folder per process. Each folder made is recorded in g_folders under g_lock. Making a folder
 * registers RunRegisteredCleanup on the list given to SetTempFolderCleanups when nothing is
 * registered yet. That clean-up removes the session folder and then every recorded folder.
 * ExtractEntry makes the session folder on first need and writes into it with exclusive opens that
 * refuse links. Removal walks folders with raw system calls and never follows a link. The plug-in
 * functions only log, once each per process, that carried libraries are ignored.
 */
#include "package/temp_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/cleanup_list.h"
#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"
#include "package/disk_names.h"
#include "package/file_accessor.h"
#include "package/show_locator.h"
#include "project/ini_file.h"

namespace vix {

namespace {

// Nesting depth at which EmptyFolderAt stops descending; anything deeper stays, so the enclosing
// removal then fails.
constexpr int kMaxRemoveDepth = 16;

// Everything below is guarded by g_lock. Removal runs from the program's clean-up list (never
// inside a signal handler), so ordinary containers and locks serve.
std::mutex g_lock;
std::vector<std::string> g_folders;  // made by this process and not removed yet
std::string g_tempBase;
// The folder ExtractEntry writes into; it is also listed in g_folders.
std::string g_session;
TCleanupList* g_cleanups = nullptr;
TCleanupList::TId g_cleanupId = 0;  // 0: not registered on g_cleanups
// Each flag lets its log line appear only once per process.
bool g_pluginsLogged = false;
bool g_mediaLibraryLogged = false;

// Record layout returned by getdents64; name is NUL-terminated, and reclen is the distance to the
// next record in the buffer.
struct TDirent64 {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// Removes everything inside the folder open as fd, never following a link (a link is removed
// itself). Only system calls on a stack buffer.
void EmptyFolderAt(int fd, int depth) {
    alignas(8) char buf[4096];
    // Entries are removed while the folder is read, so read it again until nothing is left; each
    // pass removes at least one entry or ends.
    for (int pass = 0; pass < 1024; ++pass) {
        // If the rewind fails, the function returns and the folder is left as it is.
        if (::lseek(fd, 0, SEEK_SET) < 0) return;
        bool removed = false;
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
            if (n <= 0) break;
            for (long off = 0; off < n;) {
                auto* d = reinterpret_cast<TDirent64*>(buf + off);
                // The offset is advanced before any continue below, so a skipped record still
                // moves the walk on.
                off += d->reclen;
                const char* name = d->name;
                if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
                // With flags 0, files and links are removed (a link itself, not its target); a
                // folder fails with EISDIR, which selects the descent below.
                if (::unlinkat(fd, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if (errno != EISDIR || depth >= kMaxRemoveDepth) continue;
                // O_NOFOLLOW with O_DIRECTORY makes a link put in place of the folder fail to
                // open, and it is skipped.
                const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) continue;
                EmptyFolderAt(sub, depth + 1);
                ::close(sub);
                if (::unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
            }
        }
        // A pass that removed nothing ends the loop, so entries that cannot be removed never cause
        // endless passes.
        if (!removed) return;
    }
}

// Removal of one folder we made; false when it is still there.
bool RemoveFolderTree(const char* path) {
    // A missing path counts as removed; any other failure to open, a link included, reports false.
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    EmptyFolderAt(fd, 0);
    ::close(fd);
    // ENOENT after emptying also counts as removed.
    return ::rmdir(path) == 0 || errno == ENOENT;
}

// Called with g_lock held.
void RemoveAllLocked() {
    // The results are ignored: each folder is forgotten whether it went or not.
    for (const std::string& f : g_folders) RemoveFolderTree(f.c_str());
    g_folders.clear();
}

// The registered clean-up. Forgets the registration first, so a folder made from now on
// registers anew.
void RunRegisteredCleanup() {
    {
        std::lock_guard g(g_lock);
        // The lock is released before UnloadAndClean, which takes g_lock itself; std::mutex is not
        // recursive.
        g_cleanupId = 0;
    }
    UnloadAndClean();
}

// Called with g_lock held.
void RegisterCleanupLocked() {
    // A zero id means nothing is registered, so at most one registration exists at a time.
    if (g_cleanups && !g_cleanupId)
        g_cleanupId = g_cleanups->Add("temporary folders", RunRegisteredCleanup);
}

// Called with g_lock held.
const std::string& TempBaseLocked() {
    if (g_tempBase.empty()) {
        const char* env = std::getenv("TMPDIR");
        // TMPDIR counts only when set, non-empty and an existing folder; the result always ends in
        // '/', e.g. "/var/tmp" becomes "/var/tmp/".
        std::string base = env && *env && IsFolderPath(env) ? std::string(env) : std::string("/tmp");
        if (base.back() != '/') base += '/';
        g_tempBase = base;
    }
    return g_tempBase;
}

// Called with g_lock held.
std::string NewTempFolderLocked() {
    const std::string& base = TempBaseLocked();
    RegisterCleanupLocked();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string guid = NewGuidText();
        // The first and last characters of the GUID text are replaced, so every folder name is
        // bracketed.
        guid.front() = '[';
        guid.back() = ']';
        const std::string path = base + guid;
        // A path too long returns "" without trying.
        if (path.size() >= PATH_MAX) return {};
        if (::mkdir(path.c_str(), 0700) == 0) {
            g_folders.push_back(path);
            return path;
        }
        // Only a name that already exists is retried, up to 100 times; any other error ends at
        // once with the log line.
        if (errno != EEXIST) break;
    }
    LogWrite("Temp folder: cannot make a folder under " + base);
    return {};
}

void WriteAll(int fd, const char* data, size_t n, bool& ok) {
    while (ok && n > 0) {
        const ssize_t w = ::write(fd, data, n);
        // A write interrupted by a signal is retried; a short write continues from where it
        // stopped, and a zero or failed write clears ok, which stops later calls too.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else {
            data += w;
            n -= size_t(w);
        }
    }
}

}  // namespace

std::string TempBase() {
    std::lock_guard g(g_lock);
    return TempBaseLocked();
}

void ResetTempBase() {
    std::lock_guard g(g_lock);
    g_tempBase.clear();
}

void SetTempFolderCleanups(TCleanupList* cleanups) {
    std::lock_guard g(g_lock);
    if (cleanups == g_cleanups) return;
    if (g_cleanups && g_cleanupId) g_cleanups->Remove(g_cleanupId);
    g_cleanupId = 0;
    g_cleanups = cleanups;
    if (!g_folders.empty()) RegisterCleanupLocked();
}

std::string NewTempFolder(bool withSeparator) {
    std::lock_guard g(g_lock);
    std::string path = NewTempFolderLocked();
    // The separator is added only on success, so a failure stays "".
    if (!path.empty() && withSeparator) path += '/';
    return path;
}

bool IsBareFileName(std::string_view n) {
    // The explicit length keeps the NUL in the set; a plain literal would end at it.
    return !n.empty() && n != "." && n != ".." && n.find_first_of(std::string_view("/\\\0", 3)) ==
                                                        std::string_view::npos;
}

std::string ExtractEntry(TFileAccessor& accessor, std::u16string_view entryName,
                         const std::string& fileName) {
    // A bare name keeps the file directly inside the session folder.
    if (entryName.empty() || !IsBareFileName(fileName)) return {};
    OwnPtr<TStream> in = accessor.OpenStream(entryName);
    if (!in) return {};
    std::string folder;
    {
        std::lock_guard g(g_lock);
        // If making the folder fails, g_session stays empty and the next call tries again.
        if (g_session.empty()) g_session = NewTempFolderLocked();
        folder = g_session;
    }
    if (folder.empty()) return {};
    // Opening the entry relative to this descriptor ties the name to this folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return {};
    // Exclusive and without following links: a name planted in the folder is never written
    // through.
    const int fd = ::openat(dir, fileName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        ::close(dir);
        return {};
    }
    bool ok = true;
    try {
        char buf[65536];
        for (;;) {
            const int32_t n = in->Read(buf, sizeof buf);
            if (n <= 0) break;
            WriteAll(fd, buf, size_t(n), ok);
            if (!ok) break;
        }
    } catch (const std::exception& e) {
        LogWrite(std::string("ExtractEntry: ") + e.what());
        ok = false;
    }
    // A failing close also counts as a failed write.
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlinkat(dir, fileName.c_str(), 0);
    ::close(dir);
    return ok ? folder + "/" + fileName : std::string();
}

void LoadShowPlugins(TFileAccessor&, TIniStorage& storage) {
    const std::u16string wma = storage.ReadString(u"main", u"opt_wmapath", u"");
    const std::u16string ogg = storage.ReadString(u"main", u"opt_oggpath", u"");
    std::lock_guard g(g_lock);
    // Nothing is logged when neither path is set.
    if (g_pluginsLogged || (wma.empty() && ogg.empty())) return;
    g_pluginsLogged = true;
    LogWrite("Show plug-in decoders ignored (never loaded): linked decoders play WMA and Ogg");
}

void ShowOpenHook(TVixShowLocator* locator) {
    if (!locator || !locator->Accessor()) return;
    // Only the presence of the entry is checked; the stream is dropped unread.
    OwnPtr<TStream> s = locator->Accessor()->OpenStream(u"ffmpeg.dll");
    if (!s) return;
    std::lock_guard g(g_lock);
    if (g_mediaLibraryLogged) return;
    g_mediaLibraryLogged = true;
    LogWrite("\"ffmpeg.dll\" in the show ignored (never loaded): the linked media library plays "
             "video");
}

void UnloadAndClean() {
    {
        std::lock_guard g(g_lock);
        // g_session is emptied, so a later ExtractEntry makes a fresh folder; removal happens here
        // only while the folder is still recorded.
        const std::string session = std::exchange(g_session, {});
        auto it = std::find(g_folders.begin(), g_folders.end(), session);
        if (!session.empty() && it != g_folders.end()) {
            if (!RemoveFolderTree(session.c_str()))
                LogWrite("+++++++++++++++++++ Delete Forlder ERROR: " + session);
            // Erased even when removal failed, so DeleteCreatedFolders does not try it again.
            g_folders.erase(it);
        }
    }
    // Called after the lock is released, since DeleteCreatedFolders takes it again.
    DeleteCreatedFolders();
}

void DeleteCreatedFolders() {
    std::lock_guard g(g_lock);
    RemoveAllLocked();
    g_session.clear();
}

std::vector<std::string> CreatedTempFolders() {
    std::lock_guard g(g_lock);
    // A copy, so the caller reads it without holding the lock.
    return g_folders;
}

}  // namespace vix
