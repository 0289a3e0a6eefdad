/*
 * Builds a show's music model from its INI sections and objects: one background play list, plus
 * per slide a sound and an optional personal play list. The constructor picks the structured
 * reader when the main section has a "Music" child object and the classic key reader otherwise;
 * both create one TSlideMusicInfo per slide through NewInfo. ReadMusicOptions turns a "Music"
 * object tree into two composites: the tracks mixed on one time line, and the slide comment plus
 * video soundtracks gathered by ExtraItems. TPlayList lays entries end to end and is indexed
 * cyclically when it repeats.
 */
#include "audio/music_source.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"
#include "project/ini_items.h"

namespace vix {

namespace {

// Decimal text of a number, used to build numbered key names such as "opt_music" + Num(3).
std::u16string Num(int64_t v) { return FromUtf8(std::to_string(v)); }

// Keeps a key's value in int range: the layout adds and subtracts them.
int32_t Ms(TIniIdentList& s, std::u16string_view key, int32_t def) {
    const int32_t v = s.ReadInteger(key, def);
    // Keeping each value within ±1e9 means the sum or difference of two values stays under
    // 2147483647, so the time-line arithmetic cannot overflow int32.
    return std::clamp(v, -1000000000, 1000000000);
}

int32_t RoundMs(double v) {
    // NaN or infinite input maps to 0 rather than reaching llround.
    if (!std::isfinite(v)) return 0;
    // Clamping before narrowing keeps the cast in range; INT32_MIN is excluded, so the result is
    // symmetric about zero.
    return int32_t(std::clamp(std::llround(v), -2147483647LL, 2147483647LL));
}

// Only the class name is case-folded, so callers must pass the class already in lower case.
bool ClassIs(TIniObject& o, std::u16string_view lowerClass) { return FoldCase(o.GetClassName()) == lowerClass; }

// Depth-first, each object before its children; "keypoint" objects and their children skipped
// when asked. Nesting is bounded so a hostile tree cannot exhaust the stack.
template <class F>
void Walk(TIniIdentList& parent, bool skipKeyPoints, F&& visit, int depth = 0) {
    // Children at depths 0 to 64 are visited; anything deeper is ignored without a log entry.
    if (depth > 64) return;
    for (TIniObject* o = parent.FirstObject(); o; o = parent.NextObject(o)) {
        // The continue comes before the recursion, so a keypoint's whole subtree is skipped, not
        // just the keypoint.
        if (skipKeyPoints && ClassIs(*o, u"keypoint")) continue;
        visit(*o);
        Walk(*o, skipKeyPoints, visit, depth + 1);
    }
}

// Fade and volume envelope of one item; `length` is where the fade-out ends.
void AddVolumeEnvelope(TCompositeItem& item, int32_t fadeIn, int32_t fadeOut, int32_t v,
                       int32_t length) {
    // Volume is on a 0..1000 scale, so with no fades and 1000 the item plays unchanged and needs
    // no envelope.
    if (fadeIn <= 0 && fadeOut <= 0 && v == 1000) return;
    TEnvelopeKeys& env = item.AddEnvelope();
    // Keys are (time, level) pairs; for example fadeIn 500, fadeOut 300, v 800 and length 4000
    // give (0,0), (500,800), (3700,800), (4000,0).
    if (fadeIn > 0) {
        env.push_back({0, 0});
        env.push_back({fadeIn, v});
    }
    if (fadeOut > 0) {
        env.push_back({length - fadeOut, v});
        env.push_back({length, 0});
    }
    // The volume-only case is a flat line at v across the whole length.
    if (env.empty()) {
        env.push_back({0, v});
        env.push_back({length, v});
    }
}

// A track entry marks where a track starts; the item entries after it belong to that track until
// the next track entry.
struct TCollected {
    bool track;
    TIniObject* obj;
};

// A comment named "error" in any case counts as no comment, just like an empty name.
bool IsEmptyComment(const std::u16string& name) { return name.empty() || FoldCase(name) == u"error"; }

}  // namespace

// ---- play list -----------------------------------------------------------------------------

int32_t TPlayList::Add(const TMusicItemInfo& info) {
    // Capacity grows from 0 to 1, then to max(8, twice the size): size 1 grows to 8, then 8 grows
    // to 16.
    if (items.capacity() == items.size()) items.reserve(items.empty() ? 1 : std::max<size_t>(8, items.size() * 2));
    items.push_back(info);
    // Total is the furthest end rather than a sum, because entries added with Add may overlap.
    total = std::max(total, info.start + info.length);
    return Count() - 1;
}

int32_t TPlayList::Append(std::u16string name, double length) {
    // The entry starts where the list currently ends, with offset 0: lengths 3000 then 2000 start
    // at 0 and 3000, and total becomes 5000.
    return Add({std::move(name), total, 0, length});
}

TMusicItemInfo TPlayList::ItemAt(int64_t index) const {
    VIX_ASSERT(index >= 0, "TPlayList.ItemAt: negative index");
    // Even when the assert is compiled out, an empty list returns a default entry instead of
    // dividing by zero.
    if (items.empty()) return {};
    const int64_t n = int64_t(items.size());
    // The remainder picks the entry and the quotient counts whole cycles; with 3 entries and total
    // 9000, index 7 gives entry 1 with 18000 added to its start.
    TMusicItemInfo e = items[size_t(index % n)];
    e.start += double(index / n) * total;
    return e;
}

void TPlayList::FillShuffled(const TPlayList& source, int32_t passes, TRandom& random) {
    // One generator for every pass, so repeated passes differ.
    const size_t n = source.items.size();
    std::vector<int32_t> keys(n);
    std::vector<size_t> order(n);
    // A passes value below 1 still runs one pass; every pass appends after whatever the list
    // already holds.
    for (int32_t pass = 0; pass < std::max(1, passes); ++pass) {
        for (size_t i = 0; i < n; ++i) keys[i] = random.Next(1000000);
        std::iota(order.begin(), order.end(), size_t(0));
        // Indices are sorted by their random keys; the sort is stable, so equal keys keep source
        // order.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
        for (size_t i : order) Append(source.items[i].name, source.items[i].length);
    }
}

// ---- the reader of "Music" objects ---------------------------------------------------------

TIniObject* FindChildObject(TIniIdentList* parent, std::u16string_view name) {
    // A null parent yields null, so calls can be chained through a missing section or object.
    if (!parent) return nullptr;
    // Only direct children are searched, names are compared case-insensitively, and the first
    // match wins.
    const std::u16string want = FoldCase(name);
    for (TIniObject* o = parent->FirstObject(); o; o = parent->NextObject(o))
        if (FoldCase(o->GetName()) == want) return o;
    return nullptr;
}

TMusicOptions ReadMusicOptions(TIniObject* music, bool disableRandom,
                               const std::vector<TExtraMusicItem>& extras, int32_t maxDuration,
                               TRandom& random) {
    // Tracks and items are collected in pre-order, so each item follows the track it belongs to;
    // when several options or comment objects exist, the last one seen wins.
    TMusicOptions out;
    std::vector<TCollected> list;
    TIniObject* comment = nullptr;
    if (music) {
        Walk(*music, false, [&](TIniObject& o) {
            if (ClassIs(o, u"tmusictrack")) list.push_back({true, &o});
            else if (ClassIs(o, u"tmusicitem")) list.push_back({false, &o});
            else if (ClassIs(o, u"tmusicoptions")) out.repeat = o.ReadInteger(u"IsRepeat", 0) > 0;
            else if (ClassIs(o, u"tsoundcomment")) comment = &o;
        });
    }

    // Shuffled tracks: their items reordered by one random key each.
    if (!disableRandom) {
        // Only the item range up to the next track is reordered; track entries keep their places.
        for (size_t t = 0; t < list.size(); ++t) {
            if (!list[t].track || list[t].obj->ReadInteger(u"IsRandom", 0) <= 0) continue;
            size_t end = t + 1;
            while (end < list.size() && !list[end].track) ++end;
            std::vector<std::pair<int32_t, TIniObject*>> keyed;
            // Each item gets the key 1 + Next(16776960), and the stable sort keeps equal keys in
            // collected order.
            for (size_t i = t + 1; i < end; ++i) keyed.push_back({1 + random.Next(16776960), list[i].obj});
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t i = t + 1; i < end; ++i) list[i].obj = keyed[i - t - 1].second;
        }
    }

