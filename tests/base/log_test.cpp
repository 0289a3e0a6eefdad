#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

#include "base/clock.h"
#include "base/log.h"

#include "support/scratch.h"

using namespace vix;

TEST(Log, FreshFileHasOneBomAndCrlfLines) {
    test::TScratchDir dir;
    std::string path = dir.File("fresh.log");
    {
        TFileLog log(path, false);
        ASSERT_TRUE(log.IsOpen());
        log.Write("h\xC3\xA9llo");
        log.Write("n = ", int64_t(-5), "!");
    }
    EXPECT_EQ(ReadFileToString(path), "\xEF\xBB\xBFh\xC3\xA9llo\r\nn = -5!\r\n");
    {
        TFileLog log(path, true);  // appended: no second byte-order mark
        log.Write("more");
    }
    EXPECT_EQ(ReadFileToString(path), "\xEF\xBB\xBFh\xC3\xA9llo\r\nn = -5!\r\nmore\r\n");
    {
        TFileLog log(path, false);  // created anew
        log.Write("new");
    }
    EXPECT_EQ(ReadFileToString(path), "\xEF\xBB\xBFnew\r\n");
}

TEST(Log, UnwritableFileDropsLines) {
    TFileLog log("/nonexistent-dir/x.log", false);
    EXPECT_FALSE(log.IsOpen());
    log.Write("dropped");  // no crash, no exception
}

TEST(Log, MemoryLogSavesOnlyWhenItHasLines) {
    test::TScratchDir dir;
    std::string path = dir.File("mem.log");
    TCommonObject::Free(new TMemLog(true, path));
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    auto* log = new TMemLog(true, path);
    log->Write("kept");
    TCommonObject::Free(log);
    EXPECT_EQ(ReadFileToString(path), "\xEF\xBB\xBFkept\r\n");
}

TEST(Log, MemoryLogDropsOldestLinesPastItsCap) {
    TMemLog log(false, "", 1000);
    for (int i = 0; i < 200; ++i) log.Write("line ", int64_t(i), "");
    std::string c = log.Contents();
    EXPECT_LE(c.size(), 1000u);
    EXPECT_EQ(c.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_NE(c.find("line 199\r\n"), std::string::npos);
    EXPECT_EQ(c.find("line 0\r\n"), std::string::npos);
    EXPECT_EQ(c.substr(3).find("line "), 0u);  // cut at a line start
}

TEST(Log, ValueFormats) {
    TMemLog log(false, "");
    log.Write("a", 3.0, "b");
    log.Write("", 0.125, "");
    log.Write("x=", -1.5, "");
    log.Write("f: ", {1.0, 2.5, 0.25}, ".");
    log.Write("p: ", {int64_t(3), int64_t(-4)}, "");
    log.Write("ok ", true, "/");
    log.Write("ok ", false, "");
    EXPECT_EQ(log.Contents(),
              "\xEF\xBB\xBF" "a3b\r\n0.125\r\nx=-1.5\r\nf: 1, 2.5, 0.25.\r\np: 3, -4\r\nok True/\r\n"
              "ok False\r\n");
}

TEST(Log, DecorationAndBanners) {
    SetClockSource([] { return 1234u; });
    TMemLog log(false, "");
    log.prefix = u"P:";
    log.showThreadId = true;
    log.showTime = true;
    log.Write("msg");
    log.BeginProgram("/usr/bin/vixplay");
    log.EndProgram();
    SetClockSource(nullptr);
    EXPECT_TRUE(log.showThreadId && log.showTime);  // restored after the banners
    std::string c = log.Contents().substr(3);
    std::regex first("P:#[0-9A-F]{4,} \\[1234\\] msg\r\n[^]*");
    EXPECT_TRUE(std::regex_match(c, first)) << c;
    const std::string dt = "[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3}";
    std::regex banners(
        "P:#[^\r]*\r\n"
        "P:\r\nP:={64}\r\nP:Program : /usr/bin/vixplay\r\nP:started : " + dt + "\r\nP:={64}\r\n"
        "P:\r\nP:-{64}\r\nP:Program stoped : " + dt + " \\(work time : 1234 ms\\)\r\nP:-{64}\r\n");
    EXPECT_TRUE(std::regex_match(c, banners)) << c;
}

TEST(Log, DateTimeText) {
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(DateTimeText(0), "01.01.1970 00:00:00,000");
    EXPECT_EQ(DateTimeText(1767225599123), "31.12.2025 23:59:59,123");
}

TEST(Log, GlobalLogReplacement) {
    auto* mem = new TMemLog(false, "");
    SetGlobalLog(OwnPtr<TLog>(mem));
    LogWrite("to memory");
    EXPECT_EQ(mem->Contents(), "\xEF\xBB\xBFto memory\r\n");
    SetGlobalLog(nullptr);  // frees the memory log, installs a null one
    LogWrite("nowhere");
}
