// The disk-name resolver: Windows names find files in a copied project, and nothing outside the
// project's folder tree is ever reached.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/strings.h"
#include "package/disk_names.h"
#include "support/scratch.h"

namespace vix {
namespace {

// Fixture that builds a scratch tree with a project folder holding three files under differently
// cased names, plus one file beside the project that must stay unreachable.
class DiskNamesTest : public ::testing::Test {
protected:
    // secret.txt lies in the scratch root, a sibling of the project folder, so tests can check
    // that "..", absolute paths and links never reach it.
    void SetUp() override {
        m_project = m_dir.File("project");
        m_dir.Put("project/pictures/img_0001.jpg", "one");
        m_dir.Put("project/sub/PHOTO.JPEG", "photo");
        m_dir.Put("project/a.JPG", "bare");
        m_dir.Put("secret.txt", "outside");
    }
    // Wraps ResolveDiskName so a failed lookup comes back as an empty string, which is what every
    // refusal is compared against.
    std::string Resolve(std::u16string_view name) {
        std::string path;
        return ResolveDiskName(m_project, name, path) ? path : std::string();
    }
    // std::filesystem::canonical resolves links and throws for a missing file, so only existing
    // entries may be passed. The resolver's results are compared against it, so they are expected
    // to be canonical paths too.
    std::string Real(const std::string& p) { return std::filesystem::canonical(p).string(); }

