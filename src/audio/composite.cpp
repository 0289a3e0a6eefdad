/*
 * Converts a composite sound (several files on one timeline, each with volume envelopes) to a text
 * description and back, and mixes it into one stream. Description writes INI text behind kMarker,
 * with each '/' doubled and each line break written as "/n". Parse undoes this for each
 * description and joins several descriptions back to back. TCompositeConverter makes one TItem per
 * item, sorted by start time, and each Convert mixes one block of kBlockBytes. Items go from
 * pending to active (opened up to 5000 ms before their start), then to playing, then to done; the
 * opener and closer supply and take back their streams.
 */
#include "audio/composite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "audio/media_probe.h"
#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"
#include "project/ini_file.h"

namespace vix {

namespace {

// Upper bound on envelope counts read from a description: the main count is clamped to it, and an
// item count outside 0..kMaxFadeCount ends item reading.
constexpr int32_t kMaxFadeCount = 1000000;

std::u16string Num(int64_t v) { return FromUtf8(std::to_string(v)); }

// Each envelope key gets its own section, e.g. name "3", envelope 0, key 2 gives "Vol_3_0_2",
// holding time under "0" and level under "1".
std::u16string KeySection(const std::u16string& name, size_t envelope, size_t key) {
    return u"Vol_" + name + u"_" + Num(int64_t(envelope)) + u"_" + Num(int64_t(key));
}

void WriteEnvelopes(TIniFile& ini, const std::u16string& name, const std::vector<TEnvelopeKeys>& envs) {
    ini.WriteInteger(name, u"FadeCount", int32_t(envs.size()));
    for (size_t j = 0; j < envs.size(); ++j) {
        for (size_t k = 0; k < envs[j].size(); ++k) {
            const std::u16string sec = KeySection(name, j, k);
            ini.WriteInteger(sec, u"0", envs[j][k].time);
            ini.WriteInteger(sec, u"1", envs[j][k].level);
        }
    }
}

// Keys of each envelope are read until a section is missing or its level is absent (default -1) or
// negative. An envelope is still added when it has no keys, so the result always has `count`
// entries.
std::vector<TEnvelopeKeys> ReadEnvelopes(TIniFile& ini, const std::u16string& name, int32_t count) {
    std::vector<TEnvelopeKeys> envs;
    for (int32_t j = 0; j < count; ++j) {
        TEnvelopeKeys& keys = envs.emplace_back();
        for (size_t k = 0;; ++k) {
            const std::u16string sec = KeySection(name, size_t(j), k);
            if (!ini.SectionExists(sec)) break;
            const int32_t level = ini.ReadInteger(sec, u"1", -1);
            if (level < 0) break;
            keys.push_back({ini.ReadInteger(sec, u"0", 0), level});
        }
    }
    return envs;
}

// One description without its marker.
bool ParseOne(std::u16string_view flat, TCompositeParams& out) {
    std::u16string text;
    for (size_t i = 0; i < flat.size(); ++i) {
        if (flat[i] != u'/') {
            text += flat[i];
            continue;
        }
        if (i + 1 >= flat.size()) return false;
        if (flat[i + 1] == u'/')
            text += u'/';
        else if (flat[i + 1] == u'n')
            text += u"\r\n";
        else
            return false;
        ++i;
    }
    TIniFile ini;
    if (!ini.LoadFromMemory(ToUtf8(text))) return false;
    out = TCompositeParams{};
    out.duration = ini.ReadInteger(u"Main", u"Duration", 0);
    if (ini.SectionExists(u"MainVolume")) {
        const int32_t n = std::clamp(ini.ReadInteger(u"MainVolume", u"FadeCount", 0), 0, kMaxFadeCount);
        out.mainVolume = ReadEnvelopes(ini, u"MainVolume", n);
    }
    // Items sit in sections "0", "1", … and reading stops at the first one with no FileName, so
    // numbering must have no gaps.
    for (int64_t i = 0;; ++i) {
        const std::u16string sec = Num(i);
        TCompositeItem item;
        item.fileName = ini.ReadString(sec, u"FileName", u"");
        if (item.fileName.empty()) break;
        const int32_t fades = ini.ReadInteger(sec, u"FadeCount", 0);
        // An out-of-range count ends the item list here and drops this item and any later ones;
        // the parse still succeeds.
        if (fades < 0 || fades > kMaxFadeCount) break;
        item.timeLine = ini.ReadInteger(sec, u"TimeLine", 0);
        item.beginTime = ini.ReadInteger(sec, u"BeginTime", 0);
        item.duration = ini.ReadInteger(sec, u"Duration", 0);
        item.envelopes = ReadEnvelopes(ini, sec, fades);
        out.items.push_back(std::move(item));
    }
    return true;
}

}  // namespace

// Parses "pos:vol" pairs separated by commas. A position in samples at 44100 Hz becomes
// milliseconds less startTime, and a volume where 65536 is full scale becomes a level out of 1000.
// For example, "88200:32768" with startTime 500 gives time 1500 and level 500.
void TCompositeItem::AddVolumeParams(std::u16string_view text, int32_t startTime) {
    // No pair, no envelope: an envelope without keys would silence the item.
    TEnvelopeKeys keys;
    const std::string s = ToUtf8(text);
    size_t at = 0;
    // Using <= gives the text after the last comma its own pass. Empty text makes one pass over an
    // empty pair, which has no colon and is skipped.
    while (at <= s.size()) {
        size_t comma = s.find(',', at);
        if (comma == std::string::npos) comma = s.size();
        const std::string pair = s.substr(at, comma - at);
        at = comma + 1;
        const size_t colon = pair.find(':');
        if (colon == std::string::npos) continue;
        char* end = nullptr;
        // strtod stops at the colon, so this reads the position only.
        const double pos = std::strtod(pair.c_str(), &end);
        const double vol = std::strtod(pair.c_str() + colon + 1, &end);
        // Non-finite or huge values are skipped so the rounded result fits int32.
        if (!std::isfinite(pos) || !std::isfinite(vol) || std::abs(pos) > 1e12 || std::abs(vol) > 1e12)
            continue;
        keys.push_back({int32_t(std::lround(pos / 44100 * 1000) - startTime),
                        int32_t(std::lround(vol / 65536 * 1000))});
    }
    if (!keys.empty()) envelopes.push_back(std::move(keys));
}

bool TCompositeParams::IsDescription(std::u16string_view name) {
    return !name.empty() && name.substr(0, kMarker.size()) == kMarker;
}

TCompositeItem& TCompositeParams::AddItem(std::u16string name, int32_t timeLine) {
    TCompositeItem& item = items.emplace_back();
    item.fileName = std::move(name);
    item.timeLine = timeLine;
    return item;
}

std::u16string TCompositeParams::Description() const {
    TIniFile ini;
    ini.WriteInteger(u"Main", u"Duration", duration);
    if (!mainVolume.empty()) WriteEnvelopes(ini, u"MainVolume", mainVolume);
    for (size_t i = 0; i < items.size(); ++i) {
        const std::u16string sec = Num(int64_t(i));
        ini.WriteString(sec, u"FileName", items[i].fileName);
        ini.WriteInteger(sec, u"TimeLine", items[i].timeLine);
        ini.WriteInteger(sec, u"BeginTime", items[i].beginTime);
        ini.WriteInteger(sec, u"Duration", items[i].duration);
        WriteEnvelopes(ini, sec, items[i].envelopes);
    }
    // A UTF-8 byte order mark is removed so the marker stays at the start of the description.
    std::string bytes = ini.SaveToString();
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    std::u16string out(kMarker);
    size_t at = 0;
    // Each CRLF-separated line is written with every '/' doubled and "/n" appended, so the whole
    // description is a single line that ParseOne can restore.
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        for (char16_t c : FromUtf8(std::string_view(bytes).substr(at, end - at))) {
            if (c == u'/') out += u'/';
            out += c;
        }
        out += u"/n";
        at = end + 2;
    }
    return out;
}

