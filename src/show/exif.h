// The EXIF facts of a JPEG picture that slide texts can show: our own small reader of the APP1
// block's first image directory and its EXIF sub-directory.
//
// Hostile input: every offset and count is checked to lie inside the APP1 block before it is
// read; only those two directories are visited, so nothing loops. Threads: one reader per
// thread; it reads only the start of the stream (through a TCacheStream).
#pragma once

#include <cstdint>
#include <string>

#include "base/stream.h"

namespace vix {

// Tags the reader keeps.
enum : uint16_t {
    kExifImageDescription = 270,
    kExifMake = 271,
    kExifModel = 272,
    kExifOrientation = 274,
    kExifXResolution = 282,
    kExifYResolution = 283,
    kExifSoftware = 305,
    kExifDateTime = 306,
    kExifArtist = 315,
    kExifCopyright = 0x8298,
    kExifSubDirectory = 0x8769,
    kExifUserComment = 0x9286,
};

class TExif {
public:
    // Texts: 8-bit values are UTF-8 when they are valid UTF-8, else Windows-1252; cut at the
    // first NUL. The user comment loses its 8-byte character-set prefix; a "UNICODE" comment is
    // UTF-16 in the block's byte order (a byte-order mark overrides it).
    std::u16string description, make, model, software, dateTime, artist, copyright, userComment;
    int32_t orientation = 0;  // 0: none
    double xResolution = 0, yResolution = 0;

    // False when the stream is no JPEG or has no readable EXIF block; what could be read before
    // damage stays. Read errors of the stream count as the end of the data.
    bool Read(TStream& stream);
    // The same over bytes from a picture's start.
    bool Read(const uint8_t* data, size_t size);
};

}  // namespace vix