    // The tracks on one time line.
    int64_t cursor = 0, trackLength = 0, longest = 0;
    // The cursor is where the next item starts and trackLength is the current track's length; each
    // track restarts both at 0, so tracks overlay from time 0 and the longest one sets the mix
    // duration.
    for (size_t i = 0; i < list.size(); ++i) {
        TIniObject& o = *list[i].obj;
        if (list[i].track) {
            cursor = trackLength = 0;
            continue;
        }
        // Next is used only when the following entry belongs to the same track.
        TIniObject* next = (i + 1 < list.size() && !list[i + 1].track) ? list[i + 1].obj : nullptr;
        const bool first = trackLength == 0;
        const std::u16string fileName = o.ReadString(u"FileName", u"");
        const int32_t startTime = Ms(o, u"StartTime", 0), duration = Ms(o, u"Duration", 0);
        const int32_t crossMode = o.ReadInteger(u"CrossMode", 0), cross = Ms(o, u"Cross", 0);
        const int32_t pause = Ms(o, u"Pause", 0), volume = Ms(o, u"Volume", 100);
        // Cross mode 1 inserts the pause as silence before the item.
        if (crossMode == 1 && pause > 0) {
            cursor += pause;
            trackLength += pause;
        }
        TCompositeItem item;
        item.fileName = fileName;
        item.timeLine = int32_t(std::clamp<int64_t>(cursor, INT32_MIN, INT32_MAX));
        item.beginTime = startTime;
        item.duration = duration;
        // Volume is read as a percentage and scaled by 10 to the envelope scale, so 100 becomes
        // 1000 and adds no envelope.
        AddVolumeEnvelope(item, Ms(o, u"FadeIn", 0), Ms(o, u"FadeOut", 0), volume * 10, duration);
        int crossEnv = -1;
        // Cross mode 0 fades the item in over cross ms and pulls it back by cross to overlap the
        // previous item. For example, with the cursor at 10000 and cross 2000, the item starts at
        // 8000. The first item of a track is not pulled back.
        if (crossMode == 0 && cross > 0) {
            crossEnv = int(item.envelopes.size());
            item.AddEnvelope() = {{0, 0}, {cross, 1000}};
            if (!first) {
                cursor -= cross;
                trackLength -= cross;
                item.timeLine = std::max(0, item.timeLine - cross);
            }
        }
        // When the next item crossfades in, this item fades out over that item's cross time:
        // duration 10000 and nextCross 2000 add (8000,1000) and (10000,0). These keys go into this
        // item's fade-in envelope when it has one.
        if (next && next->ReadInteger(u"CrossMode", 0) == 0) {
            const int32_t nextCross = Ms(*next, u"Cross", 0);
            if (nextCross > 0) {
                if (crossEnv < 0) {
                    crossEnv = int(item.envelopes.size());
                    item.AddEnvelope();
                }
                item.envelopes[size_t(crossEnv)].push_back({duration - nextCross, 1000});
                item.envelopes[size_t(crossEnv)].push_back({duration, 0});
            }
        }
        item.AddVolumeParams(o.ReadString(u"VolumeParams", u""), startTime);
        // The cursor advances even for items skipped below, so later items keep their times.
        cursor += duration;
        trackLength += duration;
        longest = std::max(longest, trackLength);
        // Silent or nameless items keep their place on the time line but are not written: an
        // empty name would end the description there.
        if (volume != 0 && !fileName.empty()) out.main.items.push_back(std::move(item));
    }
    // The mix lasts as long as its longest track.
    out.main.duration = int32_t(std::clamp<int64_t>(longest, 0, INT32_MAX));