// Any failure leaves the object reset to empty. Only the first description's main volume is kept.
bool TCompositeParams::Parse(std::u16string_view text) {
    *this = TCompositeParams{};
    if (!IsDescription(text)) return false;
    // Descriptions joined back to back play one after the other.
    std::vector<std::u16string_view> parts;
    size_t at = kMarker.size();
    for (;;) {
        const size_t next = text.find(kMarker, at);
        parts.push_back(text.substr(at, next == std::u16string_view::npos ? std::u16string_view::npos : next - at));
        if (next == std::u16string_view::npos) break;
        at = next + kMarker.size();
    }
    int64_t offset = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
        TCompositeParams one;
        if (!ParseOne(parts[p], one)) {
            *this = TCompositeParams{};
            return false;
        }
        if (p == 0) mainVolume = std::move(one.mainVolume);
        for (TCompositeItem& item : one.items) {
            // Later descriptions are shifted by the summed durations of the earlier ones. For
            // example, with parts lasting 10000 and 5000 ms, an item at 2000 in the second part
            // moves to 12000 and the total is 15000. Clamping keeps huge sums inside int32.
            item.timeLine = int32_t(std::clamp<int64_t>(item.timeLine + offset, INT32_MIN, INT32_MAX));
            items.push_back(std::move(item));
        }
        offset += one.duration;
    }
    duration = int32_t(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
    return Valid();
}

