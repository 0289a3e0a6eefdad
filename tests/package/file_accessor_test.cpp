// The file accessor over its three sources, the file map and rotation states, image providers,
// placeholders and the process-wide decoded-image cache.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/strings.h"
#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"
#include "package/file_accessor.h"
#include "package/package_writer.h"
#include "package/vix_unpack.h"
#include "project/ini_file.h"
#include "support/scratch.h"

namespace vix {
namespace {

// A picture format of the tests: "CNT" + width byte + height byte. Counts its decodes and can
// hold a decode until the test lets it go.
struct TCountingDecoder {
    // Atomic because two threads may decode at once. holding and entered are guarded by lock and
    // signalled through cv.
    std::atomic<int> decodes{0};
    std::mutex lock;
    std::condition_variable cv;
    bool holding = false;
    bool entered = false;

    // Accepts only a 5-byte header of "CNT" followed by width and height bytes. On any mismatch it
    // puts the stream back where it was and returns null. When holding is set, it reports entered
    // and blocks until the test clears holding.
    RefPtr<TBitmapStore> Decode(TStream& s, const std::u16string& name, const TRotationLookup& rl) {
        const int64_t start = s.Position();
        uint8_t head[5] = {};
        if (s.Read(head, 5) != 5 || head[0] != 'C' || head[1] != 'N' || head[2] != 'T') {
            s.SetPosition(start);
            return nullptr;
        }
        ++decodes;
        {
            std::unique_lock g(lock);
            entered = true;
            cv.notify_all();
            cv.wait(g, [&] { return !holding; });
        }
        // The bitmap takes its width and height from header bytes 3 and 4.
        auto bmp = MakeOwn<TDirectBitmap>(head[3], head[4], FormatA8R8G8B8());
        return MakeRef<TWrapperBitmapStore>(MakeOwn<TSysDirectWrapper>(std::move(bmp)), name, rl);
    }
};

// Registers the decoder once per process for "cnt" names. The lambda captures the raw pointer, so
// the object is never freed and outlives every later decode.
TCountingDecoder& Decoder() {
    static TCountingDecoder* d = [] {
        auto* dec = new TCountingDecoder;
        RegisterImageLoader(
            [dec](TStream& s, const std::u16string& n, const TRotationLookup& rl) {
                return dec->Decode(s, n, rl);
            },
            {"cnt"});
        return dec;
    }();
    return *d;
}

class FileAccessorTest : public ::testing::Test {
protected:
    // Decoder() runs first so the loader is registered before any picture opens. a.cnt is a 4x2
    // picture, and broken.cnt has a wrong third header byte.
    void SetUp() override {
        Decoder();
        m_dir.Put("pics/a.cnt", std::string("CNT\x04\x02", 5));
        m_dir.Put("pics/broken.cnt", "CNX");
        m_dir.Put("final.txt", "final");
        m_dir.Put("other.txt", "other");
    }
    // A disk source for the folder with the project's sections read from text.
    RefPtr<TMappedFileSource> DiskSource(const std::string& projectText) {
        auto source = MakeRef<TMappedFileSource>(m_dir.Path());
        TIniFile project;
        EXPECT_TRUE(project.LoadFromMemory(projectText));
        source->SetFileMap(project.FindSection(u"FileMap"));
        source->SetRotationState(project.FindSection(u"RotationState"));
        return source;
    }
    std::string Open(TFileAccessor& a, std::u16string_view name) {
        OwnPtr<TStream> s = a.OpenStream(name);
        return s ? s->ReadAll() : std::string("<none>");
    }