    // The slide sound: the comment, then the video soundtracks.
    int64_t length = 0;
    std::u16string commentName = comment ? comment->ReadString(u"FileName", u"") : u"";
    if (comment && !IsEmptyComment(commentName)) {
        // A negative pause is treated as none.
        const int32_t pause = std::max(0, Ms(*comment, u"Pause", 0));
        int32_t end = Ms(*comment, u"Duration", 0) + pause;
        // A positive maxDuration caps the end: duration 5000, pause 1000 and maxDuration 4000 give
        // end 4000.
        if (maxDuration > 0 && maxDuration < end) end = maxDuration;
        const int32_t startTime = Ms(*comment, u"StartTime", 0);
        TCompositeItem& item = out.comment.AddItem(commentName, pause);
        item.beginTime = startTime;
        // The item's duration is the capped end, which includes the pause, and the fade-out is
        // measured against it.
        item.duration = end;
        AddVolumeEnvelope(item, Ms(*comment, u"FadeIn", 0), Ms(*comment, u"FadeOut", 0),
                          Ms(*comment, u"Volume", 100) * 10, end);
        item.AddVolumeParams(comment->ReadString(u"VolumeParams", u""), startTime);
        length = end;
    }
    for (const TExtraMusicItem& x : extras) {
        // Soundtracks without a name are dropped.
        if (x.name.empty()) continue;
        TCompositeItem& item = out.comment.AddItem(x.name, x.timeLineStart);
        item.beginTime = x.fileOffset;
        item.duration = x.duration;
        // A volume other than 1 becomes a flat envelope on the 0..1000 scale, so 0.5 gives 500.
        if (x.volume != 1.0f) {
            const int32_t v = int32_t(std::lround(x.volume * 1000));
            item.AddEnvelope() = {{0, v}, {x.duration, v}};
        }
        // The comment composite lasts until the latest end among the comment and all soundtracks.
        length = std::max(length, int64_t(x.timeLineStart) + x.duration);
    }
    out.comment.duration = int32_t(std::clamp<int64_t>(length, 0, INT32_MAX));
    return out;
}