// ---------------------------------------------------------------------------------------------

namespace {

// The composite reads no stream of its own.
TStream& NoStream() {
    // The base converter is handed this empty stream, since each item opens its own.
    static TMemoryStream empty;
    return empty;
}

}  // namespace

struct TCompositeConverter::TItem : TCommonObject {
    // Points into m_params.items, so that vector must not change while items exist.
    const TCompositeItem* params = nullptr;
    TList list = TList::kPending;
    OwnPtr<TStream> stream;
    TMediaInfo info;
    OwnPtr<TWavConverter> converter;
    OwnPtr<TVolumeParamsList> envelopes = MakeOwn<TVolumeParamsList>(true);
    // Set only for the block in which the item starts playing, then reset so later blocks mix from
    // offset 0.
    int64_t startOffset = -1;  // bytes into the block where it starts, −1 none
};

TCompositeConverter::TCompositeConverter(TCompositeParams params, TItemOpener opener,
                                         TItemCloser closer)
    : TWavConverter(NoStream()),
      m_params(std::move(params)),
      m_opener(std::move(opener)),
      m_closer(std::move(closer)) {
    // Both hold kBlockBytes of 16-bit samples: m_acc as int32 sums, so overlapping items can add
    // up without overflow, and m_block as the clipped int16 output.
    m_acc.resize(size_t(kBlockBytes / 2));
    m_block.resize(size_t(kBlockBytes / 2));
}

// Closing each item hands its stream back through the closer.
TCompositeConverter::~TCompositeConverter() {
    for (auto& item : m_items) Close(*item);
}

TMediaInfo TCompositeConverter::InfoOf(const TCompositeParams& params) {
    TMediaInfo info;
    info.kind = TMediaKind::kComposite;
    info.duration = params.duration;
    info.format = kMixingFormat;
    info.sourceFormat = kMixingFormat;
    return info;
}

// Sets the formats before validating, so they hold even when Init fails.
bool TCompositeConverter::Init(const TMediaInfo& info) {
    m_info = info;
    SetOutputFormat(kMixingFormat);
    m_outBuf.SetFormat(kMixingFormat);
    m_inBuf.SetFormat(kMixingFormat);
    if (!m_params.Valid()) return false;
    const int32_t total = m_params.duration;
    for (const TCompositeItem& p : m_params.items) {
        auto item = MakeOwn<TItem>();
        item->params = &p;
        for (const TEnvelopeKeys& keys : p.envelopes) {
            TVolumeParams& e = item->envelopes->AddEnvelope();
            for (const TVolumeItem& k : keys) e.AddKey(k.time, k.level);
        }
        // An item without a length of its own runs to the composite's end.
        const int64_t rest = int64_t(total) - p.timeLine;
        // For example, with a total of 10000, an item at 4000 gets 6000 when it has no duration,
        // and also 6000 when its duration is 8000.
        const int64_t length = p.duration > 0 ? std::min<int64_t>(p.duration, rest) : rest;
        item->envelopes->Prepare(length);
        m_items.push_back(std::move(item));
    }
    // Sorting by start lets Seek and MixBlock stop at the first item past their horizon. Being
    // stable, it keeps description order for equal starts.
    std::stable_sort(m_items.begin(), m_items.end(), [](const OwnPtr<TItem>& a, const OwnPtr<TItem>& b) {
        return a->params->timeLine < b->params->timeLine;
    });
    m_main = MakeOwn<TVolumeParamsList>(false);
    for (const TEnvelopeKeys& keys : m_params.mainVolume) {
        TVolumeParams& e = m_main->AddEnvelope();
        for (const TVolumeItem& k : keys) e.AddKey(k.time, k.level);
    }
    m_main->Prepare(total);
    // Makes the first Convert seek to zero.
    m_sought = false;
    m_position = 0;
    return true;
}

