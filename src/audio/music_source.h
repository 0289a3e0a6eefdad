// The music model of a show: one background play list, and per slide its own sound and an
// optional personal play list, read from the classic keys or from the structured "Music"
// objects. Sounds of the structured form are composite descriptions (audio/composite.h).
// Built once, on the thread that makes the music player; read-only afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/composite.h"
#include "base/object.h"
#include "show/random.h"
#include "show/vix_source.h"

namespace vix {

class TIniIdentList;
class TIniObject;
class TIniSection;
class TIniStorage;

// One play list entry (ms).
struct TMusicItemInfo {
    std::u16string name;  // package entry, composite description or "LoadFromDisk:" + path
    double start = 0;     // on the list's own time line
    double offset = 0;    // into the file
    double length = 0;
};

class TPlayList : public TCommonObject {
public:
    TPlayList() = default;
    explicit TPlayList(bool repeat) : repeat(repeat) {}

    // Returns the new index; Total grows to cover the entry.
    int32_t Add(const TMusicItemInfo& info);
    // Laid end to end: the entry starts at Total.
    int32_t Append(std::u16string name, double length);
    // Any index >= 0: a repeating list is addressed by an ever-growing index, each cycle
    // shifted by Total. An empty list gives an empty entry.
    TMusicItemInfo ItemAt(int64_t index) const;
    // `passes` independent shuffles of `source`, laid end to end.
    void FillShuffled(const TPlayList& source, int32_t passes, TRandom& random);

    int32_t Count() const { return int32_t(items.size()); }
    bool Empty() const { return items.empty(); }

    std::vector<TMusicItemInfo> items;
    double total = 0;
    bool repeat = false;
};

// The sound of a video object on its slide's time line (ms).
struct TExtraMusicItem {
    std::u16string name;
    int32_t timeLineStart = 0;
    int32_t fileOffset = 0;
    int32_t duration = 0;
    float volume = 1.0f;
};

class TSlideMusicInfo : public TCommonObject {
public:
    double slideStart = 0, slideEnd = 0, transitionIn = 0, transitionOut = 0,
           slideEndWithTransition = 0;
    int32_t nextSlide = 0;  // 0 for the last slide
    std::u16string sound;   // empty: none
    double soundLength = 0;
    OwnPtr<TPlayList> personalPlayList;
};

// What the reader of a "Music" object gives.
struct TMusicOptions {
    TCompositeParams main;     // the tracks mixed on one time line
    TCompositeParams comment;  // the slide sound with the slide's video soundtracks
    bool repeat = false;
};

// Reads one "Music" object (or none). Shuffled tracks draw from `random`.
TMusicOptions ReadMusicOptions(TIniObject* music, bool disableRandom,
                               const std::vector<TExtraMusicItem>& extras, int32_t maxDuration,
                               TRandom& random);

// The object named `name` among the direct children of a section or object; none if missing.
TIniObject* FindChildObject(TIniIdentList* parent, std::u16string_view name);

class TVixMusicSource : public TCommonObject {
public:
    // Entry counts read from the keys stop here (a count is data, not a promise of entries).
    static constexpr int32_t kMaxEntries = 65536;

    TVixMusicSource(TVixSource& source, TRandom& random);
    ~TVixMusicSource() override;

    TVixSource& Source() const { return m_source; }
    TIniStorage& Storage() const { return m_source.Storage(); }
    int32_t SlideInfoCount() const { return int32_t(m_slideInfos.size()); }
    TSlideMusicInfo& SlideInfo(int32_t index) const { return *m_slideInfos[size_t(index)]; }
    double ShowLength() const { return m_source.TotalTime(); }
    TPlayList& PlayList() const { return *m_playList; }

    // The video soundtracks of the slide in this section (exposed for tests and `info`).
    std::vector<TExtraMusicItem> ExtraItems(TIniSection& slide);

    bool hasMusic = false;
    bool syncMode = false;
    bool repeat = false;
    bool random = false;
    bool cutSoundsAtSlideEnd = true;
    bool disableRandom = false;
    bool structured = false;

private:
    void BuildClassic();
    void BuildStructured(TIniObject& mainMusic);
    void ReadClassicSlide(TSlideMusicInfo& info, TIniSection& slide);
    void ReadStructuredSlide(TSlideMusicInfo& info, TIniSection& slide, int32_t index);
    OwnPtr<TSlideMusicInfo> NewInfo(int32_t index);
    bool TransitionsDisabled();
    int64_t SynchPos(int64_t s, int64_t def);
    // The start of the first slide whose object tree uses the clip; -1 when none.
    int64_t FirstUse(const std::u16string& clipGuid);

    TVixSource& m_source;
    TRandom& m_random;
    TIniSection* m_main = nullptr;
    std::vector<OwnPtr<TSlideMusicInfo>> m_slideInfos;
    OwnPtr<TPlayList> m_playList;
    int m_fxDisabled = -1;  // unknown until asked
};

}  // namespace vix