// ---- the music source ----------------------------------------------------------------------

TVixMusicSource::TVixMusicSource(TVixSource& source, TRandom& random)
    : m_source(source), m_random(random), m_playList(MakeOwn<TPlayList>()) {
    // Without a main section nothing is built: hasMusic stays false, there are no slide infos and
    // the play list stays empty.
    m_main = source.MainSection();
    if (!m_main) return;
    if (TIniObject* music = FindChildObject(m_main, u"Music"))
        BuildStructured(*music);
    else
        BuildClassic();
}

TVixMusicSource::~TVixMusicSource() = default;

OwnPtr<TSlideMusicInfo> TVixMusicSource::NewInfo(int32_t index) {
    auto info = MakeOwn<TSlideMusicInfo>();
    const TSlideInfo s = m_source.GetSlideInfo(index);
    info->slideStart = s.start;
    info->slideEnd = s.end;
    info->transitionIn = s.transitionIn;
    info->transitionOut = s.nextTransition;
    info->slideEndWithTransition = s.endPlusNext;
    // The last slide wraps around to slide 0.
    info->nextSlide = index + 1 < m_source.SlideCount() ? index + 1 : 0;
    return info;
}

void TVixMusicSource::BuildClassic() {
    hasMusic = m_main->ReadBool(u"opt_usemusic", false);
    // When music is off, no slide infos are created at all, so SlideInfoCount is 0.
    if (!hasMusic) return;
    syncMode = m_main->ReadBool(u"opt_syncmode", false);
    repeat = m_main->ReadBool(u"opt_repeatmusic", true);
    random = m_main->ReadBool(u"opt_rndmusic", false);
    // These flags must be set before the slide loop, because ReadClassicSlide reads syncMode and
    // cutSoundsAtSlideEnd.
    cutSoundsAtSlideEnd = !m_main->ReadBool(u"opt_fullyplaysound", false);
    m_playList->repeat = repeat;
    for (int32_t i = 0; i < m_source.SlideCount(); ++i) {
        OwnPtr<TSlideMusicInfo> info = NewInfo(i);
        // A slide without a section still gets an info with no sound, which keeps info indexes
        // aligned with slide indexes.
        if (TIniSection* slide = m_source.SlideSection(i))
            ReadClassicSlide(*info, *slide);
        else
            LogWrite("Music: slide " + std::to_string(i + 1) + " not found; no sound");
        m_slideInfos.push_back(std::move(info));
    }
    // The count is capped at kMaxEntries; entries opt_music1..N are appended end to end, with
    // lengths from opt_lengthlistN.
    const int32_t count = std::min(m_main->ReadInteger(u"opt_music_count", 0), kMaxEntries);
    for (int32_t i = 1; i <= count; ++i)
        m_playList->Append(m_main->ReadString(u"opt_music" + Num(i), u""),
                           m_main->ReadInteger(u"opt_lengthlist" + Num(i), 0));
}