int64_t TCompositeConverter::EndOf(const TItem& item) const {
    const TCompositeItem& p = *item.params;
    if (p.duration > 0) return int64_t(p.timeLine) + p.duration;
    // Without its own duration, an item ends at the probed media length plus 10000 ms of slack.
    return int64_t(p.timeLine) + item.info.duration + 10000;
}

bool TCompositeConverter::Open(TItem& item) {
    const std::u16string& name = item.params->fileName;
    item.stream = m_opener ? m_opener(name) : nullptr;
    bool ok = false;
    if (item.stream && TMediaInfoExtractor::Probe(*item.stream, name, item.info)) {
        item.converter = CreateConverter(item.info, *item.stream);
        try {
            // Init may throw; this counts as a failure to open, like a failed probe.
            ok = item.converter && item.converter->Init(item.info);
        } catch (const Exception&) {
            ok = false;
        }
        if (ok) item.converter->SetOutputFormat(kMixingFormat);
    }
    if (!ok) {
        // Left where it was, it would hold back every later item and be retried each block.
        LogWrite("composite sound: " + ToUtf8(name) + " cannot be played, skipped");
        Close(item);
        item.list = TList::kDone;
    }
    return ok;
}

void TCompositeConverter::Close(TItem& item) {
    // The converter goes first because it was created over the stream.
    item.converter.reset();
    if (item.stream && m_closer) m_closer(std::move(item.stream));
    item.stream.reset();
}

void TCompositeConverter::Seek(double ms) {
    m_outBuf.Clear();
    m_inBuf.Clear();
    m_sought = true;
    // Negative times start at zero, but m_position keeps the requested value.
    const auto t = int64_t(std::max(0.0, ms));
    m_blockStart = MixBytesAt(t);
    for (auto& item : m_items) {
        Close(*item);
        item->list = TList::kPending;
        item->startOffset = -1;
    }
    for (auto& item : m_items) {
        const TCompositeItem& p = *item->params;
        if (p.duration > 0 && t >= EndOf(*item)) {
            item->list = TList::kDone;
            continue;
        }
        // Items are sorted, so once one starts more than 5000 ms after t, all later ones do too
        // and stay pending.
        if (p.timeLine > t + 5000) break;
        if (!Open(*item)) continue;
        if (item->info.duration > 0 && p.duration == 0 && t >= EndOf(*item)) {
            Close(*item);
            item->list = TList::kDone;
            continue;
        }
        // An item already under way is positioned inside its source. For example, with timeLine
        // 3000, beginTime 500 and t 5000, the source seeks to 2500 ms and the envelope to the
        // bytes of 2000 ms.
        if (p.timeLine < t) {
            item->converter->Seek(double(t + p.beginTime - p.timeLine));
            item->envelopes->SeekTo(MixBytesAt(t - p.timeLine));
            item->list = TList::kPlaying;
        } else {
            item->converter->Seek(p.beginTime);
            item->envelopes->SeekTo(0);
            item->list = TList::kActive;
        }
    }
    m_main->SeekTo(m_blockStart);
    m_position = ms;
}

