// A one-page PDF holding one picture: what printing hands to the print system, and what printing
// to a file writes.
#pragma once

#include <string>

#include "imaging/bitmap.h"

namespace vix {

// A sheet in PostScript points (1/72 inch), portrait: width <= height.
struct TPaperSize {
    double width = 0;
    double height = 0;
};
TPaperSize PaperA4();      // 595.276 x 841.89
TPaperSize PaperLetter();  // 612 x 792

// The system's default paper: letter when the first word of the papersize file is "letter"
// (any case), A4 otherwise (also without the file). `file` is a parameter for tests.
TPaperSize DefaultPaper(const std::string& file = "/etc/papersize");

// Where a picture lands on a page: its proportions kept, as large as the page allows, centred.
struct TFitRect {
    double x = 0, y = 0, width = 0, height = 0;
};
TFitRect FitPicture(int pictureWidth, int pictureHeight, double pageWidth, double pageHeight);

// The page is landscape when the picture is wider than high, portrait otherwise.
TPaperSize OrientedFor(TPaperSize paper, int pictureWidth, int pictureHeight);

// The picture as an 8-bit RGB image (Flate compressed, alpha dropped) fitted and centred on one
// page of the paper turned to suit it. `title` goes into the document information.
std::string EncodePdfPage(const TBitmap& bitmap, TPaperSize paper,
                          const std::string& title = "Slideshow");

// EncodePdfPage written under a temporary name in the target folder and renamed over path.
// Throws EFileError (with errno and path) on failure.
void WritePdfPage(const TBitmap& bitmap, const std::string& path, TPaperSize paper,
                  const std::string& title = "Slideshow");

}  // namespace vix
