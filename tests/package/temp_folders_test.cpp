// Temporary folders: where they are made, what may be written into them, and that the program's
// clean-up list leaves none behind. (SIGINT/SIGTERM are the player's: tests/app/program_test.cpp.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "package/temp_folders.h"

#include "base/cleanup_list.h"
#include "base/log.h"
#include "package/file_accessor.h"
#include "package/show_locator.h"
#include "project/ini_file.h"
#include "support/scratch.h"

namespace vix {
namespace {

namespace fs = std::filesystem;

// "[XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX]" with upper-case hexadecimal digits.
bool IsBracketedGuid(const std::string& s) {
    if (s.size() != 38 || s.front() != '[' || s.back() != ']') return false;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        const char c = s[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// TMPDIR pointed at a scratch folder for the test, restored afterwards.
class TempFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        m_oldTmp = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", m_base.c_str(), 1);
        ResetTempBase();
    }
    void TearDown() override {
        DeleteCreatedFolders();
        if (m_oldTmp) ::setenv("TMPDIR", m_oldTmp->c_str(), 1);
        else ::unsetenv("TMPDIR");
        ResetTempBase();
    }
    // Runs body in a child process; returns its wait status. The child reports a folder it
    // made through the pipe.
    int InChild(void (*body)(int fd), std::string& reported) {
        int p[2];
        EXPECT_EQ(::pipe(p), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(p[0]);
            body(p[1]);
            ::_exit(0);
        }
        ::close(p[1]);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(p[0], buf, sizeof buf)) > 0) reported.append(buf, size_t(n));
        ::close(p[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

    std::optional<std::string> m_oldTmp;
    test::TScratchDir m_scratch{"vix_tmpbase"};
    const std::string m_base = m_scratch.Path();
};

TEST_F(TempFoldersTest, FoldersAreBracketedGuidsWithOwnerOnlyAccess) {
    const std::string a = NewTempFolder(true);
    const std::string b = NewTempFolder(false);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(a.back(), '/');
    for (std::string path : {a.substr(0, a.size() - 1), b}) {
        EXPECT_EQ(fs::path(path).parent_path().string(), m_base);
        EXPECT_TRUE(IsBracketedGuid(fs::path(path).filename().string())) << path;
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0077, 0u);
    }
    EXPECT_NE(a.substr(0, a.size() - 1), b);
    DeleteCreatedFolders();
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(CreatedTempFolders().empty());
}

TEST_F(TempFoldersTest, BaseFallsBackToTmp) {
    EXPECT_EQ(TempBase(), m_base + "/");
    for (const char* value : {"", "/nonexistent/vix/folder"}) {
        ::setenv("TMPDIR", value, 1);
        ResetTempBase();
        EXPECT_EQ(TempBase(), "/tmp/") << value;
    }
    ::unsetenv("TMPDIR");
    ResetTempBase();
    EXPECT_EQ(TempBase(), "/tmp/");
}

TEST_F(TempFoldersTest, OnlyBareNamesAreExtractedAndNeverThroughLinks) {
    const std::string outside = m_base + "/outside.txt";
    std::ofstream(outside) << "keep";
    auto source = MakeRef<TMappedFileSource>(m_base);
    TFileAccessor accessor(source.get());
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "../x"})
        EXPECT_EQ(ExtractEntry(accessor, u"outside.txt", bad), "") << bad;
    EXPECT_EQ(ExtractEntry(accessor, u"missing.txt", "m.txt"), "");
    EXPECT_EQ(ExtractEntry(accessor, u"", "m.txt"), "");

