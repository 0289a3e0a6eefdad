/*
 * Builds a package file: an optional program copied first, then entry bodies stored as they are,
 * raw-deflated or scrambled, then a deflated UTF-8 text directory and a binary trailer. Every byte
 * goes through Put, which buffers it and counts it in m_written, so each entry's absolute offset
 * is known without seeking. Flush writes the buffer to a temporary file that Open creates beside
 * the output. Finish writes the directory and trailer, sets the mode, then closes and renames the
 * temporary over the output; until then, the destructor's Discard removes the temporary.
 * AppendProgram must come before any entry, and nothing can be added after Finish.
 */
#include "package/package_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/strings.h"
#include "package/crypt_stream.h"
#include "package/inflate_stream.h"
#include "package/unpack_struc.h"

namespace vix {

namespace {
// Put flushes once the buffer reaches 1 MiB, so memory use stays near that size plus one chunk.
constexpr size_t kFlushAt = 1 << 20;

// Appends the text of the current errno, so it must be called right after the failing system call,
// before anything else can change errno.
[[noreturn]] void RaiseErrno(const std::string& what) {
    throw EPackageWriteError(what + ": " + std::strerror(errno));
}

// True for any C0 control byte or DEL; bytes 0x80 and above pass, so multibyte UTF-8 text is not
// refused here.
bool HasControl(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}
}  // namespace

TPackageWriter::TPackageWriter(std::string outPath, std::string key)
    : m_outPath(std::move(outPath)), m_key(std::move(key)) {
    // The key is checked before Open, so a refused key leaves no temporary file on disk.
    if (m_key.empty()) throw EPackageWriteError("empty scramble key");
    Open();
}

TPackageWriter::~TPackageWriter() {
    Discard();
}

// Closes the descriptor and, unless Finish completed the rename, unlinks the temporary; clearing
// the path makes a second call do nothing.
void TPackageWriter::Discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_finished && !m_tempPath.empty()) ::unlink(m_tempPath.c_str());
    m_tempPath.clear();
}

// The temporary lives in the output's own folder so that the final rename stays within one file
// system. Example: "out/show.exe" gives "out/.vixpack-XXXXXX", "/show" gives "/", and a bare name
// gives ".".
void TPackageWriter::Open() {
    std::string dir = ".";
    size_t slash = m_outPath.rfind('/');
    if (slash != std::string::npos) dir = slash == 0 ? "/" : m_outPath.substr(0, slash);
    std::string tmpl = dir + "/.vixpack-XXXXXX";
    // mkstemp replaces the X's in tmpl with the real name and creates the file with mode 0600,
    // which Finish later replaces through fchmod.
    m_fd = ::mkstemp(tmpl.data());
    if (m_fd < 0) RaiseErrno("cannot create a file in " + dir);
    m_tempPath = tmpl;
}

void TPackageWriter::Flush() {
    size_t done = 0;
    // Loops because write may accept fewer bytes than asked; on EINTR the same remaining slice is
    // retried.
    while (done < m_buffer.size()) {
        ssize_t r = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            RaiseErrno("cannot write " + m_outPath);
        }
        done += size_t(r);
    }
    m_buffer.clear();
}

void TPackageWriter::Put(const void* data, size_t n) {
    m_buffer.append(static_cast<const char*>(data), n);
    // m_written grows when bytes are buffered, not when they are flushed, so it always equals the
    // file offset the next byte will get.
    m_written += int64_t(n);
    if (m_buffer.size() >= kFlushAt) Flush();
}

void TPackageWriter::SetVersion(std::string version) {
    // The version is written as one directory line, so it must carry no control characters and
    // must come back unchanged from a conversion to UTF-16 and back.
    if (HasControl(version) || version != ToUtf8(FromUtf8(version)))
        throw EPackageWriteError("version text must be one line of UTF-8");
    m_version = std::move(version);
}

void TPackageWriter::AppendProgram(const std::string& programPath) {
    // Checking m_written also refuses a second program call, unless the first program was empty.
    if (!m_entries.empty() || m_written != 0)
        throw EPackageWriteError("the program must come before the entries");
    TFileStream in(programPath, TFileMode::OpenRead);
    struct stat st;
    // If fstat fails, m_mode stays -1 and Finish falls back to the umask default.
    if (::fstat(in.Handle(), &st) == 0) m_mode = int(st.st_mode & 07777);
    char buf[65536];
    for (;;) {
        int32_t got = in.Read(buf, sizeof buf);
        if (got <= 0) break;
        Put(buf, size_t(got));
    }
}

std::string TPackageWriter::CheckName(const std::string& name) {
    if (name.empty()) return "empty entry name";
    if (!IsValidUtf8(name)) return "entry name is not UTF-8";
    if (HasControl(name)) return "entry name holds a control character";
    // Blanks around a section name are not part of it when the directory is read back.
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (blank(name.front()) || blank(name.back())) return "entry name starts or ends with a blank";
    // The bracket-converted form is compared without regard to case, because that is how the name
    // appears as a section header and how it could collide with the protection section.
    if (SameTextIgnoreCase(FromUtf8(SectionName(name)), kProtectionSection))
        return "entry name is reserved";
    return {};
}

std::string TPackageWriter::SectionName(const std::string& name) {
    return ToUtf8(TUnpackStruc::SectionNameOf(FromUtf8(name)));
}

void TPackageWriter::CheckNewName(const std::string& name) {
    std::string why = CheckName(name);
    if (!why.empty()) throw EPackageWriteError(why + ": " + name);
    // Lookups ignore case and brackets, so such names would shadow each other.
    if (!m_foldedNames.insert(FoldCase(FromUtf8(SectionName(name)))).second)
        throw EPackageWriteError("duplicate entry name: " + name);
}

