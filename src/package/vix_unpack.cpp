/*
 * Opens a package file and reads its directory so entries can later be opened as streams. The
 * constructor opens the file, and Open reads the trailer: a separate package ends with the end
 * mark, an appended one with the end mark followed by an 8-byte package length. From the trailer
 * it takes the directory offset, inflates and parses the directory, and works out m_delta when the
 * package was moved after writing. Each entry opened gets its own file handle. Any failure leaves
 * the object without file and directory, holding an error text.
 */
#include "package/vix_unpack.h"

#include "base/log.h"
#include "base/strings.h"
#include "package/inflate_stream.h"
#include "package/partial_stream.h"

namespace vix {

const char16_t kPackageNotFoundText[] = u"Slideshow File not Found";
const char16_t kPackageDamagedText[] = u"Slide-show File Damaged";
const char16_t kNoPackageText[] = u"Can`t Load Executable";

namespace {
constexpr int64_t kEndMarkSize = 4;
constexpr int64_t kTrailerSize = 12;  // directory offset + end mark

bool IsEndMark(const uint8_t* b) {
    return b[0] == '.' && b[1] == 'd' && b[2] == 'n' && b[3] == 'e';
}

int64_t ReadI64At(TStream& s, int64_t pos) {
    s.SetPosition(pos);
    return s.ReadI64();
}

std::optional<int64_t> ParseValue(const std::optional<std::u16string>& v) {
    if (!v) return std::nullopt;
    return ParseInt64(*v);
}
}  // namespace

TVixUnpack::TVixUnpack(std::string fileName, std::string key)
    : m_fileName(std::move(fileName)), m_key(std::move(key)) {
    try {
        m_file = MakeOwn<TFileStream>(m_fileName, TFileMode::OpenRead);
    } catch (const std::exception&) {
        // A file that cannot be opened reports not found, not damaged.
        m_errorText = kPackageNotFoundText;
        return;
    }
    try {
        Open();
    } catch (const std::exception& e) {
        // Read errors, bad deflate data and text decoding errors of the directory: the package
        // is damaged, whatever layer noticed it.
        LogWrite("package " + m_fileName + ": " + e.what());
        Reject(kPackageDamagedText);
    }
}

TVixUnpack::~TVixUnpack() = default;

void TVixUnpack::Reject(std::u16string text) {
    m_file.reset();
    m_directory.reset();
    m_errorText = std::move(text);
}

void TVixUnpack::Open() {
    TFileStream& f = *m_file;
    const int64_t fileSize = f.Size();
    uint8_t mark[kEndMarkSize];
    auto markAt = [&](int64_t pos) {
        if (pos < 0) return false;
        f.SetPosition(pos);
        f.ReadBuffer(mark, sizeof mark);
        return IsEndMark(mark);
    };
    // E.g. a separate package of 1000 bytes has its end mark at 996 and its directory offset at
    // 988.
    if (fileSize >= kTrailerSize && markAt(fileSize - kEndMarkSize)) {
        m_form = TPackageForm::Separate;
        m_end = fileSize;
        m_start = 0;
    } else if (fileSize >= kTrailerSize + 8 && markAt(fileSize - kTrailerSize)) {
        m_form = TPackageForm::Appended;
        m_end = fileSize - 8;
        int64_t length = ReadI64At(f, fileSize - 8);
        // The package cannot be longer than what is there, nor shorter than its trailer.
        if (length < kTrailerSize || length > m_end) return Reject(kPackageDamagedText);
        m_start = m_end - length;
    } else {
        // Not a package: no text of our own (the viewer says "Can`t Load Executable").
        return Reject(u"");
    }
    // The offset is relative to m_start and must lie between the package start and the trailer;
    // e.g. 0 puts the directory at the package start.
    int64_t d = ReadI64At(f, m_end - kTrailerSize);
    const int64_t dirEnd = m_end - kTrailerSize;
    if (d < 0 || d > dirEnd - m_start) return Reject(kPackageDamagedText);
    m_directoryPos = m_start + d;

    // The directory block, inflated whole (capped) and parsed.
    TPartialStream window(f, dirEnd - m_directoryPos, m_directoryPos);
    // The window runs from the directory to the trailer; inflation stops at kMaxDirectoryText.
    auto text = InflateToMemory(window, kMaxDirectoryText);
    m_directory = TUnpackStruc::Load(*text);
    if (!m_directory) return Reject(kPackageDamagedText);

    if (auto strucpos = m_directory->ReadProtection(u"strucpos")) {
        std::u16string here = AsciiToU16(std::to_string(m_directoryPos));
        // Compared as text with the decimal position where the directory was found.
        if (*strucpos != here) {
            // Moved since written. (A protection against modification would reject it here; the
            // player has none.)
            std::optional<int64_t> written = ParseInt64(*strucpos);
            // Only a forward move is accepted; m_delta is later added to each entry position.
            if (!written || *written > m_directoryPos) return Reject(kPackageDamagedText);
            m_delta = m_directoryPos - *written;
        }
    }
    // A package without "vixversion" reports "".
    m_version = m_directory->ReadProtection(u"vixversion").value_or(u"");
}

bool TVixUnpack::FindEntry(std::u16string_view name, TEntryInfo& info) const {
    if (!m_directory) return false;
    const TUnpackStruc::TEntryKeys keys = m_directory->FindEntryKeys(name);
    // Positions count from where the directory was written: "_ps" 100 after a move of 4000 bytes
    // reads at 4100.
    std::optional<int64_t> ps = ParseValue(keys.position);
    std::optional<int64_t> sz = ParseValue(keys.size);
    // An entry needs both position and size as numbers, otherwise it is not found; the method
    // falls back to 0 when absent or outside int32.
    if (!ps || !sz) return false;
    std::optional<int64_t> pm = ParseValue(keys.method);
    info.method = pm && *pm >= INT32_MIN && *pm <= INT32_MAX ? int32_t(*pm) : 0;
    // Saturating add: a hostile "_ps" near the limit must not wrap into the file.
    info.position = *ps > INT64_MAX - m_delta ? INT64_MAX : *ps + m_delta;
    info.size = *sz;
    return true;
}

OwnPtr<TFileStream> TVixUnpack::OpenReadHandle() const {
    try {
        // A fresh handle per entry keeps the positions of open streams apart.
        return MakeOwn<TFileStream>(m_fileName, TFileMode::OpenRead);
    } catch (const std::exception&) {
        return nullptr;
    }
}

OwnPtr<TStream> TVixUnpack::OpenEntry(std::u16string_view name) const {
    TEntryInfo info;
    // A missing entry throws rather than returning null.
    if (!FindEntry(name, info)) throw EPackageEntryError("entry not found: " + ToUtf8(name));
    OwnPtr<TFileStream> handle = OpenReadHandle();
    if (!handle) throw EPackageEntryError("cannot open " + m_fileName);
    // The entry's method, the key, size and position go to OpenPackedStream, which does the
    // decoding.
    return OpenPackedStream(std::move(handle), info.method, m_key, info.size, info.position);
}

bool ProbePackageVersion(const std::string& fileName, std::u16string& version) {
    try {
        TVixUnpack unpack(fileName);
        // A missing, damaged or non-package file gives false; catch-all covers anything the
        // constructor lets through.
        if (!unpack.IsOpen()) return false;
        version = unpack.PackageVersion();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace vix
