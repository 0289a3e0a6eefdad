// vix-fuzz-libs: vix_show vix_package vix_base
// EXIF blocks as pictures carry them: the bytes are a picture's start, read directly and
// through a stream (the cache stream the player reads pictures through).
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/stream.h"
#include "show/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vix;
    TExif direct;
    direct.Read(data, size);
    TStringStream stream(std::string(reinterpret_cast<const char*>(data), size));
    TExif streamed;
    streamed.Read(stream);
    // Both ways see the same bytes (up to the reader's look-ahead), so they must agree.
    if (size < 60000 && (direct.userComment != streamed.userComment || direct.dateTime != streamed.dateTime))
        __builtin_trap();
    return 0;
}
