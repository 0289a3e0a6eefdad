// A scratch folder per test, removed afterwards, and a helper that writes a file with its folders.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vix {

// Owns one folder path. Copying is deleted so that only one destructor removes the folder.
class TTestDir {
public:
    TTestDir() = default;
    TTestDir(const TTestDir&) = delete;
    TTestDir& operator=(const TTestDir&) = delete;
    // The error_code overload keeps the destructor from throwing. An empty path, left when Make
    // was never called, is skipped.
    ~TTestDir() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    // Builds the path as temp/vix_<tag>_<pid>, so parallel processes stay apart. A leftover folder
    // with the same name is removed first. These calls throw if they fail.
    void Make(const std::string& tag) {
        m_path = (std::filesystem::temp_directory_path() /
                  ("vix_" + tag + "_" + std::to_string(::getpid())))
                     .string();
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Creates the parent folders first, then writes the bytes in binary mode, so "\r\n" stays as
// written.
inline void PutFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace vix
