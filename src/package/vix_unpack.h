// One open show package: trailer, directory, relocation and entry lookup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/object.h"
#include "base/stream.h"
#include "package/package_writer.h"
#include "package/packed_stream.h"
#include "package/unpack_struc.h"

namespace vix {

// Error texts of failed opens, as the viewer shows them.
extern const char16_t kPackageNotFoundText[];  // "Slideshow File not Found"
extern const char16_t kPackageDamagedText[];   // "Slide-show File Damaged"
extern const char16_t kNoPackageText[];        // "Can`t Load Executable" (shown for an empty text)

// Caps on what a package may make us allocate.
constexpr int64_t kMaxDirectoryText = 64 << 20;  // inflated directory

// Opened on one thread (the constructor never raises for bad data: IsOpen and ErrorText tell);
// afterwards read-only, so FindEntry and OpenReadHandle may be called from any thread. Entry
// streams each get their own read handle.
class TVixUnpack : public TCommonObject {
public:
    explicit TVixUnpack(std::string fileName, std::string key = ScrambleKey());
    ~TVixUnpack() override;

    bool IsOpen() const { return m_file != nullptr; }
    // Empty when open, and also when the file has no end mark (the caller then shows
    // kNoPackageText).
    const std::u16string& ErrorText() const { return m_errorText; }
    const std::u16string& PackageVersion() const { return m_version; }
    const std::string& FileName() const { return m_fileName; }
    const std::string& Key() const { return m_key; }

    TPackageForm Form() const { return m_form; }
    int64_t LogicalEnd() const { return m_end; }
    int64_t PackageStart() const { return m_start; }
    // Absolute offset of the directory block.
    int64_t DirectoryPosition() const { return m_directoryPos; }
    // Added to every "_ps": the bytes the package moved since it was written.
    int64_t RelocationDelta() const { return m_delta; }
    const TUnpackStruc* Directory() const { return m_directory.get(); }

    struct TEntryInfo {
        int64_t position = 0;  // absolute, relocation applied
        int64_t size = 0;      // stored bytes
        int32_t method = 0;
    };
    // Found only when "_ps" and "_sz" are both there and parse (64-bit decimal). The name is
    // looked up with "[" "]" read as "<" ">" and without regard to letter case.
    bool FindEntry(std::u16string_view name, TEntryInfo& info) const;
    // A new read handle on the package file, or null when it cannot be opened.
    OwnPtr<TFileStream> OpenReadHandle() const;
    // FindEntry + OpenReadHandle + OpenPackedStream. Raises EPackageEntryError
    // "entry not found: NAME" for a missing entry and when the package file cannot be read;
    // stream errors (entry outside the file, bad deflate data) pass through.
    OwnPtr<TStream> OpenEntry(std::u16string_view name) const;

private:
    void Open();
    void Reject(std::u16string text);

    OwnPtr<TFileStream> m_file;
    int64_t m_end = 0;
    int64_t m_delta = 0;
    RefPtr<TUnpackStruc> m_directory;
    std::string m_fileName;
    std::u16string m_version;
    std::u16string m_errorText;
    std::string m_key;
    TPackageForm m_form = TPackageForm::Separate;
    int64_t m_start = 0;
    int64_t m_directoryPos = 0;
};

VIX_EXCEPTION_CLASS(EPackageEntryError, Exception);

// Opens the package and tells whether it opened and its version; never raises.
bool ProbePackageVersion(const std::string& fileName, std::u16string& version);

}  // namespace vix
