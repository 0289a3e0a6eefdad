/*
 * Prints the show's music as the player sets it up, in tab-separated lines: a summary, the
 * background play list, then each slide's sound and personal list. A composite sound is broken
 * into its items. The source and the random generator get fixed seeds, so a shuffled list prints
 * the same way on every run.
 */
#include "music_info.h"

#include <string>

#include "audio/music_source.h"
#include "base/strings.h"
#include "project/ini_file.h"
#include "show/vix_source.h"

namespace vix {

namespace {

std::string Ms(double v) { return FloatText(v); }

// A plain name, or "composite" and its items.
void PrintSound(const std::string& head, const std::u16string& name, std::ostream& out) {
    TCompositeParams p;
    if (!TCompositeParams::IsDescription(name)) {
        out << head << '\t' << ToUtf8(name) << '\n';
        return;
    }
    // A name that reads as a composite description but does not parse prints one "composite
    // (invalid)" line and no item lines.
    if (!p.Parse(name)) {
        out << head << "\tcomposite (invalid)\n";
        return;
    }
    out << head << "\tcomposite\n";
    for (size_t i = 0; i < p.items.size(); ++i) {
        const TCompositeItem& it = p.items[i];
        std::string envelopes;
        // Envelopes are joined with ';' and their points with ','. Two envelopes with points
        // (0,100),(500,0) and (0,50) print as "0:100,500:0;0:50".
        for (size_t e = 0; e < it.envelopes.size(); ++e) {
            if (e) envelopes += ';';
            for (size_t k = 0; k < it.envelopes[e].size(); ++k) {
                if (k) envelopes += ',';
                envelopes += std::to_string(it.envelopes[e][k].time) + ':' + std::to_string(it.envelopes[e][k].level);
            }
        }
        out << "item\t" << i << '\t' << it.timeLine << '\t' << it.beginTime << '\t' << it.duration << '\t'
            << ToUtf8(it.fileName) << '\t' << envelopes << '\n';
    }
}

}  // namespace

void PrintMusicLines(TIniFile& project, std::ostream& out) {
    // Fixed seeds: shuffled tracks list one possible order.
    TVixSource source(project, {false, 1});
    TRandom random(1);
    TVixMusicSource music(source, random);
    // A structured show is listed as structured even when hasMusic is also set; "classic" needs
    // hasMusic without the structured form.
    out << "music\t" << (music.structured ? "structured" : music.hasMusic ? "classic" : "none")
        << "\tsync=" << music.syncMode << "\trepeat=" << music.repeat << "\trandom=" << music.random
        << "\tcut=" << music.cutSoundsAtSlideEnd << '\n';
    const TPlayList& list = music.PlayList();
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TMusicItemInfo& e = list.items[size_t(i)];
        PrintSound("background\t" + std::to_string(i) + '\t' + Ms(e.start) + '\t' + Ms(e.length), e.name, out);
    }
    for (int32_t s = 0; s < music.SlideInfoCount(); ++s) {
        const TSlideMusicInfo& info = music.SlideInfo(s);
        // Slides are numbered from 1, while list indexes start at 0; a slide without a sound
        // prints no slide line.
        if (!info.sound.empty())
            PrintSound("slide\t" + std::to_string(s + 1) + '\t' + Ms(info.soundLength), info.sound, out);
        if (!info.personalPlayList) continue;
        const TPlayList& own = *info.personalPlayList;
        for (int32_t i = 0; i < own.Count(); ++i) {
            const TMusicItemInfo& e = own.items[size_t(i)];
            PrintSound("personal\t" + std::to_string(s + 1) + '\t' + std::to_string(i) + '\t' + Ms(e.start) + '\t' +
                           Ms(e.length),
                       e.name, out);
        }
    }
}

}  // namespace vix
