/*
 * Maps a name written in show data onto a regular file under a root folder, and opens it.
 * DiskNameCandidates turns the name into relative component paths. ResolveDiskName walks each path
 * from the root's real path, matching each component case-insensitively with MatchComponent. It
 * accepts the first path whose link-resolved form lies inside the root according to Contains and
 * is a regular file. OpenDiskName opens that path with OpenRegularFile and checks once more where
 * the descriptor points. Nothing is kept between calls; each call works only from the file system
 * and the strings it is given.
 */
#include "package/disk_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/exceptions.h"
#include "base/strings.h"

namespace vix {

namespace {

// Splits on '/' in order and drops empty and "." parts, so "a//./b" gives a and b. bad is set for
// any ".." or once more than kMaxDiskNameComponents parts are kept. bad is never cleared, so
// callers must start it at false.
std::vector<std::string> SplitComponents(std::string_view path, bool& bad) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view c = path.substr(i, j - i);
        if (c == "..") bad = true;
        if (!c.empty() && c != ".") out.emplace_back(c);
        if (out.size() > kMaxDiskNameComponents) bad = true;
        i = j + 1;
    }
    return out;
}

// Joins from index `from` on: from 1 of Users, ann, a.JPG gives "ann/a.JPG".
std::string Join(const std::vector<std::string>& comps, size_t from) {
    std::string s;
    for (size_t i = from; i < comps.size(); ++i) {
        if (!s.empty()) s += '/';
        s += comps[i];
    }
    return s;
}

// The loop stops at one character, so "/" stays "/" while "/srv//" becomes "/srv".
std::string WithoutTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The part of an absolute path below folder, or false when it does not lie there.
bool BelowFolder(const std::vector<std::string>& path, std::string_view folder,
                 std::vector<std::string>& rest) {
    bool bad = false;
    const std::vector<std::string> f = SplitComponents(folder, bad);
    // Components are compared byte for byte: folder /home/u and path /home/u/pics/a.jpg leave pics
    // and a.jpg. A folder of "/" has no components, so the whole path is left.
    if (bad || f.size() > path.size()) return false;
    if (!std::equal(f.begin(), f.end(), path.begin())) return false;
    rest.assign(path.begin() + ptrdiff_t(f.size()), path.end());
    return true;
}

// The entry of folder that is c without regard to case ("" when none). wantFolder tells which
// kind the entry must be.
std::string MatchComponent(const std::string& folder, const std::string& c, bool wantFolder) {
    const std::string exact = folder + "/" + c;
    // An exact match is tried first, so it wins over case variants without a folder scan.
    if (wantFolder ? IsFolderPath(exact) : IsRegularFilePath(exact)) return c;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return {};
    const std::u16string wanted = FoldCase(FromUtf8(c));
    std::string best;
    size_t scanned = 0;
    while (dirent* e = ::readdir(dir)) {
        // Entries after the first kMaxScannedDirectoryEntries are never looked at.
        if (++scanned > kMaxScannedDirectoryEntries) break;
        const std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        if (FoldCase(FromUtf8(n)) != wanted) continue;
        // Among case-insensitive matches the smallest in byte order wins; a name that is not
        // smaller than the current best is skipped before any stat.
        if (!best.empty() && std::string(n) >= best) continue;
        const std::string full = folder + "/" + std::string(n);
        if (wantFolder ? IsFolderPath(full) : IsRegularFilePath(full)) best = n;
    }
    ::closedir(dir);
    return best;
}

// Only proper descendants count: with root /srv/a, the path /srv/a/x is inside, while /srv/ab and
// /srv/a itself are not.
bool Contains(const std::string& rootReal, const std::string& path) {
    if (rootReal == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > rootReal.size() + 1 && path.compare(0, rootReal.size(), rootReal) == 0 &&
           path[rootReal.size()] == '/';
}

}  // namespace

