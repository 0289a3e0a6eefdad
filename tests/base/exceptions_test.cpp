#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <string>

using namespace vix;

TEST(Exceptions, MessagesAndReports) {
    EXPECT_STREQ(EStreamReadError().what(), "Vantor Exception: \"EStreamReadError\"");
    EXPECT_STREQ(EConvertError::NotInteger("x1").what(), "\"x1\" is not a valid integer value");
    EXPECT_EQ(OSErrorMessage(0), "A call to an OS function failed");
    // The system's text loses its final point and line break.
    std::string m = OSErrorMessage(2);
    EXPECT_EQ(m.rfind("System Error.  Code: 2.\r\n", 0), 0u);
    EXPECT_NE(m.back(), '.');
    EXPECT_EQ(ExceptionReportText(EStreamError("bad"), 0x1234),
              "Exception EStreamError  in module vixplay at 00001234.\r\nbad.\r\n");
    EXPECT_EQ(ReportException(EAbort("quiet")), "");
    EXPECT_EQ(ExceptionReportText(Exception(std::string(2000, 'x'))).size(), 1024u);
}

TEST(Guid, TextRoundTripAndRejects) {
    std::string t = NewGuidText();
    ASSERT_EQ(t.size(), 38u);
    TGuid g;
    ASSERT_TRUE(GuidFromText(t, g));
    EXPECT_EQ(GuidToText(g), t);
    EXPECT_NE(NewGuidText(), t);
    ASSERT_TRUE(GuidFromText("{0123abcd-4567-89ab-cdef-0123456789AB}", g));
    EXPECT_EQ(GuidToText(g), "{0123ABCD-4567-89AB-CDEF-0123456789AB}");
    for (const char* bad : {"", "0123abcd-4567-89ab-cdef-0123456789AB",
                            "{0123abcd-4567-89ab-cdef-0123456789AG}",
                            "{0123abcd-4567-89ab+cdef-0123456789AB}",
                            "{0123abcd-4567-89ab-cdef-0123456789AB}x"})
        EXPECT_FALSE(GuidFromText(bad, g)) << bad;
    EXPECT_EQ(HexText(0xAB, 4), "00AB");
    EXPECT_EQ(HexText(0x12345, 2), "12345");
}
