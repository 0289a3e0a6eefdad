// Composite sounds: a description text that places several sound files on one time line, each
// with an offset into its file, a length and volume envelopes, and the converter that mixes them
// into one stream in the mixing format. This is the only reader and writer of that text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/converter.h"
#include "audio/envelope.h"
#include "base/stream.h"

namespace vix {

// Envelope keys, one list per envelope.
using TEnvelopeKeys = std::vector<TVolumeItem>;

struct TCompositeItem {
    std::u16string fileName;
    int32_t timeLine = 0;   // ms on the composite's time line
    int32_t beginTime = 0;  // ms into the file
    int32_t duration = 0;   // ms; 0 = until the file ends
    std::vector<TEnvelopeKeys> envelopes;

    TEnvelopeKeys& AddEnvelope() { return envelopes.emplace_back(); }
    // "position:volume" pairs (samples at 44100 Hz from the file start : 1/65536) as one more
    // envelope, its times relative to `startTime`; nothing when the text holds no pair.
    void AddVolumeParams(std::u16string_view text, int32_t startTime);
};

class TCompositeParams {
public:
    // The marker in front of every description.
    static constexpr std::u16string_view kMarker = u"9213AB40-17BB-458F-9C4C-1806F44BEB65";
    static bool IsDescription(std::u16string_view name);

    int32_t duration = 0;
    std::vector<TEnvelopeKeys> mainVolume;
    std::vector<TCompositeItem> items;

    TCompositeItem& AddItem(std::u16string name, int32_t timeLine);
    // Valid: a duration above 0 and at least one item.
    bool Valid() const { return duration > 0 && !items.empty(); }

    // The marked one-line description.
    std::u16string Description() const;
    // Reads a description (or several joined back to back); false when it is not a valid one.
    bool Parse(std::u16string_view text);
};

// Opens an item's stream by name; none when it cannot.
using TItemOpener = std::function<OwnPtr<TStream>(std::u16string_view name)>;
// Gives an item's stream back (none: it is freed).
using TItemCloser = std::function<void(OwnPtr<TStream> stream)>;

class TCompositeConverter : public TWavConverter {
public:
    static constexpr int64_t kBlockBytes = 10000;  // 2500 frames

    TCompositeConverter(TCompositeParams params, TItemOpener opener, TItemCloser closer = {});
    ~TCompositeConverter() override;

    void Seek(double ms) override;
    bool Convert(TLocalBuffer& inBuf) override;
    bool ReadInput() override { return true; }
    bool Init(const TMediaInfo& info) override;

    // Media info of a valid description: the composite kind, its duration, the mixing format.
    static TMediaInfo InfoOf(const TCompositeParams& params);

private:
    struct TItem;
    enum class TList : uint8_t { kPending, kActive, kPlaying, kDone };

    bool Open(TItem& item);
    void Close(TItem& item);
    int64_t EndOf(const TItem& item) const;
    void MixBlock();

    TCompositeParams m_params;
    TItemOpener m_opener;
    TItemCloser m_closer;
    std::vector<OwnPtr<TItem>> m_items;  // sorted by time line
    OwnPtr<TVolumeParamsList> m_main;
    int64_t m_blockStart = 0;
    bool m_sought = false;
    std::vector<int32_t> m_acc;
    std::vector<int16_t> m_block;
};

}  // namespace vix
