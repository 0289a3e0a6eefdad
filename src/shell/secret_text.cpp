/*
 * Edits a fixed byte buffer inside the object, in place. Insert shifts the tail right with memmove
 * before copying the new bytes in. Erase shifts the tail left and zeroes the bytes it freed.
 * Equals makes a temporary UTF-8 copy and zeroes it before returning.
 */
#include "shell/secret_text.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/strings.h"

namespace vix {

bool TSecretText::Insert(size_t at, std::string_view utf8) {
    // The test is written as remaining room rather than m_size + size, so it cannot wrap.
    if (utf8.size() > kCapacity - m_size) return false;
    at = std::min(at, m_size);
    std::memmove(m_bytes.data() + at + utf8.size(), m_bytes.data() + at, m_size - at);
    std::memcpy(m_bytes.data() + at, utf8.data(), utf8.size());
    m_size += utf8.size();
    return true;
}

void TSecretText::Erase(size_t from, size_t to) {
    to = std::min(to, m_size);
    // Clamping `from` to `to` makes a reversed range remove nothing. For example, from 2 and to 5
    // on 8 bytes moves 3 bytes down to position 2 and leaves a size of 5.
    from = std::min(from, to);
    std::memmove(m_bytes.data() + from, m_bytes.data() + to, m_size - to);
    // After the shift, the bytes from the new size to the end still hold removed text, so they are
    // zeroed.
    m_size -= to - from;
    ::explicit_bzero(m_bytes.data() + m_size, kCapacity - m_size);
}

void TSecretText::Wipe() {
    ::explicit_bzero(m_bytes.data(), kCapacity);
    m_size = 0;
}

bool TSecretText::Equals(std::u16string_view expected) const {
    std::string want = ToUtf8(expected);
    const bool same = want == View();
    ::explicit_bzero(want.data(), want.size());
    return same;
}

}  // namespace vix
