// The descrambling layer of entries packed with method 2: the bytes are XORed with a repeating
// key. This is obfuscation of the stored bytes, not protection of any kind.
#pragma once

#include <string>

#include "base/stream.h"

namespace vix {

// Not thread-safe. The key index follows the inner position, so any read pattern gives the same
// bytes as one read from the start.
class TCryptStream : public TStream {
public:
    // inner must be given and key must not be empty (programming errors otherwise). The first
    // form takes the inner stream over, the second borrows one that outlives this stream.
    TCryptStream(OwnPtr<TStream> inner, std::string key);
    TCryptStream(TStream& inner, std::string key);

    int64_t Position() override { return m_inner->Position(); }
    void SetPosition(int64_t pos) override { m_inner->SetPosition(pos); }
    int64_t Size() override { return m_inner->Size(); }
    void SetSize(int64_t size) override { m_inner->SetSize(size); }
    void Clear() override { m_inner->Clear(); }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;

    // XORs data in place as the bytes at offset `position` of a scrambled entry.
    static void Scramble(void* data, size_t count, int64_t position, const std::string& key);

private:
    // One of borrowed and owned is set.
    TCryptStream(TStream* borrowed, OwnPtr<TStream> owned, std::string key);

    TStream* m_inner;
    OwnPtr<TStream> m_owned;  // set when the inner stream is ours
    std::string m_key;
};

}  // namespace vix
