/*
 * Wraps an inner stream, either borrowed or owned, and XORs every byte read or written with a
 * repeating key. The key index comes from the inner stream's byte position modulo the key length.
 * Because of this, reading or writing at any offset gives the same bytes as processing the stream
 * from offset 0. Position, size and seeking go straight to the inner stream.
 */
#include "package/crypt_stream.h"

#include <algorithm>
#include <vector>

namespace vix {

TCryptStream::TCryptStream(OwnPtr<TStream> inner, std::string key)
    : TCryptStream(nullptr, std::move(inner), std::move(key)) {}

TCryptStream::TCryptStream(TStream& inner, std::string key)
    : TCryptStream(&inner, nullptr, std::move(key)) {}

TCryptStream::TCryptStream(TStream* borrowed, OwnPtr<TStream> owned, std::string key)
    : m_inner(owned ? owned.get() : borrowed), m_owned(std::move(owned)), m_key(std::move(key)) {
    VIX_ASSERT(m_inner != nullptr, "TCryptStream: no inner stream");
    VIX_ASSERT(!m_key.empty(), "TCryptStream: empty key");
}

void TCryptStream::Scramble(void* data, size_t count, int64_t position, const std::string& key) {
    auto* p = static_cast<uint8_t*>(data);
    const size_t k = key.size();
    // With a 5-byte key, position 12 starts at key[2]; the index then wraps to 0 after key[4].
    size_t idx = size_t(uint64_t(position) % k);
    for (size_t i = 0; i < count; ++i) {
        p[i] ^= uint8_t(key[idx]);
        if (++idx == k) idx = 0;
    }
}

int32_t TCryptStream::Read(void* buffer, int32_t count) {
    // Taken before the read, because the read moves the inner position.
    int64_t start = m_inner->Position();
    int32_t got = m_inner->Read(buffer, count);
    if (got > 0) Scramble(buffer, size_t(got), start, m_key);
    return got;
}

int32_t TCryptStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    int64_t start = m_inner->Position();
    const auto* in = static_cast<const uint8_t*>(buffer);
    // Scrambled in a copy, so the caller's buffer is left unchanged.
    std::vector<uint8_t> copy(in, in + count);
    Scramble(copy.data(), copy.size(), start, m_key);
    return m_inner->Write(copy.data(), count);
}

}  // namespace vix
