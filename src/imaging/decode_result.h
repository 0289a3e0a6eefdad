// What a decoder gives back: the picture, or a short reason why there is none. Reasons are static
// texts (no allocation on the failure path) so that the caller can log them with the entry name.
#pragma once

#include <cstddef>
#include <utility>

namespace vix {

// The reasons the decoders give. kNotThisFormat means the bytes belong to another format: the
// next decoder may try, and it is not worth a log line on its own.
inline constexpr const char* kNotThisFormat = "not this format";
inline constexpr const char* kBadHeader = "bad header";
inline constexpr const char* kSizeOverLimit = "size over the limit";
inline constexpr const char* kTruncatedData = "truncated data";
inline constexpr const char* kDamagedData = "damaged data";
inline constexpr const char* kUnsupportedBitDepth = "unsupported bit depth";
inline constexpr const char* kUnsupportedCompression = "unsupported compression";
inline constexpr const char* kUnsupportedBitFields = "unsupported bit fields";
inline constexpr const char* kOutOfMemory = "out of memory";
inline constexpr const char* kReadFailed = "read failed";

template <class T>
class [[nodiscard]] TDecodeResult {
public:
    // A decoded picture (a null one reads as "no reason given"). T is an OwnPtr or a RefPtr.
    TDecodeResult(T value) : m_value(std::move(value)) {}  // NOLINT: implicit on purpose
    static TDecodeResult Fail(const char* reason) { return TDecodeResult(reason); }

    explicit operator bool() const { return m_value != nullptr; }
    T& Value() { return m_value; }
    const T& Value() const { return m_value; }
    auto operator->() const { return m_value.get(); }
    T Take() { return std::move(m_value); }
    // Null when there is a picture.
    const char* Reason() const {
        if (m_value != nullptr) return nullptr;
        return m_reason ? m_reason : "no reason given";
    }

private:
    explicit TDecodeResult(const char* reason) : m_value(), m_reason(reason) {}
    T m_value;
    const char* m_reason = nullptr;
};

}  // namespace vix