void TPackageWriter::AddData(const std::string& name, std::string_view data, TPackMethod method) {
    TStringStream s{std::string(data)};
    AddStream(name, s, method);
}

void TPackageWriter::AddFile(const std::string& name, const std::string& path, TPackMethod method) {
    TFileStream in(path, TFileMode::OpenRead);
    AddStream(name, in, method);
}

void TPackageWriter::AddStream(const std::string& name, TStream& source, TPackMethod method) {
    if (m_finished) throw EPackageWriteError("package already finished");
    CheckNewName(name);
    // position is absolute, so it counts any program bytes before the entries; size is filled in
    // after copying.
    TWrittenEntry e{name, int32_t(method), m_written, 0};
    std::vector<uint8_t> in(65536);
    if (method == TPackMethod::Deflated) {
        z_stream z{};
        // windowBits -15 selects raw deflate, with no zlib header or checksum; memLevel 8 is
        // zlib's usual value.
        if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw EPackageWriteError("deflateInit2 failed");
        std::vector<uint8_t> out(65536);
        try {
            bool last = false;
            while (!last) {
                int32_t got = source.Read(in.data(), int32_t(in.size()));
                // A read of zero or less marks the last round, and deflate is then called with
                // Z_FINISH on the input of that read.
                last = got <= 0;
                z.next_in = in.data();
                z.avail_in = uInt(got > 0 ? got : 0);
                int rc;
                do {
                    z.next_out = out.data();
                    z.avail_out = uInt(out.size());
                    // Output is drained 64 KiB at a time. The inner loop repeats while the buffer
                    // came back full, and in the last round until Z_STREAM_END, so no compressed
                    // bytes stay inside zlib.
                    rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
                    if (rc == Z_STREAM_ERROR) throw EPackageWriteError("deflate failed");
                    Put(out.data(), out.size() - z.avail_out);
                } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
            }
        } catch (...) {
            // Frees zlib's state on any exception, including one raised by Put or by source.Read.
            deflateEnd(&z);
            throw;
        }
        deflateEnd(&z);
    } else {
        // The offset given to Scramble is relative to the entry's first byte, not to the file.
        int64_t offset = 0;
        for (;;) {
            int32_t got = source.Read(in.data(), int32_t(in.size()));
            if (got <= 0) break;
            if (method == TPackMethod::Scrambled)
                TCryptStream::Scramble(in.data(), size_t(got), offset, m_key);
            Put(in.data(), size_t(got));
            offset += got;
        }
    }
    // The stored length (deflated or scrambled bytes), taken from how much m_written grew.
    e.size = m_written - e.position;
    m_entries.push_back(std::move(e));
}

void TPackageWriter::Finish(TPackageForm form) {
    if (m_finished) throw EPackageWriteError("package already finished");
    // The directory's absolute offset, written both inside the directory text and in the trailer.
    const int64_t dirPos = m_written;
    // The directory is UTF-8 with a byte-order mark and CRLF lines: one section per entry, then
    // the protection section, all passed through DeflateRaw.
    std::string text = "\xEF\xBB\xBF";
    auto line = [&text](const std::string& s) { text += s + "\r\n"; };
    for (const TWrittenEntry& e : m_entries) {
        line("[" + SectionName(e.name) + "]");
        line("_ps=" + std::to_string(e.position));
        line("_sz=" + std::to_string(e.size));
        line("_pm=" + std::to_string(e.method));
        line("");
    }
    line("[" + ToUtf8(kProtectionSection) + "]");
    line("vixversion=" + m_version);
    line("strucpos=" + std::to_string(dirPos));
    std::string dir = DeflateRaw(text);
    Put(dir.data(), dir.size());
    uint8_t d[8];
    // The offset is written as little-endian 64 bits; for example, 0x1234 gives the bytes 34 12 00
    // 00 00 00 00 00.
    for (int i = 0; i < 8; ++i) d[i] = uint8_t(uint64_t(dirPos) >> (8 * i));
    Put(d, 8);
    Put(".dne", 4);
    if (form == TPackageForm::Appended) {
        // The length of the file without this field; a reader finds the package start from it.
        uint64_t len = uint64_t(m_written);
        for (int i = 0; i < 8; ++i) d[i] = uint8_t(len >> (8 * i));
        Put(d, 8);
    }
    Flush();
    // Without the program's bits, the mode is 0666 masked by the process umask; umask can only be
    // read by setting it, so it is set to 0 and restored at once.
    mode_t mode = m_mode >= 0 ? mode_t(m_mode) : mode_t(0666 & ~[] {
        mode_t u = ::umask(0);
        ::umask(u);
        return u;
    }());
    if (::fchmod(m_fd, mode) != 0) RaiseErrno("cannot set the mode of " + m_outPath);
    // close can report a delayed write error, so its failure is treated as a write failure; m_fd
    // is reset first so that Discard does not close it again.
    if (::close(m_fd) != 0) {
        m_fd = -1;
        RaiseErrno("cannot write " + m_outPath);
    }
    m_fd = -1;
    // rename replaces any existing output in one step; if it fails, m_finished stays false and the
    // destructor unlinks the temporary.
    if (::rename(m_tempPath.c_str(), m_outPath.c_str()) != 0)
        RaiseErrno("cannot create " + m_outPath);
    m_finished = true;
    m_tempPath.clear();
}

}  // namespace vix
