// One scratch folder per test: a fresh, unique folder under the test temporary folder
// (TEST_TMPDIR, else TMPDIR, else /tmp), removed with everything in it when the object goes.
// Not thread-safe; owned by the one test (or suite) that made it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace vix::test {

class TScratchDir {
public:
    // tag only shows in the folder's name, to tell leftovers of a crashed run apart.
    explicit TScratchDir(const std::string& tag = "vix") {
        std::string tmpl = ::testing::TempDir() + tag + "-XXXXXX";
        // Thrown, not asserted: a fixture whose folder is missing must not run against "/".
        if (!::mkdtemp(tmpl.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
        m_path = tmpl;
    }
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;
    ~TScratchDir() {
        // remove_all takes links away without following them, so nothing outside is touched.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }

    // The folder, without a trailing '/'.
    const std::string& Path() const { return m_path; }

    // The path of name (relative, may hold folders) inside the folder.
    std::string File(const std::string& name) const {
        if (std::filesystem::path(name).is_absolute())
            ADD_FAILURE() << "scratch names are relative: " << name;
        return m_path + "/" + name;
    }

    // Writes bytes to name, making the folders on the way.
    void Put(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path path = File(name);
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        out.flush();
        if (!out) ADD_FAILURE() << "cannot write " << path;
    }

    // The bytes of name; empty when it cannot be read.
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string m_path;
};

}  // namespace vix::test