    const std::string copy = ExtractEntry(accessor, u"outside.txt", "copy.txt");
    ASSERT_FALSE(copy.empty());
    std::ifstream in(copy);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "keep");
    // An existing name is not overwritten, and a planted link is not written through.
    EXPECT_EQ(ExtractEntry(accessor, u"outside.txt", "copy.txt"), "");
    const std::string folder = fs::path(copy).parent_path().string();
    ASSERT_EQ(::symlink(outside.c_str(), (folder + "/planted.txt").c_str()), 0);
    EXPECT_EQ(ExtractEntry(accessor, u"outside.txt", "planted.txt"), "");
    // Removal takes the link away but not what it points to, nor a linked folder's files.
    const std::string linkedDir = m_base + "/linked";
    fs::create_directories(linkedDir);
    std::ofstream(linkedDir + "/inner.txt") << "inner";
    ASSERT_EQ(::symlink(linkedDir.c_str(), (folder + "/dirlink").c_str()), 0);
    fs::create_directories(folder + "/sub/deeper");
    std::ofstream(folder + "/sub/deeper/f") << "f";
    UnloadAndClean();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(linkedDir + "/inner.txt"));
}

TEST_F(TempFoldersTest, CarriedLibrariesAreNeverExtractedAndLoggedOnce) {
    std::vector<std::u16string> lines;
    auto* log = new TLog;
    log->SetSink([&](const std::u16string& line) { lines.push_back(line); });
    SetGlobalLog(OwnPtr<TLog>(log));
    std::ofstream(m_base + "/vixogg.dll") << "MZ";
    std::ofstream(m_base + "/ffmpeg.dll") << "MZ";
    std::ofstream(m_base + "/Project.vix") << "[main]\r\nopt_oggpath=vixogg.dll\r\n";
    auto source = MakeRef<TMappedFileSource>(m_base);
    auto accessor = MakeOwn<TFileAccessor>(source.get());
    TVixShowLocator locator(*accessor, u"Project.vix");
    ASSERT_TRUE(locator.Project());
    for (int i = 0; i < 2; ++i) {
        LoadShowPlugins(*accessor, *locator.Project());
        ShowOpenHook(&locator);
        ShowOpenHook(nullptr);
    }
    SetGlobalLog(nullptr);
    EXPECT_TRUE(CreatedTempFolders().empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(m_base), fs::directory_iterator()), 3);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(u"plug-in"), std::u16string::npos);
    EXPECT_NE(lines[1].find(u"ffmpeg.dll"), std::u16string::npos);
}

// A program without a signal watch runs its clean-up list at its normal exit; the folders are
// gone then, and making them touched no signal's disposition.
TEST_F(TempFoldersTest, NoFolderOutlivesTheProcess) {
    std::string folder;
    const int status = InChild(
        [](int fd) {
            TCleanupList cleanups;
            SetTempFolderCleanups(&cleanups);
            const std::string f = NewTempFolder(true);
            std::ofstream(f + "file") << "x";
            (void)!::write(fd, f.data(), f.size());
            for (int sig : {SIGINT, SIGTERM}) {
                struct sigaction now {};
                ::sigaction(sig, nullptr, &now);
                if (now.sa_handler != SIG_DFL) ::_exit(2);
            }
            cleanups.RunAll();
            ::_exit(0);
        },
        folder);
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a signal handler was installed";
    EXPECT_FALSE(fs::exists(folder));
}

// The removal is registered once per list, again after the list ran, and leaves a list that is
// let go.
TEST_F(TempFoldersTest, RemovalIsRegisteredOnTheProgramsList) {
    TCleanupList cleanups;
    SetTempFolderCleanups(&cleanups);
    const std::string a = NewTempFolder(false);
    const std::string b = NewTempFolder(false);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(cleanups.Count(), 1u);
    cleanups.RunAll();
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(CreatedTempFolders().empty());

    const std::string c = NewTempFolder(false);
    EXPECT_EQ(cleanups.Count(), 1u) << "a folder made after the run registers anew";
    SetTempFolderCleanups(nullptr);
    EXPECT_EQ(cleanups.Count(), 0u);
    EXPECT_TRUE(fs::exists(c));

    // Folders made before a list is given are registered on it.
    SetTempFolderCleanups(&cleanups);
    EXPECT_EQ(cleanups.Count(), 1u);
    cleanups.RunAll();
    EXPECT_FALSE(fs::exists(c));
    SetTempFolderCleanups(nullptr);
}

}  // namespace
}  // namespace vix
