#include "shell/cups/cups_printer.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

namespace vix {
namespace {

TEST(CupsPrinter, PrintableAreaIsMediaLessMarginsInPortraitPoints) {
    struct Case {
        int width, length, left, right, bottom, top;
        double wantWidth, wantHeight;
    } cases[] = {
        {21000, 29700, 0, 0, 0, 0, 595.276, 841.890},          // A4, borderless
        {21590, 27940, 635, 635, 1270, 1270, 576.0, 720.0},    // letter less 1/4" and 1/2"
        {29700, 21000, 0, 0, 0, 0, 595.276, 841.890},          // given landscape: turned
        {0, 29700, 0, 0, 0, 0, 595.276, 841.890},              // no width: A4
        {21000, 29700, 10500, 10500, 0, 0, 595.276, 841.890},  // margins leave nothing: A4
        {10000, 15000, -5, 0, 0, 0, 283.465, 425.197},         // negative margin counts as none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.length));
        const TPaperSize paper = PrintableArea(c.width, c.length, c.left, c.right, c.bottom, c.top);
        EXPECT_NEAR(paper.width, c.wantWidth, 0.01);
        EXPECT_NEAR(paper.height, c.wantHeight, 0.01);
    }
}

// A print server that is not there: no printers and a reason; a print fails with its reason
// and nothing claims success.
class CupsWithoutServer : public ::testing::Test {
protected:
    void SetUp() override { cupsSetServer("/nonexistent/vixplay-test/cupsd.sock"); }
    void TearDown() override { cupsSetServer(nullptr); }
};

TEST_F(CupsWithoutServer, ListsNothingAndSaysWhy) {
    std::string error;
    EXPECT_TRUE(CupsDestinations(error).empty());
    EXPECT_FALSE(error.empty());
}

TEST_F(CupsWithoutServer, PrintFailsWithTheReason) {
    OwnPtr<TSysBitmap> picture = NewSysBitmap(40, 30, FormatA8R8G8B8());
    TCupsPrinter printer("nowhere");
    std::string error;
    EXPECT_FALSE(PrintPicture(*picture, printer, error));
    EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
    EXPECT_EQ(printer.JobId(), 0);
}

}  // namespace
}  // namespace vix