void TCompositeConverter::MixBlock() {
    const int64_t bs = m_blockStart;
    std::fill(m_acc.begin(), m_acc.end(), 0);
    for (auto& item : m_items) {
        if (item->list != TList::kActive) continue;
        const int64_t start = MixBytesAt(item->params->timeLine);
        // A start exactly at the block's end gives offset kBlockBytes, so the item adds nothing
        // now and plays from offset 0 in the next block.
        if (start >= bs && start <= bs + kBlockBytes) {
            item->list = TList::kPlaying;
            item->startOffset = start - bs;
        }
    }
    for (auto& item : m_items) {
        if (item->list != TList::kPlaying) continue;
        const int64_t off = std::max<int64_t>(item->startOffset, 0);
        item->startOffset = -1;
        const int64_t n = kBlockBytes - off;
        if (n <= 0) continue;
        const bool more = item->converter->Fill(size_t(n));
        const auto* src = reinterpret_cast<const int16_t*>(item->converter->OutBuf().Data());
        // The envelope runs on the item's own byte position, counted from its timeline start
        // rather than from the block.
        const int64_t itemPos = bs + off - MixBytesAt(item->params->timeLine);
        TVolumeParamsList& env = *item->envelopes;
        env.SeekTo(itemPos);
        bool finished = false;
        const int64_t frames = n / 4;
        for (int64_t k = 0; k < frames && !finished; ++k) {
            const int64_t pos = itemPos + 4 * k;
            finished = env.AdvanceFrame(pos);
            if (finished) break;
            bool unity = false;
            double g = env.Product(unity);
            // When the product exceeds 10, the envelope is sought back to this frame and the gain
            // recomputed before it is used.
            if (g > 10) {
                env.SeekTo(pos);
                env.AdvanceFrame(pos);
                g = env.Product(unity);
            }
            int32_t* acc = m_acc.data() + (off / 4 + k) * 2;
            for (int c = 0; c < 2; ++c) {
                const int32_t s = src[k * 2 + c];
                // Near-unity gains add the sample unchanged, and gains of 0.00001 or less add
                // nothing.
                if (unity || (g >= 0.99 && g < 1.01))
                    acc[c] += s;
                else if (g > 0.00001)
                    acc[c] += int32_t(std::lround(g * s));
            }
        }
        item->converter->OutBuf().Drop(size_t(n));
        // An item finishes when its converter has no more data or its envelope reports the end; it
        // is then closed for good.
        if (!more || finished) {
            Close(*item);
            item->list = TList::kDone;
        }
    }
    bool mainUnity = true;
    for (size_t k = 0; k < m_block.size() / 2; ++k) {
        double d = 1.0;
        if (m_main->Count() > 0) {
            m_main->AdvanceFrame(bs + 4 * int64_t(k));
            d = m_main->Product(mainUnity);
        }
        for (int c = 0; c < 2; ++c) {
            int64_t v = m_acc[k * 2 + size_t(c)];
            // The main envelope scales the mix only when it is outside 0.99..1.01, and below 0.001
            // it silences the mix.
            if (d >= 1.01 || (d > 0.001 && d < 0.99))
                v = std::llround(d * double(v));
            else if (d < 0.001)
                v = 0;
            // Sums are clipped to 16 bits. For example, two items at 20000 give 40000, which is
            // written as 32767.
            m_block[k * 2 + size_t(c)] = int16_t(std::clamp<int64_t>(v, -32768, 32767));
        }
    }
    m_blockStart += kBlockBytes;
    // Pending items starting within the next 5000 ms are opened and sought now, so that they are
    // ready when MixBlock reaches their start.
    const int64_t horizon = m_blockStart + MixBytesAt(5000);
    for (auto& item : m_items) {
        if (item->list != TList::kPending) continue;
        const int64_t start = MixBytesAt(item->params->timeLine);
        // Items whose start is already behind the block start are left pending. Because of the
        // sort, the first start past the horizon ends the scan.
        if (start < m_blockStart || start > horizon) {
            if (start > horizon) break;
            continue;
        }
        if (!Open(*item)) continue;
        item->converter->Seek(item->params->beginTime);
        item->envelopes->SeekTo(0);
        item->list = TList::kActive;
    }
}

bool TCompositeConverter::Convert(TLocalBuffer&) {
    if (!m_sought) Seek(0);
    // Mixing ends once the block start reaches the composite's duration. The last block is emitted
    // whole, even when the duration ends inside it.
    if (m_blockStart >= MixBytesAt(m_params.duration)) return false;
    MixBlock();
    Emit(m_block.data(), m_block.size() * 2);
    return true;
}

}  // namespace vix
