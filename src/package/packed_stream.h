// Turning the packing method of a package entry into a stream, and the scramble key shared by
// the reader and the package writer.
#pragma once

#include <cstdint>
#include <string>

#include "base/stream.h"

namespace vix {

// Packing methods of the "_pm" key. Any other value reads as stored.
enum class TPackMethod : int32_t { Stored = 0, Deflated = 1, Scrambled = 2 };

// Deflated entries are inflated whole into memory; more than this is refused. (The memory
// stream itself cannot hold more than TMemoryStream::kMaxCapacity.)
constexpr int64_t kMaxInflatedEntry = TMemoryStream::kMaxCapacity;

// The built-in scramble key: 32 hexadecimal digits. The scrambling only hides the bytes from a
// casual look; it protects nothing.
extern const char kDefaultScrambleKey[];
// Environment variable that replaces the key for reader and writer alike.
extern const char kScrambleKeyVariable[];
// The key in effect: the variable when set and not empty, else the built-in one.
std::string ScrambleKey();

// The single place where a packing method becomes a stream. handle is a read handle of the
// package file (null gives null), taken over: it is freed with the result, also when this
// raises; a borrowed handle must outlive the result. Method 1 is inflated into a memory stream
// (capped by kMaxInflatedEntry), method 2 becomes a TCryptStream over the window, any other
// method the window itself. Raises
// EStreamError "Insufficient Source Size" when the window does not lie inside the file, and
// EZDecompressionError for bad or truncated deflate data.
OwnPtr<TStream> OpenPackedStream(OwnPtr<TStream> handle, int32_t method, const std::string& key,
                                 int64_t length, int64_t offset);
OwnPtr<TStream> OpenPackedStream(TStream& handle, int32_t method, const std::string& key,
                                 int64_t length, int64_t offset);

// Text of a method for listings: "stored", "deflate", "scramble", or the number.
std::string PackMethodName(int32_t method);

}  // namespace vix