void TVixMusicSource::ReadClassicSlide(TSlideMusicInfo& info, TIniSection& slide) {
    info.sound = slide.ReadString(u"Sound", u"");
    // A sound named "@" means no sound.
    if (info.sound == u"@") info.sound.clear();
    if (!info.sound.empty()) {
        const int32_t length = slide.ReadInteger(u"SoundLength", -1);
        if (length < 0) {
            // A sound without its length is skipped, not the whole show's music.
            LogWrite(u"Incorrect music time: slide sound " + info.sound + u" skipped");
            info.sound.clear();
        } else {
            info.soundLength = length;
            // For example, a 9000 ms sound on a slide running from 2000 to 6000 is cut to 4000.
            if (cutSoundsAtSlideEnd)
                info.soundLength = std::min(info.soundLength, info.slideEnd - info.slideStart);
        }
    }
    // A personal list exists only outside sync mode, and only when UsePersonal is "1" and
    // MusicAction is "2".
    if (syncMode || slide.ReadString(u"UsePersonal", u"") != u"1" ||
        slide.ReadString(u"MusicAction", u"") != u"2")
        return;
    auto list = MakeOwn<TPlayList>(repeat);
    // Entries with an empty name or a negative length are skipped one by one and logged.
    const int32_t count = std::min(slide.ReadInteger(u"MusicCount", 0), kMaxEntries);
    for (int32_t i = 1; i <= count; ++i) {
        std::u16string name = slide.ReadString(u"SubMusic" + Num(i), u"");
        const int32_t length = slide.ReadInteger(u"SubMusicLength" + Num(i), -1);
        if (name.empty()) {
            LogWrite("unknown name: personal music entry " + std::to_string(i) + " skipped");
            continue;
        }
        if (length < 0) {
            LogWrite(u"incorrect music time: personal music entry " + name + u" skipped");
            continue;
        }
        list->Append(std::move(name), length);
    }
    info.personalPlayList = std::move(list);
}

void TVixMusicSource::BuildStructured(TIniObject& mainMusic) {
    structured = true;
    hasMusic = true;
    // The structured form does its shuffling inside ReadMusicOptions, so the classic random flag
    // stays off.
    random = false;
    disableRandom = m_main->ReadBool(u"opt_disablemusicrandom", false);
    // The main music is read with no soundtracks and no duration cap, and disableRandom must be
    // read first. The whole mix becomes one play list entry that lasts as long as the longest
    // track.
    TMusicOptions opts = ReadMusicOptions(&mainMusic, disableRandom, {}, 0, m_random);
    // A mix of zero length leaves the background play list empty.
    if (opts.main.duration > 0) m_playList->Append(opts.main.Description(), opts.main.duration);
    repeat = opts.repeat;
    m_playList->repeat = repeat;
    syncMode = m_main->ReadBool(u"opt_syncmode", false);
    cutSoundsAtSlideEnd = !m_main->ReadBool(u"opt_fullyplaysound", false);
    for (int32_t i = 0; i < m_source.SlideCount(); ++i) {
        OwnPtr<TSlideMusicInfo> info = NewInfo(i);
        if (TIniSection* slide = m_source.SlideSection(i))
            ReadStructuredSlide(*info, *slide, i);
        else
            LogWrite("Music: slide " + std::to_string(i + 1) + " not found; no sound");
        m_slideInfos.push_back(std::move(info));
    }
}