bool IsFolderPath(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFilePath(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string RealFolder(const std::string& folder) {
    if (folder.empty()) return {};
    char buf[PATH_MAX];
    if (!::realpath(folder.c_str(), buf)) return {};
    std::string real = buf;
    return IsFolderPath(real) ? real : std::string();
}

std::vector<std::string> DiskNameCandidates(std::string_view root, std::u16string_view name) {
    if (name.empty() || name.find(u'\0') != std::u16string_view::npos) return {};
    std::string s = ToUtf8(name);
    if (s.size() > kMaxDiskNameLength) return {};
    // Tested before backslashes become slashes, so "\pics\a.jpg" is told apart from "/pics/a.jpg".
    const bool windowsRooted = name[0] == u'\\';
    std::replace(s.begin(), s.end(), '\\', '/');

    bool tails = false;
    bool linuxAbsolute = false;
    std::string_view rest = s;
    const bool drive = s.size() >= 2 && s[1] == ':' &&
                       ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
    if (drive) {
        rest.remove_prefix(2);
        tails = true;
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        // The server name is no folder of ours.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        tails = true;
    } else if (rest.starts_with("/")) {
        tails = windowsRooted;
        linuxAbsolute = !windowsRooted;
    }

    bool bad = false;
    std::vector<std::string> comps = SplitComponents(rest, bad);
    if (bad || comps.empty()) return {};

    if (linuxAbsolute) {
        std::vector<std::string> below;
        // The root is tried first as given and then with its links resolved, because an absolute
        // name may have been written with either form.
        const std::string given = WithoutTrailingSlashes(std::string(root));
        if (!given.empty() && given[0] == '/' && BelowFolder(comps, given, below) &&
            !below.empty())
            return {Join(below, 0)};
        const std::string real = RealFolder(std::string(root));
        if (!real.empty() && BelowFolder(comps, real, below) && !below.empty())
            return {Join(below, 0)};
        return {};
    }
    // A relative name is its own only candidate.
    if (!tails) return {Join(comps, 0)};
    std::vector<std::string> out;
    // Tails, longest first: "C:\Users\ann\a.JPG" gives "Users/ann/a.JPG", "ann/a.JPG" and "a.JPG".
    for (size_t i = 0; i < comps.size(); ++i) out.push_back(Join(comps, i));
    return out;
}

bool ResolveDiskName(const std::string& root, std::u16string_view name, std::string& path) {
    const std::string rootReal = RealFolder(root);
    if (rootReal.empty()) return false;
    for (const std::string& cand : DiskNameCandidates(root, name)) {
        bool bad = false;
        const std::vector<std::string> comps = SplitComponents(cand, bad);
        if (bad || comps.empty()) continue;
        // An empty start for the root "/" keeps the built path from beginning with "//".
        std::string at = rootReal == "/" ? std::string() : rootReal;
        bool found = true;
        for (size_t i = 0; i < comps.size() && found; ++i) {
            const bool last = i + 1 == comps.size();
            // Every component but the last must match a folder, and the last must match a regular
            // file.
            const std::string m = MatchComponent(at.empty() ? "/" : at, comps[i], !last);
            if (m.empty()) found = false;
            at += "/" + m;
        }
        if (!found) continue;
        char buf[PATH_MAX];
        // realpath resolves links anywhere along the matched path, so the containment test below
        // judges where the path really leads.
        if (!::realpath(at.c_str(), buf)) continue;
        const std::string real = buf;
        if (!Contains(rootReal, real) || !IsRegularFilePath(real)) continue;
        path = real;
        return true;
    }
    return false;
}

OwnPtr<TFileStreamEx> OpenRegularFile(const std::string& path, bool noFollow) {
    if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
    // Non-blocking so that a FIFO put where a picture should be cannot stall the open.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (noFollow) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return nullptr;
    struct stat st;
    // fstat checks the object actually opened, not the name, so a path swapped after the open is
    // still judged by what the descriptor holds.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    // Blocking reads are restored once the type is known to be a regular file.
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return MakeOwn<TFileStreamEx>(fd, path);
}

OwnPtr<TFileStreamEx> OpenDiskName(const std::string& root, std::u16string_view name) {
    std::string path;
    if (!ResolveDiskName(root, name, path)) return nullptr;
    // The path has its links resolved, so any link now in its place was put there since.
    OwnPtr<TFileStreamEx> s = OpenRegularFile(path, true);
    if (!s) return nullptr;
    // Intermediate folders can still change between the lookup and the open: check where the
    // descriptor really points.
    char buf[PATH_MAX];
    // The link under /proc/self/fd gives the path that the open descriptor refers to.
    const std::string self = "/proc/self/fd/" + std::to_string(s->Handle());
    const ssize_t n = ::readlink(self.c_str(), buf, sizeof buf - 1);
    // When readlink gives nothing, the stream is returned on the earlier checks alone.
    if (n > 0) {
        const std::string opened(buf, size_t(n));
        if (!Contains(RealFolder(root), opened)) return nullptr;
    }
    return s;
}

}  // namespace vix
