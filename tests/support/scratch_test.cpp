// The scratch folder the other tests stand on: unique, where the runner asks, and removed
// without reaching through links.
#include "support/scratch.h"

#include <gtest/gtest-spi.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace vix::test {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for a scope, then puts the old value back.
class TEnvOverride {
public:
    // The old value is kept only when set, so the destructor can tell an unset variable from an
    // empty one and unset it again.
    TEnvOverride(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~TEnvOverride() {
        if (m_old) ::setenv(m_name, m_old->c_str(), 1);
        else ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(ScratchDir, FreshFoldersUnderTheRunnersTemporaryFolder) {
    TScratchDir outer;
    std::optional<TScratchDir> a, b;
    {
        // Both folders are made with the same tag while TEST_TMPDIR points into outer, so only the
        // random suffix tells them apart.
        TEnvOverride runner("TEST_TMPDIR", outer.Path());
        a.emplace("same");
        b.emplace("same");
    }

    for (const TScratchDir* d : {&*a, &*b}) {
        EXPECT_TRUE(fs::is_directory(d->Path())) << d->Path();
        EXPECT_EQ(fs::path(d->Path()).parent_path(), fs::path(outer.Path())) << d->Path();
        EXPECT_NE(d->Path().back(), '/');
    }
    EXPECT_NE(a->Path(), b->Path());
    const std::string gone = a->Path();
    // Destroying the first folder removes it and leaves its sibling.
    a.reset();
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::is_directory(b->Path()));
}

TEST(ScratchDir, PutMakesFoldersAndReadGivesTheBytesBack) {
    TScratchDir dir;
    // The length is given because the bytes hold a NUL, which would end a plain literal; CR LF and
    // 0xFF check that nothing is translated.
    const std::string bytes("a\0b\r\n\xFF", 6);
    dir.Put("one/two/f.bin", bytes);
    EXPECT_EQ(dir.File("one/two/f.bin"), dir.Path() + "/one/two/f.bin");
    EXPECT_EQ(fs::file_size(dir.File("one/two/f.bin")), bytes.size());
    EXPECT_EQ(dir.Read("one/two/f.bin"), bytes);
    dir.Put("one/two/f.bin", "x");  // replaced, not appended
    EXPECT_EQ(dir.Read("one/two/f.bin"), "x");
    EXPECT_EQ(dir.Read("missing"), "");
    // An absolute name is reported as a non-fatal failure mentioning "relative".
    EXPECT_NONFATAL_FAILURE((void)dir.File("/etc/passwd"), "relative");
}

TEST(ScratchDir, RemovalTakesLinksAwayButNotWhatTheyPointAt) {
    TScratchDir outside;
    outside.Put("keep/file.txt", "keep");
    std::string root;
    {
        TScratchDir dir;
        root = dir.Path();
        dir.Put("deep/er/f", "f");
        // Links to a folder outside, to a file outside and to a missing target all sit inside the
        // folder when it is removed.
        ASSERT_EQ(::symlink(outside.File("keep").c_str(), dir.File("deep/folderlink").c_str()), 0);
        ASSERT_EQ(::symlink(outside.File("keep/file.txt").c_str(), dir.File("filelink").c_str()), 0);
        ASSERT_EQ(::symlink("/nonexistent/target", dir.File("dangling").c_str()), 0);
    }
    // symlink_status does not follow a link, so this asks whether the root itself is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_EQ(outside.Read("keep/file.txt"), "keep");
}

}  // namespace
}  // namespace vix::test