void TVixMusicSource::ReadStructuredSlide(TSlideMusicInfo& info, TIniSection& slide, int32_t index) {
    TIniObject* music = FindChildObject(&slide, u"Music");
    std::vector<TExtraMusicItem> extras = ExtraItems(slide);
    TMusicOptions opts;  // read once: its main composite is the personal list's too
    if (music || !extras.empty()) {
        double windowEnd = info.slideEnd;
        if (!cutSoundsAtSlideEnd) {
            // Up to the slide before the next one with a sound comment of its own.
            int32_t last = m_source.SlideCount() - 1;
            // FindChildObject accepts null, so a missing slide section or Music object simply
            // gives no comment. For example, at index 2 with the next comment on slide 5, last
            // becomes 4 and the window ends where slide 4 ends.
            for (int32_t k = index + 1; k < m_source.SlideCount(); ++k) {
                TIniObject* c = FindChildObject(FindChildObject(m_source.SlideSection(k), u"Music"), u"SoundComment");
                if (c && !c->ReadString(u"FileName", u"").empty()) {
                    last = k - 1;
                    break;
                }
            }
            windowEnd = m_source.GetSlideInfo(last).end;
        }
        // When sounds are cut, the window is just this slide; either way the comment is capped to
        // the window's length.
        const int32_t maxDuration = RoundMs(windowEnd - info.slideStart);
        opts = ReadMusicOptions(music, disableRandom, extras, maxDuration, m_random);
        // The slide sound is set only when the comment composite has items and a positive length.
        if (opts.comment.duration > 0 && !opts.comment.items.empty()) {
            info.sound = opts.comment.Description();
            info.soundLength = opts.comment.duration;
        }
    }
    if (syncMode || slide.ReadString(u"UsePersonal", u"") != u"1" ||
        slide.ReadString(u"MusicAction", u"") != u"2")
        return;
    // Without a Music object the personal list stays empty and does not repeat; otherwise it holds
    // the slide's mix as one entry.
    auto list = MakeOwn<TPlayList>();
    if (music) {
        list->repeat = opts.repeat;
        if (opts.main.duration > 0) list->Append(opts.main.Description(), opts.main.duration);
    }
    info.personalPlayList = std::move(list);
}

int64_t TVixMusicSource::SynchPos(int64_t s, int64_t def) {
    // FirstUse and ExtraItems treat opt_synchposN as the end of slide N, which is also where slide
    // N+1 starts.
    return m_main->ReadInteger64(u"opt_synchpos" + Num(s), def);
}

bool TVixMusicSource::TransitionsDisabled() {
    // The answer is cached in m_fxDisabled, where -1 means not yet computed. Transitions count as
    // enabled only when opt_fx_enable is 1 and some opt_fx_effK value is non-empty. The scan stops
    // at the first missing key, so eff1 empty with eff2 "x" still counts as enabled.
    if (m_fxDisabled < 0) {
        bool any = false;
        if (m_main->ReadInteger(u"opt_fx_enable", 1) == 1) {
            for (int32_t k = 1; !any; ++k) {
                TIniIdent* id = m_main->FindIdent(u"opt_fx_eff" + Num(k));
                if (!id) break;
                any = !id->GetValue().empty();
            }
        }
        m_fxDisabled = any ? 0 : 1;
    }
    return m_fxDisabled == 1;
}

int64_t TVixMusicSource::FirstUse(const std::u16string& clipGuid) {
    TIniStorage& storage = Storage();
    // Sections Slide1, Slide2 and so on are scanned until the first missing one, with keypoint
    // subtrees skipped; slide 1 starts at 0.
    for (int64_t k = 1; k <= TVixSource::kMaxSlides; ++k) {
        TIniSection* s = storage.FindSection(u"Slide" + Num(k));
        if (!s) break;
        bool used = false;
        Walk(*s, true, [&](TIniObject& o) {
            if (!used && o.ReadString(u"ClipGUID", u"") == clipGuid) used = true;
        });
        if (used) return k == 1 ? 0 : SynchPos(k - 1, 0);
    }
    return -1;
}

