/*
 * Turns untrusted entry names into relative paths, then writes entry data below an open folder.
 * ExtractPath maps a name to '/'-joined components, or to an empty string with the reason in why.
 * WriteBelow expects such a path: it creates each folder and the file through descriptors opened
 * relative to dirFd, never through a full path string. TFd closes each descriptor on every return
 * path, and WriteAll makes sure each buffer is written out completely.
 */
#include "extract_all.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/stream.h"
#include "base/strings.h"

namespace vix {

namespace {

// The stem is case-folded and stripped of trailing spaces before the comparison, so "Aux", "nul
// .log" and "COM1.txt" all match; "COM1.txt" folds to "com1", which passes the four-letter check
// with a digit from 1 to 9.
bool IsReservedDeviceName(std::u16string_view component) {
    // The part before the first dot counts: "con.txt" is as reserved as "con".
    std::u16string stem = FoldCase(component.substr(0, component.find(u'.')));
    while (!stem.empty() && stem.back() == u' ') stem.pop_back();
    for (const char16_t* n : {u"con", u"prn", u"aux", u"nul"})
        if (stem == n) return true;
    if (stem.size() == 4 && (stem.compare(0, 3, u"com") == 0 || stem.compare(0, 3, u"lpt") == 0) &&
        stem[3] >= u'1' && stem[3] <= u'9')
        return true;
    return false;
}

// Closes a descriptor when it goes.
struct TFd {
    int fd = -1;
    ~TFd() {
        if (fd >= 0) close(fd);
    }
};

// Writes until all n bytes are out, moving past partial writes. An interrupted write is retried,
// while an error or a write of nothing returns false.
bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w, n -= size_t(w);
    }
    return true;
}

}  // namespace

std::string ExtractPath(std::u16string_view name, std::string& why) {
    why.clear();
    for (char16_t c : name)
        if (c < 0x20 || c == 0x7F) {
            why = "a control character in the name";
            return {};
        }
    std::u16string n(name);
    for (char16_t& c : n)
        if (c == u'\\') c = u'/';
    // Read before the backslash rewrite. "\foo\bar" loses its root and becomes "foo/bar", as a
    // drive path does, while a name starting with '/' is refused as absolute.
    const bool windowsRooted = !name.empty() && name[0] == u'\\';
    size_t start = 0;
    if (n.size() >= 2 && n[1] == u':' && ((n[0] >= u'A' && n[0] <= u'Z') || (n[0] >= u'a' && n[0] <= u'z'))) {
        start = 2;  // drive letter
    } else if (n.size() >= 2 && n[0] == u'/' && n[1] == u'/') {
        // UNC: "//host/share/...": the host goes, the share becomes the first folder.
        const size_t host = n.find(u'/', 2);
        if (host == std::u16string::npos) {
            why = "a server name without a path";
            return {};
        }
        // For "\\server\share\a.jpg", host is the slash after "server", so the components start at
        // "share" and the result is "share/a.jpg".
        start = host + 1;
    } else if (!n.empty() && n[0] == u'/' && !windowsRooted) {
        why = "an absolute path";
        return {};
    }
    std::vector<std::u16string> parts;
    size_t p = start;
    // Runs up to p == n.size() so the last component is still read when there is no trailing
    // slash; doubled or leading slashes give empty parts, which are skipped like ".".
    while (p <= n.size()) {
        size_t e = n.find(u'/', p);
        if (e == std::u16string::npos) e = n.size();
        std::u16string part = n.substr(p, e - p);
        p = e + 1;
        if (part.empty() || part == u".") continue;
        if (part == u"..") {
            why = "a '..' in the name";
            return {};
        }
        if (part.find(u':') != std::u16string::npos) {
            why = "a ':' inside the name";
            return {};
        }
        if (IsReservedDeviceName(part)) {
            why = "a reserved device name";
            return {};
        }
        parts.push_back(std::move(part));
    }
    if (parts.empty()) {
        why = "no file name";
        return {};
    }
    std::string rel;
    for (const std::u16string& part : parts) {
        if (!rel.empty()) rel += '/';
        rel += ToUtf8(part);
    }
    return rel;
}

TExtractResult WriteBelow(int dirFd, const std::string& rel, TStream& data, bool force,
                          std::string& why) {
    std::vector<std::string> parts;
    for (size_t p = 0; p <= rel.size();) {
        size_t e = rel.find('/', p);
        if (e == std::string::npos) e = rel.size();
        parts.push_back(rel.substr(p, e - p));
        p = e + 1;
    }
    // Walk the folders by descriptor: a link planted in the folder cannot redirect us.
    TFd dir;
    dir.fd = dup(dirFd);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* c = parts[i].c_str();
        // EEXIST is accepted so folders made by earlier entries are reused; whether the existing
        // entry really is a folder is left to the open below.
        if (mkdirat(dir.fd, c, 0755) != 0 && errno != EEXIST) {
            why = std::string("cannot make the folder: ") + std::strerror(errno);
            return TExtractResult::Refused;
        }
        TFd next;
        next.fd = openat(dir.fd, c, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next.fd < 0) {
            why = "a path component is not a folder (or is a link)";
            return TExtractResult::Refused;
        }
        // The new folder becomes current, and the previous descriptor moves into next, which
        // closes it when the iteration ends.
        std::swap(dir.fd, next.fd);
    }
    const char* file = parts.back().c_str();
    struct stat st;
    // The entry itself is examined, not a link's target: a link to a folder is not S_ISDIR here,
    // so under force the link is removed, not the folder.
    if (fstatat(dir.fd, file, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            why = "a folder of that name exists";
            return TExtractResult::Refused;
        }
        if (!force) {
            why = "exists, kept (--force replaces it)";
            return TExtractResult::Kept;
        }
        // Removed, not opened: a link, FIFO or device in its place is never written through.
        if (unlinkat(dir.fd, file, 0) != 0) {
            why = std::string("cannot replace it: ") + std::strerror(errno);
            return TExtractResult::Refused;
        }
    }
    TFd out;
    // O_EXCL makes creation fail if anything, a link included, has appeared under the name since
    // the check above, so an existing object is never opened for writing.
    out.fd = openat(dir.fd, file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out.fd < 0) {
        why = std::string("cannot create it: ") + std::strerror(errno);
        return TExtractResult::Refused;
    }
    std::vector<char> buf(1 << 16);
    for (;;) {
        const int32_t got = data.Read(buf.data(), int32_t(buf.size()));
        // The stream is copied in 64 KiB pieces, and a read of zero or less ends the copy.
        if (got <= 0) break;
        if (!WriteAll(out.fd, buf.data(), size_t(got))) {
            why = std::string("cannot write it: ") + std::strerror(errno);
            return TExtractResult::Refused;
        }
    }
    return TExtractResult::Written;
}

}  // namespace vix