    test::TScratchDir m_dir{"accessor"};
};

// The chain first, second, final.txt is followed over two hops with case-insensitive keys. The
// last target, "D:\x\final.txt", is found on disk by its tail. The loop1/loop2 and self cycles,
// and lines lacking a name on either side, yield no stream rather than hanging.
TEST_F(FileAccessorTest, FileMapIsFollowedAndCyclesEndQuietly) {
    auto source = DiskSource(
        "[FileMap]\r\n"
        ";\"C:\\shots\\first.jpg\"=\"C:\\conv\\second.jpg\"\r\n"
        ";\"C:\\conv\\second.jpg\"=\"D:\\x\\final.txt\"\r\n"
        ";\"C:\\shots\\first.jpg\"=\"other.txt\"\r\n"  // second line for one source: unused
        ";\"a=b.jpg\" = other.txt\r\n"                 // '=' inside quotes is part of the name
        ";loop1=loop2\r\n"
        ";loop2=loop1\r\n"
        "self=self\r\n"
        ";no equals sign\r\n"
        ";empty=\r\n"
        ";=empty\r\n");
    TFileAccessor a(source.get());
    const struct {
        std::u16string name;
        std::string content;
    } cases[] = {
        {u"c:\\SHOTS\\first.JPG", "final"},
        {u"C:\\conv\\second.jpg", "final"},
        {u"A=B.JPG", "other"},
        {u"loop1", "<none>"},
        {u"SELF", "<none>"},
        {u"no equals sign", "<none>"},
        {u"empty", "<none>"},
        {u"final.txt", "final"},
        {u"missing.txt", "<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Open(a, c.name), c.content) << ToUtf8(c.name);
    // A name caught in a cycle maps to nothing at all.
    EXPECT_EQ(source->MapName(u"loop2"), std::nullopt);
}

TEST_F(FileAccessorTest, PackageEntriesAndMapsIntoThePackage) {
    const std::string pkg = m_dir.Path() + "/show.dat";
    {
        TPackageWriter w(pkg);
        // The project entry stored inside the package maps "big.jpg" to the packed "small.jpg".
        w.AddData("Project.vix", "[FileMap]\r\n;\"C:\\orig\\big.jpg\"=\"C:\\conv\\small.jpg\"\r\n",
                  TPackMethod::Stored);
        w.AddData("C:\\conv\\small.jpg", "small", TPackMethod::Deflated);
        w.AddData("C:\\other\\s.bin", "scrambled bytes", TPackMethod::Scrambled);
        w.Finish(TPackageForm::Separate);
    }
    auto unpack = MakeOwn<TVixUnpack>(pkg);
    ASSERT_TRUE(unpack->IsOpen());
    auto source = MakeRef<TPackedFileSource>(std::move(unpack));
    TIniFile project;
    {
        TFileAccessor a(source.get());
        // Entry names are matched case-insensitively: "project.VIX" finds "Project.vix".
        OwnPtr<TStream> s = a.OpenStream(u"project.VIX");
        ASSERT_TRUE(s);
        ASSERT_TRUE(project.LoadFromStream(*s));
    }
    // The file map is set only after the project text is read back from the package.
    source->SetFileMap(project.FindSection(u"FileMap"));
    auto a = MakeOwn<TFileAccessor>(source.get());
    a->SetBaseFolder(m_dir.Path());
    OwnPtr<TFileAccessor> clone = a->Clone();
    a.reset();  // the clone keeps the package open
    source.reset();
    EXPECT_EQ(Open(*clone, u"c:\\ORIG\\big.jpg"), "small");
    EXPECT_EQ(Open(*clone, u"C:\\other\\s.bin"), "scrambled bytes");
    EXPECT_EQ(Open(*clone, u"final.txt"), "<none>");  // packages never read the disk
    // The base folder is reported with a trailing slash added.
    EXPECT_EQ(clone->BaseFolder(), m_dir.Path() + "/");
    // Media beside the show are found through the base folder.
    OwnPtr<TStream> beside = clone->OpenDiskFile(u"E:\\music\\final.txt");
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->ReadAll(), "final");
}

// A bitmap file header for width x height at 24 bits with no pixel data after it.
std::string BmpHeaderOnly(uint32_t width, uint32_t height) {
    // 54 bytes: a 14-byte file header and a 40-byte info header. Fields are little-endian: file
    // size and pixel offset 54, header size 40, width, height, 1 plane and 24 bits per pixel.
    std::string f(54, '\0');
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f[at + size_t(i)] = char(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    put(2, 54, 4), put(10, 54, 4), put(14, 40, 4), put(18, width, 4), put(22, height, 4);
    put(26, 1, 2), put(28, 24, 2);
    return f;
}

// Three bad entries: a 100x100 header with no pixels, a width of 70000, and plain text. Each must
// still open as a placeholder and log exactly one line naming the entry and the reason.
TEST_F(FileAccessorTest, BadPicturesInAPackageLeaveTheEntryAndTheReasonInTheLog) {
    const std::string pkg = m_dir.Path() + "/pictures.dat";
    {
        TPackageWriter w(pkg);
        w.AddData("Project.vix", "[Main]\r\n", TPackMethod::Stored);
        w.AddData("C:\\pics\\cut.bmp", BmpHeaderOnly(100, 100), TPackMethod::Deflated);
        w.AddData("C:\\pics\\wide.bmp", BmpHeaderOnly(70000, 2), TPackMethod::Stored);
        w.AddData("C:\\pics\\text.jpg", "not a picture at all", TPackMethod::Scrambled);
        w.Finish(TPackageForm::Separate);
    }
    auto unpack = MakeOwn<TVixUnpack>(pkg);
    ASSERT_TRUE(unpack->IsOpen());
    auto source = MakeRef<TPackedFileSource>(std::move(unpack));
    TFileAccessor a(source.get());

    // A raw pointer is kept before ownership moves to the global log, so the contents can be read
    // while it is installed.
    auto log = MakeOwn<TMemLog>(false, "");
    TMemLog* lines = log.get();
    SetGlobalLog(std::move(log));
    const struct {
        const char16_t* entry;
        const char* line;
    } cases[] = {
        {u"C:\\pics\\cut.bmp", "Picture \"C:\\pics\\cut.bmp\" not decoded: truncated data"},
        {u"C:\\pics\\wide.bmp", "Picture \"C:\\pics\\wide.bmp\" not decoded: size over the limit"},
        {u"C:\\pics\\text.jpg", "Picture \"C:\\pics\\text.jpg\" not decoded: unknown format"},
    };
    for (const auto& c : cases) {
        // The viewer still gets a picture: the placeholder.
        EXPECT_TRUE(a.OpenImage(c.entry)) << c.line;
    }
    // The text is copied before SetGlobalLog(nullptr), which may destroy the log that lines points
    // to.
    const std::string text = lines->Contents();
    SetGlobalLog(nullptr);
    for (const auto& c : cases) {
        const size_t at = text.find(c.line);
        EXPECT_NE(at, std::string::npos) << c.line << "\n" << text;
        // Searching again from at + 1 catches a duplicate line.
        EXPECT_EQ(text.find(c.line, at + 1), std::string::npos) << "logged twice: " << c.line;
    }
}

// The transform replaces only final.txt, and the fallback answers names that fail to open. A clone
// carries neither of them.
TEST_F(FileAccessorTest, TransformAndFallbackAreTheAccessorsOwn) {
    auto source = DiskSource("");
    TFileAccessor a(source.get());
    a.SetStreamTransform([](std::u16string_view name, OwnPtr<TStream>& s) {
        if (name == u"final.txt") s = MakeOwn<TStringStream>("changed");
    });
    a.SetFallbackOpener([](std::u16string_view) { return MakeOwn<TStringStream>("fallback"); });
    EXPECT_EQ(Open(a, u"final.txt"), "changed");
    EXPECT_EQ(Open(a, u"other.txt"), "other");
    EXPECT_EQ(Open(a, u"missing"), "fallback");
    OwnPtr<TFileAccessor> clone = a.Clone();
    EXPECT_EQ(Open(*clone, u"final.txt"), "final");
    EXPECT_EQ(Open(*clone, u"missing"), "<none>");
}

// Thread 1 enters the decoder and is held there. Thread 2 asks for the same picture with different
// case. Once both hold the handle, the decoder is released. One decode, one shared store and one
// extra live handle are expected.
TEST_F(FileAccessorTest, TwoThreadsDecodeOnePictureOnce) {
    TCountingDecoder& d = Decoder();
    auto source = DiskSource("");
    TFileAccessor a(source.get()), b(source.get());
    const int before = d.decodes.load();
    const int liveBefore = LiveImageHandles();
    {
        // Set under the lock so the decoder sees holding before thread 1 starts.
        std::lock_guard g(d.lock);
        d.holding = true;
        d.entered = false;
    }
    OwnPtr<TPackageImage> first, second;
    std::thread t1([&] { first = a.OpenImage(u"pics/a.cnt"); });
    {
        std::unique_lock g(d.lock);
        d.cv.wait(g, [&] { return d.entered; });
    }
    std::thread t2([&] { second = b.OpenImage(u"PICS/A.CNT"); });
    // The second request holds its reference before it waits for the picture's lock.
    while (ImageHandleUsers(source->SourceNumber(), u"pics/a.cnt") < 2) std::this_thread::yield();
    {
        std::lock_guard g(d.lock);
        d.holding = false;
    }
    d.cv.notify_all();
    t1.join();
    t2.join();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(d.decodes.load() - before, 1);
    EXPECT_EQ(first->Store(), second->Store());
    EXPECT_EQ(LiveImageHandles(), liveBefore + 1);
    // A clone keeps the handle alive after both originals are dropped. Only releasing the last
    // holder frees it.
    OwnPtr<TPackageImage> third = first->Clone();
    first.reset();
    second.reset();
    EXPECT_EQ(LiveImageHandles(), liveBefore + 1);
    third.reset();
    EXPECT_EQ(LiveImageHandles(), liveBefore);
    // Released: asked again, it is decoded again.
    EXPECT_TRUE(a.OpenImage(u"pics/a.cnt"));
    EXPECT_EQ(d.decodes.load() - before, 2);
}

// The cache is kept per source: the same name through two sources is decoded twice into different
// stores.
TEST_F(FileAccessorTest, PicturesAreCachedPerSource) {
    TCountingDecoder& d = Decoder();
    auto s1 = DiskSource(""), s2 = DiskSource("");
    TFileAccessor a(s1.get()), b(s2.get());
    const int before = d.decodes.load();
    auto i1 = a.OpenImage(u"pics/a.cnt");
    auto i2 = b.OpenImage(u"pics/a.cnt");
    ASSERT_TRUE(i1 && i2);
    EXPECT_NE(i1->Store(), i2->Store());
    EXPECT_EQ(d.decodes.load() - before, 2);
}

// A missing file paints "Image not Found:", the file name, "Path:" and its folder. A failed decode
// paints "Image load Error:" with text colour 0x00FFFF on background 0xFF0000.
TEST_F(FileAccessorTest, PlaceholdersTellWhyAPictureIsMissing) {
    std::vector<TPlaceholderText> painted;
    TAccessorServices services;
    services.placeholder = [&](const TPlaceholderText& t) {
        painted.push_back(t);
        return ImageFromBitmap(MakeOwn<TDirectBitmap>(8, 2, FormatA8R8G8B8()), u"placeholder");
    };
    auto source = DiskSource("");
    TFileAccessor a(source.get(), services);
    auto missing = a.OpenImage(u"C:\\pics\\gone.cnt");
    auto broken = a.OpenImage(u"pics/broken.cnt");
    ASSERT_TRUE(missing && broken);
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_EQ(painted[0].lines, (std::vector<std::u16string>{u"Image not Found:", u"gone.cnt",
                                                              u"Path:", u"C:\\pics\\"}));
    EXPECT_EQ(painted[1].lines[0], u"Image load Error:");
    EXPECT_EQ(painted[1].textColor, 0x00FFFFu);
    EXPECT_EQ(painted[1].backColor, 0xFF0000u);
    // Without a painter the placeholder is the blue background; clones keep the painter.
    EXPECT_TRUE(a.Clone()->OpenImage(u"third/gone.cnt"));
    EXPECT_EQ(painted.size(), 3u);
    TFileAccessor plain(source.get());
    auto blank = plain.OpenImage(u"another/gone.cnt");
    ASSERT_TRUE(blank);
    TBitmap* bmp = blank->GetBitmap();
    uint32_t px = 0;
    // Reads a single pixel of the placeholder bitmap.
    bmp->GetPixels32(&px, 1, 0, 1, 0, 0);
    EXPECT_EQ(px & 0xFFFFFF, 0x0000FFu);  // blue in memory order B, G, R
}

// A provider registered for the source is asked before any file lookup, and returns null for names
// not starting with "Text: ". After its handle is reset it is not called again. Both the handle
// and the first image are dropped before asking again, and the answer is then a placeholder.
TEST_F(FileAccessorTest, ProvidersAnswerBeforeFilesAndCanBeRemoved) {
    auto source = DiskSource("");
    TFileAccessor a(source.get());
    int calls = 0;
    auto handle = RegisterImageProvider(source.get(), [&](TFileSource&, const std::u16string& n) {
        ++calls;
        if (!n.starts_with(u"Text: ")) return OwnPtr<TImage>();
        return ImageFromBitmap(MakeOwn<TDirectBitmap>(3, 3, FormatA8R8G8B8()), n);
    });
    auto text = a.OpenImage(u"Text: hello");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetBitmap()->Width(), 3);
    EXPECT_EQ(calls, 1);
    handle.reset();
    text.reset();
    auto again = a.OpenImage(u"Text: hello");  // no provider: a placeholder
    ASSERT_TRUE(again);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(again->GetBitmap()->Width(), 3);
}

TEST_F(FileAccessorTest, RotationStateTurnsNamedPictures) {
    auto source = DiskSource(
        "[RotationState]\r\n"
        ";\"pics/a.cnt\"=6\r\n"
        ";\"pics/broken.cnt\"=2\r\n");
    // The test expects the value 6 to read back for a.cnt, but 0 for the value 2 given to
    // broken.cnt.
    EXPECT_EQ(source->Orientation(u"PICS/A.CNT"), 6);
    EXPECT_EQ(source->Orientation(u"pics/broken.cnt"), 0);
    TFileAccessor a(source.get());
    auto img = a.OpenImage(u"PICS/A.CNT");
    ASSERT_TRUE(img);
    // Orientation 6 swaps the sides: the 4x2 picture is reported 2 wide and 4 high.
    EXPECT_EQ(img->Params().width, 2);
    EXPECT_EQ(img->Params().height, 4);
    EXPECT_EQ(img->GetBitmap()->Width(), 2);
}

TEST_F(FileAccessorTest, RealFilesOpenByPathRegularFilesOnly) {
    ASSERT_EQ(::mkfifo((m_dir.Path() + "/fifo").c_str(), 0600), 0);
    // The new accessor copies the process accessor's base folder when created. Clearing that
    // folder afterwards leaves the copy unchanged.
    ProcessFileAccessor().SetBaseFolder(m_dir.Path());
    OwnPtr<TFileAccessor> a = CreateRealFileAccessor();
    ProcessFileAccessor().SetBaseFolder("");
    EXPECT_EQ(a->BaseFolder(), m_dir.Path() + "/");
    EXPECT_EQ(Open(*a, FromUtf8(m_dir.Path() + "/final.txt")), "final");
    // Absolute paths open directly, but a FIFO or a directory gives no stream.
    EXPECT_EQ(Open(*a, FromUtf8(m_dir.Path() + "/fifo")), "<none>");
    EXPECT_EQ(Open(*a, FromUtf8(m_dir.Path())), "<none>");
}

}  // namespace
}  // namespace vix
