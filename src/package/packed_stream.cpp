/*
 * Turns a package entry's packing method into a stream. Each entry is first bounded by a
 * TPartialStream window over the package file, then inflated into memory, wrapped in a
 * TCryptStream, or returned as the window. Also supplies the scramble key, where a set environment
 * variable takes precedence over the built-in one.
 */
#include "package/packed_stream.h"

#include <cstdlib>

#include "package/crypt_stream.h"
#include "package/inflate_stream.h"
#include "package/partial_stream.h"

namespace vix {

const char kDefaultScrambleKey[] = "7C1E94A0D35B28F6E04A9D17B6C3852F";
const char kScrambleKeyVariable[] = "VIXPLAY_SCRAMBLE_KEY";

std::string ScrambleKey() {
    const char* v = std::getenv(kScrambleKeyVariable);
    if (v && *v) return v;
    return kDefaultScrambleKey;
}

namespace {
OwnPtr<TStream> PackedOverWindow(OwnPtr<TPartialStream> window, int32_t method,
                                 const std::string& key) {
    switch (TPackMethod(method)) {
        case TPackMethod::Deflated: {
            // Inflation starts from the window's first byte, whatever was read from it before.
            window->SetPosition(0);
            auto memory = InflateToMemory(*window, kMaxInflatedEntry);
            return OwnPtr<TStream>(memory.release());
        }
        case TPackMethod::Scrambled:
            return MakeOwn<TCryptStream>(std::move(window), key);
        default:
            // Method numbers other than 1 and 2 give the raw window, like stored entries.
            return window;
    }
}
}  // namespace

OwnPtr<TStream> OpenPackedStream(OwnPtr<TStream> handle, int32_t method, const std::string& key,
                                 int64_t length, int64_t offset) {
    if (!handle) return nullptr;
    // The window takes the handle over (and frees it if it refuses the bounds).
    return PackedOverWindow(MakeOwn<TPartialStream>(std::move(handle), length, offset), method,
                            key);
}

OwnPtr<TStream> OpenPackedStream(TStream& handle, int32_t method, const std::string& key,
                                 int64_t length, int64_t offset) {
    return PackedOverWindow(MakeOwn<TPartialStream>(handle, length, offset), method, key);
}

std::string PackMethodName(int32_t method) {
    switch (method) {
        case 0:
            return "stored";
        case 1:
            return "deflate";
        case 2:
            return "scramble";
        default:
            // An unknown method prints as its number; for example, 7 gives "7".
            return std::to_string(method);
    }
}

}  // namespace vix
