/*
 * Tool-side views of a show: opening it from a project, an app bundle or an executable, listing
 * slide timing, and finding the files it asks for but cannot get. The checks load each slide
 * against TCheckHost, which only records the picture names it is asked for. The navigation bar is
 * driven the same way, with a callback that records instead of opening; button themes are read
 * through their btn.ini. Reported names are deduplicated ignoring letter case, keeping the first
 * spelling. CheckShow joins the picture, theme and overlay checks into one report.
 */
#include "show_commands.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/exceptions.h"
#include "base/strings.h"
#include "engine/nav_bar.h"
#include "imaging/decor/button.h"
#include "imaging/image_export.h"
#include "package/show_locator.h"
#include "project/ini_file.h"
#include "show/object_kinds.h"
#include "show/vix_source.h"
#include "text/text_picture.h"

namespace vix {

namespace {
// Trailing slashes are dropped first, so "Show.app/" still matches. Only the last four characters
// are compared, lowercased, so ext must be a four-character lowercase suffix.
bool HasExt(const std::string& name, const char* ext) {
    std::string n = name;
    while (n.size() > 1 && n.back() == '/') n.pop_back();
    return n.size() >= 4 && AsciiLower(n.substr(n.size() - 4)) == ext;
}

bool StartsWith(std::u16string_view s, std::u16string_view p) { return s.substr(0, p.size()) == p; }

// Rounds to whole milliseconds, with halves going away from zero: 1234.5 prints as 1235.
std::string Ms(double v) { return std::to_string(int64_t(std::llround(v))); }

// A host that opens nothing: it records what the objects ask for.
class TCheckHost : public TVixSlideHost {
public:
    TVec3 CameraPosition() override { return {400, 300, -1200}; }
    TPoint SlideSize() override { return {800, 600}; }
    // Returns no picture, so each object loads as if its picture were missing; asked keeps every
    // request in order, duplicates included.
    OwnPtr<TImage> OpenImage(const std::u16string& name, float, float) override {
        asked.push_back(name);
        return nullptr;
    }
    std::vector<std::u16string> asked;
};

// Walks depth first through the children; a theme is listed once per case-folded name, with the
// first spelling kept.
void CollectButtonThemes(TVixObject& o, std::set<std::u16string>& seen, std::vector<std::u16string>& out) {
    if (auto* b = dynamic_cast<TVixButton*>(&o); b && seen.insert(FoldCase(b->theme)).second)
        out.push_back(b->theme);
    for (TVixObject* c : o.Children()) CollectButtonThemes(*c, seen, out);
}
}  // namespace

OwnPtr<TVixShowLocator> OpenShowForTools(const std::string& name, std::ostream& err) {
    // Missing pictures look as they do in the player.
    TLocateOptions options;
    options.services.placeholder = PaintPlaceholder;
    if (HasExt(name, ".vix")) {
        OwnPtr<TVixShowLocator> l = LocateProjectFile(name, options);
        if (!l) err << ToUtf8(kCantLoadVixText) << ": " << name << "\n";
        return l;
    }
    // A bundle is resolved to its executable first. The error names that resolved file and uses
    // the locator's own reason when it gives one.
    std::string file = HasExt(name, ".app") ? ResolveBundleFile(name) : name;
    std::u16string why;
    OwnPtr<TVixShowLocator> l = LocateExecutableShow(file, why, options);
    if (!l) err << ToUtf8(why.empty() ? kExecutableOpenErrorText : why) << ": " << file << "\n";
    return l;
}

std::vector<std::pair<std::string, std::string>> SlideSummaryLines(TIniFile& project,
                                                                   bool perSlide) {
    // A fixed seed: the listing is reproducible (default transitions are drawn at random when
    // the show plays, so their family and variant here are one possible choice).
    TVixSource source(project, {false, 1});
    std::vector<std::pair<std::string, std::string>> lines;
    lines.emplace_back("slides", std::to_string(source.SlideCount()));
    lines.emplace_back("length_ms", Ms(source.TotalTime()));
    if (!perSlide) return lines;
    static const char* kActions[] = {"none", "pause", "loop"};
    for (int32_t i = 0; i < source.SlideCount(); ++i) {
        const TSlideInfo& r = source.Timeline()[size_t(i)];
        TTransition t = source.GetTransition(i);
        TEndAction a = source.GetEndAction(i);
        // One line per slide: the 1-based number, then start, end and incoming transition time in
        // milliseconds, the transition's class and type, and the end action as none, pause or
        // loop.
        lines.emplace_back("slide", std::to_string(i + 1) + " " + Ms(r.start) + " " + Ms(r.end) +
                                        " " + Ms(r.transitionIn) + " " +
                                        std::to_string(t.effectClass) + " " +
                                        std::to_string(t.effectType) + " " + kActions[int(a)]);
    }
    return lines;
}

std::vector<std::u16string> SourceNames(const std::u16string& name) {
    std::u16string n = name;
    // Peels wrapper prefixes, at most 16 times, until a bare name is left: "Gray: Mask: a.jpg"
    // becomes "Mask: a.jpg", then "a.jpg".
    for (int guard = 0; guard < 16; ++guard) {
        // Preset masks need no file; a text is made from the package's glyphs or installed fonts.
        if (StartsWith(n, u"PresetedMask: ") || StartsWith(n, u"Text: ")) return {};
        if (StartsWith(n, u"Gray: ")) {
            n = n.substr(6);
        } else if (StartsWith(n, u"Sepia: ")) {
            n = n.substr(7);
        } else if (StartsWith(n, u"Mask: ")) {
            n = n.substr(6);
        } else if (StartsWith(n, u"Aspect:")) {
            // "Aspect:" a ":" b ":" name
            size_t p = n.find(u':', 7);
            // For "Aspect:4:3:a.jpg" the first ':' from position 7 is at 8 and the next at 10, so
            // the name starts at 11; with fewer colons the remaining text is returned as it
            // stands.
            p = p == std::u16string::npos ? p : n.find(u':', p + 1);
            if (p == std::u16string::npos) return {n};
            n = n.substr(p + 1);
        } else if (StartsWith(n, u"PictureWithBorder: ")) {
            // Twelve fields, each followed by ':', then the name.
            size_t p = 19;
            // Starts after the 19 characters of "PictureWithBorder: " and steps past twelve
            // colons; if the colons run out, the text is returned unchanged.
            for (int f = 0; f < 12 && p != std::u16string::npos; ++f) {
                p = n.find(u':', p);
                if (p != std::u16string::npos) ++p;
            }
            if (p == std::u16string::npos) return {n};
            n = n.substr(p);
        } else {
            break;
        }
    }
    return {n};
}

std::vector<std::u16string> AskedPictureNames(TIniFile& project) {
    TVixSource source(project, {false, 1});
    TIniSection* main = source.MainSection();
    TCheckHost host;
    for (int32_t i = 0; i < source.SlideCount(); ++i) {
        TIniSection* section = source.SlideSection(i);
        if (!section) continue;
        // Loading is what makes the objects call OpenImage, so the names gathered are the ones the
        // player would request.
        TVixSlide slide(&host, i);
        slide.Load(*main, *section, 0, 0, i);
    }
    std::set<std::u16string> seen;
    std::vector<std::u16string> names;
    for (const std::u16string& asked : host.asked)
        for (const std::u16string& name : SourceNames(asked))
            if (!name.empty() && seen.insert(FoldCase(name)).second) names.push_back(name);
    return names;
}

std::vector<std::u16string> MissingThemeFiles(TIniFile& project, TFileAccessor& accessor) {
    TVixSource source(project, {false, 1});
    TIniSection* main = source.MainSection();
    TCheckHost host;
    std::set<std::u16string> seenThemes;
    std::vector<std::u16string> themes;
    for (int32_t i = 0; i < source.SlideCount(); ++i) {
        TIniSection* section = source.SlideSection(i);
        if (!section) continue;
        TVixSlide slide(&host, i);
        slide.Load(*main, *section, 0, 0, i);
        CollectButtonThemes(slide, seenThemes, themes);
    }
    const std::u16string buttons = main->ReadString(u"PathToButtons", u"");
    std::set<std::u16string> seen;
    std::vector<std::u16string> missing;
    auto report = [&](const std::u16string& name) {
        if (seen.insert(FoldCase(name)).second) missing.push_back(name);
    };
    // True when the theme's description loads; its parts are checked then.
    std::set<std::u16string> checked;
    // Returns false when btn.ini is missing, which is reported, or when it fails to load, which is
    // not. A theme's parts are checked only once, even when many themes fall back to it.
    auto check = [&](const std::u16string& theme) {
        const std::u16string folder = ButtonThemeFolder(buttons, theme);
        const std::u16string ini = folder + u"\\btn.ini";
        OwnPtr<TStream> stream = accessor.OpenStream(ini);
        if (!stream) {
            report(ini);
            return false;
        }
        TButtonProducer producer(theme);
        try {
            if (!producer.Load(*stream, folder)) return false;
        } catch (const std::exception&) {
            return false;
        }
        if (!checked.insert(FoldCase(theme)).second) return true;
        for (int state = 0; state < 3; ++state)
            for (int part = 0; part < kButtonPartCount; ++part) {
                const std::u16string name = ButtonThemeFolder(folder, producer.Entry(state, part).file);
                if (!accessor.OpenStream(name)) report(name);
            }
        return true;
    };
    // A theme that cannot be had falls back to "aqua", as the buttons do.
    for (const std::u16string& theme : themes)
        if (!check(theme)) check(u"aqua");
    return missing;
}

namespace {

// An entry of the package, or a file beside a bare project.
OwnPtr<TStream> OpenForCheck(TFileAccessor& accessor, const std::u16string& name) {
    // A package entry is tried first, then a disk file of the same name.
    if (OwnPtr<TStream> stream = accessor.OpenStream(name)) return stream;
    return accessor.OpenDiskFile(name);
}

}  // namespace

std::vector<std::u16string> MissingOverlayFiles(TIniFile& project, TFileAccessor& accessor) {
    TVixSource source(project, {false, 1});
    TIniSection* main = source.MainSection();
    std::vector<std::u16string> missing;
    if (!main) return missing;
    std::set<std::u16string> seen;
    auto need = [&](const std::u16string& name) {
        if (!OpenForCheck(accessor, name) && seen.insert(FoldCase(name)).second) missing.push_back(name);
    };
    const std::u16string logo = main->ReadString(u"opt_logo_fn", u"");
    // The logo is checked only when it is enabled and named, and the skin only when opt_fcp is set
    // and a skin file is named.
    if (main->ReadBool(u"opt_logo", false) && !logo.empty()) need(logo);
    const std::u16string skin = main->ReadString(u"opt_nav_inifile", u"");
    if (!main->ReadBool(u"opt_fcp", false) || skin.empty()) return missing;
    OwnPtr<TStream> stream = OpenForCheck(accessor, skin);
    TIniFile ini(ToUtf8(skin));
    // A skin that cannot be opened or parsed is reported under its own name, and none of its
    // pictures are looked for.
    if (!stream || !ini.LoadFromStream(*stream)) {
        need(skin);
        return missing;
    }
    // The bar itself asks for its pictures, so the check names exactly what the player opens.
    TSkinPictures pictures(
        [&](const std::u16string& entry) -> OwnPtr<TSysBitmap> {
            need(entry);
            return nullptr;
        },
        TSkinPictures::FolderOf(skin));
    TNavBar bar({});
    try {
        bar.LoadSkin(ini, pictures);
    } catch (const ENavSkinError&) {
        // A skin that makes no bar shows none: nothing it names is missed.
    }
    return missing;
}

int CheckShow(TVixShowLocator& show, std::ostream& out) {
    TIniFile* project = show.Project();
    if (!project) return 1;
    int missing = 0;
    for (const std::u16string& name : AskedPictureNames(*project)) {
        // A picture counts as present if it is a package entry or resolves to a disk path; the
        // resolved path itself is not used.
        if (show.Accessor()->OpenStream(name)) continue;
        std::string dummy;
        if (show.Accessor()->ResolveDiskPath(name, dummy)) continue;
        out << ToUtf8(name) << "\n";
        ++missing;
    }
    std::vector<std::u16string> others = MissingThemeFiles(*project, *show.Accessor());
    for (std::u16string& name : MissingOverlayFiles(*project, *show.Accessor())) others.push_back(std::move(name));
    for (const std::u16string& name : others) {
        out << ToUtf8(name) << "\n";
        ++missing;
    }
    out << "missing: " << missing << "\n";
    // The count covers pictures, theme files and overlay files together; any missing file gives 1,
    // and so does a show without a project.
    return missing == 0 ? 0 : 1;
}

int DecodeToPng(TStream& stream, const std::u16string& name, int level, const std::string& path,
                std::ostream& err) {
    // Any std::exception from decoding or from writing the PNG is reported on err with the entry
    // name and returned as 1.
    try {
        OwnPtr<TSysBitmap> bmp = DecodePictureLevel(stream, name, level);
        WritePngRgba(*bmp, path);
        return 0;
    } catch (const std::exception& e) {
        err << "cannot decode " << ToUtf8(name) << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace vix
