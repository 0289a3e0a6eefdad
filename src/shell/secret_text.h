// Typed text that must not outlive its use (a password): UTF-8 in a fixed buffer inside the
// object, so editing never leaves copies in freed memory, wiped when cleared or destroyed.
// Never copied or logged.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vix {

class TSecretText {
public:
    static constexpr size_t kCapacity = 512;  // bytes; typing beyond is ignored

    TSecretText() = default;
    TSecretText(const TSecretText&) = delete;
    TSecretText& operator=(const TSecretText&) = delete;
    ~TSecretText() { Wipe(); }

    // Inserts at byte position at (clamped to the end); false, and nothing changes, when the
    // text would not fit.
    bool Insert(size_t at, std::string_view utf8);
    bool Append(std::string_view utf8) { return Insert(m_size, utf8); }
    // Removes bytes [from, to) (clamped).
    void Erase(size_t from, size_t to);
    void Wipe();

    std::string_view View() const { return {m_bytes.data(), m_size}; }
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    // Exact, case-sensitive comparison with a value from the project text.
    bool Equals(std::u16string_view expected) const;

private:
    std::array<char, kCapacity> m_bytes{};
    size_t m_size = 0;
};

}  // namespace vix
