// Drives TCupsPrinter for the print server test:
//   print_probe list                 the destinations, one a line ("*" marks the default)
//   print_probe print DEST FRAME.ppm prints a 1920x1080 frame on DEST and writes that frame as a
//                                    binary PPM for the comparison
// Exit 0 on success, 1 with the reason on stderr.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "imaging/bitmap.h"
#include "shell/cups/cups_printer.h"

namespace {

// Builds a fixed test image with bytes B, G, R, A per pixel: blue ramps with x and y, green with
// y, and red alternates 230 with an x / 8 ramp on a 40-pixel checker, all opaque; the uint8_t
// casts wrap, so x = 100, y = 0 gives blue 700 mod 256 = 188.
vix::OwnPtr<vix::TSysBitmap> TestFrame(int w, int h) {
    vix::OwnPtr<vix::TSysBitmap> b = vix::NewSysBitmap(w, h, vix::FormatA8R8G8B8());
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b->RowAddress(y);
        for (int x = 0; x < w; ++x, p += 4) {
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(y * 3);
            p[2] = uint8_t((x / 40 + y / 40) % 2 ? 230 : x / 8);
            p[3] = 255;
        }
    }
    return b;
}

// Writes binary P6: a header with the width, the height and maxval 255, then three bytes per pixel
// in R, G, B order, taken from bytes 2, 1 and 0 of each 4-byte pixel, with alpha dropped.
bool WritePpm(const vix::TSysBitmap& b, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << b.Width() << ' ' << b.Height() << "\n255\n";
    std::string row(size_t(b.Width()) * 3, '\0');
    for (int y = 0; y < b.Height(); ++y) {
        const uint8_t* p = b.RowAddress(y);
        for (int x = 0; x < b.Width(); ++x, p += 4) {
            row[size_t(x) * 3] = char(p[2]);
            row[size_t(x) * 3 + 1] = char(p[1]);
            row[size_t(x) * 3 + 2] = char(p[0]);
        }
        out.write(row.data(), std::streamsize(row.size()));
    }
    // Only the stream state is checked, so a file that failed to open also yields false here.
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    // Exit status is 0 on success, 1 on failure with the reason on stderr, and 2 on bad usage.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "list" && argc == 2) {
        std::string error;
        // The names are printed even when an error also came back, but the error still makes the
        // exit status 1.
        for (const vix::TCupsDestination& d : vix::CupsDestinations(error))
            std::cout << (d.isDefault ? "* " : "  ") << d.name << '\n';
        if (!error.empty()) {
            std::cerr << "print_probe: " << error << '\n';
            return 1;
        }
        return 0;
    }
    if (command == "print" && argc == 4) {
        vix::OwnPtr<vix::TSysBitmap> frame = TestFrame(1920, 1080);
        // The PPM is written before printing, so the comparison frame exists even if the print
        // then fails.
        if (!WritePpm(*frame, argv[3])) {
            std::cerr << "print_probe: cannot write " << argv[3] << '\n';
            return 1;
        }
        vix::TCupsPrinter printer(argv[2]);
        std::string error;
        if (!vix::PrintPicture(*frame, printer, error)) {
            std::cerr << "print_probe: " << error << '\n';
            return 1;
        }
        // The job id is printed so the print server test can look up the job.
        std::cout << "job " << printer.JobId() << '\n';
        return 0;
    }
    std::cerr << "usage: print_probe list | print DEST FRAME.ppm\n";
    return 2;
}
