// Writes show packages: entries stored, deflated or scrambled, the deflated directory and either
// trailer form, optionally behind a program file (a self-playing show).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/object.h"
#include "base/stream.h"
#include "package/packed_stream.h"

namespace vix {

enum class TPackageForm {
    Separate,  // directory offset and ".dne" end the file
    Appended,  // ... followed by the package length, as behind a program
};

// One entry as written, for callers that want to report or check it.
struct TWrittenEntry {
    std::string name;  // UTF-8
    int32_t method;
    int64_t position;  // absolute file offset of the first byte
    int64_t size;      // stored bytes
};

// Single-threaded. The output is built in a temporary file beside outPath and renamed over it by
// Finish, so an input may be the old output and a failed run leaves no half package behind.
// Entry names are UTF-8 keys taken as they are (Windows paths are fine); a name that the
// directory cannot carry faithfully is refused with EPackageWriteError.
class TPackageWriter : public TCommonObject {
public:
    explicit TPackageWriter(std::string outPath, std::string key = ScrambleKey());
    ~TPackageWriter() override;

    // "vixversion" of the package.
    void SetVersion(std::string version);
    // Copies the program file to the start of the output; only before the first entry. The
    // output then gets the program's permission bits.
    void AppendProgram(const std::string& programPath);

    void AddData(const std::string& name, std::string_view data, TPackMethod method);
    void AddFile(const std::string& name, const std::string& path, TPackMethod method);
    // Copies source from its position to its end.
    void AddStream(const std::string& name, TStream& source, TPackMethod method);

    // Writes directory and trailer and moves the file into place.
    void Finish(TPackageForm form);

    const std::vector<TWrittenEntry>& Entries() const { return m_entries; }

    // Why a name cannot be stored, or empty when it can.
    static std::string CheckName(const std::string& name);
    // The directory section name of an entry name: "[" and "]" become "<" and ">".
    static std::string SectionName(const std::string& name);

private:
    void Open();
    void Flush();
    void Put(const void* data, size_t n);
    void CheckNewName(const std::string& name);
    void Discard();

    std::string m_outPath;
    std::string m_tempPath;
    std::string m_key;
    std::string m_version = "1.0";
    int m_fd = -1;
    int64_t m_written = 0;  // bytes in the file, buffer included
    std::string m_buffer;
    int m_mode = -1;  // permission bits to give the output, -1 for the default
    std::vector<TWrittenEntry> m_entries;
    std::unordered_set<std::u16string> m_foldedNames;
    bool m_finished = false;
};

VIX_EXCEPTION_CLASS(EPackageWriteError, Exception);

}  // namespace vix