    test::TScratchDir m_dir{"disk_names"};
    std::string m_project;
};

// Absolute Windows names are matched by trying ever shorter tails of their folder list,
// case-insensitively. For "C:\...\Shows\pics\a.JPG", neither "Shows/pics/a.JPG" nor "pics/a.JPG"
// exists, so the bare tail "a.JPG" is found.
TEST_F(DiskNamesTest, WindowsNamesFindFilesBesideTheProject) {
    struct Case {
        std::u16string name;
        std::string expected;  // relative to the project, "" = nothing
    } cases[] = {
        {u"C:\\Users\\ann\\Pictures\\IMG_0001.JPG", "pictures/img_0001.jpg"},
        {u"C:\\Users\\ann\\Shows\\pictures\\IMG_0001.JPG", "pictures/img_0001.jpg"},
        {u"D:\\show\\sub\\photo.jpeg", "sub/PHOTO.JPEG"},
        {u"d:/show/SUB/photo.JPEG", "sub/PHOTO.JPEG"},
        {u"\\\\server\\share\\sub\\photo.jpeg", "sub/PHOTO.JPEG"},
        {u"\\deep\\a.jpg", "a.JPG"},
        {u"C:\\Users\\ann\\Shows\\pics\\a.JPG", "a.JPG"},
        {u"pictures\\IMG_0001.jpg", "pictures/img_0001.jpg"},
        {u"./sub//photo.jpeg", "sub/PHOTO.JPEG"},
        {u"photo.jpeg", ""},  // relative names are not searched by tails
        {u"C:\\", ""},
        {u"", ""},
    };
    // An empty expectation means refusal. Any other entry is made canonical under the project
    // folder before comparing.
    for (const auto& c : cases) {
        const std::string want = c.expected.empty() ? "" : Real(m_project + "/" + c.expected);
        EXPECT_EQ(Resolve(c.name), want) << ToUtf8(c.name);
    }
}

// Case folding covers folder parts as well: the result carries the spelling stored on disk,
// "pictures/img_0001.jpg".
TEST_F(DiskNamesTest, TheCaseOfFolderNamesDoesNotMatterEither) {
    // "Pictures" is found as "pictures" when it is the only spelling there.
    EXPECT_EQ(Resolve(u"C:\\x\\PICTURES\\Img_0001.Jpg"),
              Real(m_project + "/pictures/img_0001.jpg"));
}

// Every refused name must fail both in the resolver and in OpenDiskName, so opening applies the
// same limits as resolving. The list covers ".." escapes, absolute paths outside the tree, links
// leading out, and an embedded NUL.
TEST_F(DiskNamesTest, NothingOutsideTheProjectIsReached) {
    const std::u16string outside = FromUtf8(m_dir.Path() + "/secret.txt");
    const std::u16string inside = FromUtf8(m_project + "/a.JPG");
    ::symlink((m_dir.Path() + "/secret.txt").c_str(), (m_project + "/link.txt").c_str());
    ::symlink(m_dir.Path().c_str(), (m_project + "/up").c_str());
    // The last entry is seven characters: "a.JPG", a NUL and "x". The explicit length keeps the
    // NUL inside the string, and the name must be refused even though "a.JPG" alone resolves.
    const std::u16string refused[] = {
        u"../secret.txt",
        u"..\\secret.txt",
        u"sub/../../secret.txt",
        u"C:\\show\\..\\secret.txt",
        outside,
        u"/etc/passwd",
        u"link.txt",           // a link leading out
        u"up/secret.txt",      // a folder link leading out
        u"C:\\x\\up\\secret.txt",
        std::u16string(u"a.JPG\0x", 7),
    };
    for (const auto& name : refused) {
        EXPECT_EQ(Resolve(name), "") << ToUtf8(name);
        EXPECT_FALSE(OpenDiskName(m_project, name)) << ToUtf8(name);
    }
    // An absolute path inside the project still resolves, so the refusals above come from leaving
    // the tree, not from the absolute form.
    EXPECT_EQ(Resolve(inside), Real(m_project + "/a.JPG"));
}

// A link whose target stays inside the project is followed, and the result is the target's
// canonical path, not the link's.
TEST_F(DiskNamesTest, LinksInsideTheTreeAreFollowed) {
    ::symlink("sub/PHOTO.JPEG", (m_project + "/alias.jpeg").c_str());
    EXPECT_EQ(Resolve(u"ALIAS.jpeg"), Real(m_project + "/sub/PHOTO.JPEG"));
}

// A FIFO and a folder, both named like pictures, exist in the project but resolve to nothing.
// OpenRegularFile rejects them too, along with the /dev/null device.
TEST_F(DiskNamesTest, OnlyRegularFilesOpen) {
    ASSERT_EQ(::mkfifo((m_project + "/fifo.jpg").c_str(), 0600), 0);
    std::filesystem::create_directories(m_project + "/folder.jpg");
    EXPECT_EQ(Resolve(u"fifo.jpg"), "");
    EXPECT_EQ(Resolve(u"folder.jpg"), "");
    // Opening a FIFO directly must neither block nor succeed.
    EXPECT_FALSE(OpenRegularFile(m_project + "/fifo.jpg"));
    EXPECT_FALSE(OpenRegularFile(m_project + "/folder.jpg"));
    EXPECT_FALSE(OpenRegularFile("/dev/null"));
}

// The folder "Shows" does not exist in the project, so the tail "Sub\Photo.Jpeg" matches
// sub/PHOTO.JPEG, whose content is the five bytes "photo".
TEST_F(DiskNamesTest, OpenedFileReadsItsBytes) {
    auto s = OpenDiskName(m_project, u"C:\\Shows\\Sub\\Photo.Jpeg");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Size(), 5);
    char buf[16] = {};
    EXPECT_EQ(s->Read(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf), "photo");
    // A repeated read at end of file returns 0 rather than failing.
    EXPECT_EQ(s->Read(buf, sizeof buf), 0);
    s->SetPosition(100);  // past the end reads nothing
    EXPECT_EQ(s->Read(buf, 1), 0);
}

TEST_F(DiskNamesTest, LinuxAbsoluteNamesInsideTheProjectResolve) {
    EXPECT_EQ(Resolve(FromUtf8(m_project + "/sub/photo.jpeg")), Real(m_project + "/sub/PHOTO.JPEG"));
    // A root given with a trailing slash is the same folder.
    std::string path;
    // "a.jpg" matches the stored "a.JPG" even with the trailing slash on the root.
    EXPECT_TRUE(ResolveDiskName(m_project + "/", u"a.jpg", path));
}

// Candidates drop the drive letter. For a double-backslash name the first part is dropped as well,
// leaving "share/a.JPG" and then "a.JPG". A 5000-character name, or one nested 100 folders deep,
// yields no candidates at all.
TEST(DiskNameCandidates, TailsAreTriedLongestFirst) {
    const std::vector<std::string> want = {"Users/ann/pics/a.JPG", "ann/pics/a.JPG", "pics/a.JPG",
                                           "a.JPG"};
    EXPECT_EQ(DiskNameCandidates("/nowhere", u"C:\\Users\\ann\\pics\\a.JPG"), want);
    EXPECT_EQ(DiskNameCandidates("/nowhere", u"\\\\srv\\share\\a.JPG"),
              (std::vector<std::string>{"share/a.JPG", "a.JPG"}));
    EXPECT_TRUE(DiskNameCandidates("/nowhere", std::u16string(5000, u'a')).empty());
    std::u16string deep;
    for (int i = 0; i < 100; ++i) deep += u"d\\";
    EXPECT_TRUE(DiskNameCandidates("/nowhere", u"C:\\" + deep + u"a.jpg").empty());
}

}  // namespace
}  // namespace vix