std::vector<TExtraMusicItem> TVixMusicSource::ExtraItems(TIniSection& slide) {
    std::vector<TExtraMusicItem> out;
    if (!m_main) return out;
    // The slide's window on the show: its start b and its length a (64-bit: the default end is
    // the largest int).
    int64_t b = 0, a = 2147483647;
    const std::u16string name = slide.GetName();
    int64_t s = 0;
    // The name is taken as any five characters followed by one to nine digits, so "Slide12" gives
    // s = 12. Nine digits keep s below 1e9, so the 64-bit arithmetic cannot overflow.
    bool numbered = name.size() > 5 && name.size() <= 14;
    for (size_t i = 5; numbered && i < name.size(); ++i) {
        if (name[i] < u'0' || name[i] > u'9') numbered = false;
        else s = s * 10 + (name[i] - u'0');
    }
    if (numbered) {
        b = s >= 2 ? SynchPos(s - 1, 0) : 0;
        int64_t e = 0;
        // e is the transition into the next slide. Per-slide effects use their own time, where
        // class 0 means none and class -1 follows the global setting; otherwise the global
        // opt_fx_time applies.
        if (TIniSection* next = Storage().FindSection(u"slide" + Num(s + 1))) {
            if (next->ReadBool(u"Pers_Effect", false)) {
                const int32_t cls = next->ReadInteger(u"Effect_Class", 0);
                e = ((cls == -1 && TransitionsDisabled()) || cls == 0) ? 0 : next->ReadInteger(u"EffectTime", 0);
            } else {
                e = TransitionsDisabled() ? 0 : m_main->ReadInteger(u"opt_fx_time", 0);
            }
        }
        // For example, b 10000, slide end 15000 and e 1000 give a = 6000. A missing end key leaves
        // a near the largest int.
        a = SynchPos(s, 2147483647) - b + e;
    }

    TIniObject* boss = nullptr;
    // Only the first videoboss among the main section's direct children is used.
    for (TIniObject* o = m_main->FirstObject(); o && !boss; o = m_main->NextObject(o))
        if (ClassIs(*o, u"videoboss")) boss = o;
    auto clipOf = [&](const std::u16string& guid) -> TIniObject* {
        if (!boss || guid.empty()) return nullptr;
        TIniObject* found = nullptr;
        Walk(*boss, false, [&](TIniObject& o) {
            if (!found && ClassIs(o, u"videoclip") && o.ReadString(u"ClipGUID", u"") == guid) found = &o;
        });
        return found;
    };

    // Holds the GUIDs already emitted on this slide; only clip-backed objects check it.
    std::vector<std::u16string> taken;
    Walk(slide, true, [&](TIniObject& o) {
        const std::u16string cls = FoldCase(o.GetClassName());
        if (cls != u"video" && cls != u"mainvideo") return;
        const std::u16string guid = o.ReadString(u"ClipGUID", u"");
        TExtraMusicItem x;
        bool fromDisk;
        if (TIniObject* clip = clipOf(guid)) {
            if (clip->ReadBool(u"Mute", false)) return;
            // A clip whose first use starts before this slide is skipped here.
            if (FirstUse(guid) < b) return;
            if (std::find(taken.begin(), taken.end(), guid) != taken.end()) return;
            x.name = clip->ReadString(u"FileName", u"");
            // Clip-backed times come from the clip itself and are not capped by the slide window.
            x.timeLineStart = RoundMs(clip->ReadFloat(u"StartVIXTime", 0));
            x.fileOffset = RoundMs(clip->ReadFloat(u"StartVideoTime", 0));
            x.duration = RoundMs(clip->ReadFloat(u"Duration", 0));
            fromDisk = clip->ReadBool(u"LoadFromDisk", false);
        } else {
            if (o.ReadBool(u"Mute", false)) return;
            x.name = o.ReadString(u"FileName", u"");
            const double start = o.ReadFloat(u"StartVIXTime", 0);
            x.timeLineStart = RoundMs(start);
            x.fileOffset = RoundMs(o.ReadFloat(u"StartVideoTime", 0));
            // The duration is capped so the soundtrack ends with the window: a 6000, start 2000
            // and Duration 9000 give 4000.
            x.duration = RoundMs(std::min(double(a) - start, o.ReadFloat(u"Duration", 0)));
            fromDisk = o.ReadBool(u"LoadFromDisk", false);
        }
        if (fromDisk) x.name = u"LoadFromDisk:" + x.name;
        if (!guid.empty()) taken.push_back(guid);
        out.push_back(std::move(x));
    });
    return out;
}

}  // namespace vix
