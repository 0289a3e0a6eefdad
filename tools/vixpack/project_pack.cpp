#include "project_pack.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "base/strings.h"
#include "package/disk_names.h"
#include "package/file_accessor.h"
#include "package/show_locator.h"
#include "project/ini_file.h"
#include "show/vix_source.h"
#include "show_commands.h"

namespace vix {

namespace {

// Counts read from the project are capped: a hostile count must not make us loop for long.
constexpr int32_t kMaxListedFiles = 10000;
// A name the player opens from disk, never from the package.
constexpr std::u16string_view kLoadFromDisk = u"LoadFromDisk:";

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The folder part of a name (both separators count), without the last separator.
std::u16string FolderOfName(std::u16string_view name) {
    size_t p = name.size();
    while (p > 0 && !IsSeparator(name[p - 1])) --p;
    return std::u16string(name.substr(0, p > 0 ? p - 1 : 0));
}

// A file named relative to a folder of the show (a theme, a skin): it must stay below it.
bool NameBelowFolder(std::u16string_view folder, std::u16string_view file, std::u16string& out) {
    if (file.empty() || IsSeparator(file[0]) || file.find(u':') != std::u16string_view::npos)
        return false;
    size_t start = 0;
    while (start <= file.size()) {
        size_t end = start;
        while (end < file.size() && !IsSeparator(file[end])) ++end;
        if (file.substr(start, end - start) == u"..") return false;
        start = end + 1;
    }
    out = folder.empty() ? std::u16string(file) : std::u16string(folder) + u"\\" + std::u16string(file);
    return true;
}

// Every object below a list, depth first in file order, without recursion.
template <class F>
void ForEachObject(TIniIdentList& list, F&& visit) {
    std::vector<TIniObject*> stack;
    for (TIniObject* o = list.FirstObject(); o; o = list.NextObject(o)) stack.push_back(o);
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        TIniObject* o = stack.back();
        stack.pop_back();
        visit(*o);
        std::vector<TIniObject*> children;
        for (TIniObject* c = o->FirstObject(); c; c = o->NextObject(c)) children.push_back(c);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

std::u16string ClassOf(const TIniObject& o) { return FoldCase(o.GetClassName()); }

class TCollector {
public:
    TCollector(TIniFile& project, std::string root)
        : project(project), source(project, {false, 1}), root(std::move(root)) {}

    void Add(const char* kind, std::u16string_view name) {
        if (name.empty() || !seen.insert(FoldCase(name)).second) return;
        if (name.substr(0, kLoadFromDisk.size()) == kLoadFromDisk) {
            warnings.push_back(ToUtf8(name) + " stays on disk, not packed");
            return;
        }
        std::string path;
        if (ResolveDiskName(root, name, path))
            files.push_back({ToUtf8(name), kind, path, ""});
        else
            problems.push_back({ToUtf8(name), kind, "", "not found inside the project folder"});
    }
    void Refuse(const char* kind, std::u16string_view name, const char* why) {
        if (!seen.insert(FoldCase(name)).second) return;
        problems.push_back({ToUtf8(name), kind, "", why});
    }
    // A support file in the project text format (a theme, a skin), added to the package and read;
    // null when it is missing or does not parse.
    OwnPtr<TIniFile> AddAndLoad(const char* kind, std::u16string_view name) {
        Add(kind, name);
        OwnPtr<TFileStreamEx> stream = OpenDiskName(root, name);
        if (!stream) return nullptr;
        auto ini = MakeOwn<TIniFile>();
        try {
            if (!ini->LoadFromStream(*stream)) return nullptr;
        } catch (const std::exception&) {
            return nullptr;
        }
        return ini;
    }
    std::vector<TIniSection*> SlideSections() {
        std::vector<TIniSection*> out;
        for (int32_t i = 0; i < source.SlideCount(); ++i)
            if (TIniSection* s = source.SlideSection(i)) out.push_back(s);
        return out;
    }

    TIniFile& project;
    TVixSource source;
    std::string root;
    std::vector<TPackRef> files, problems;
    std::vector<std::string> warnings;
    std::set<std::u16string> seen;
};

void CollectObjectPictures(TCollector& c) {
    for (const std::u16string& name : AskedPictureNames(c.project)) c.Add("picture", name);
}

void CollectBackgrounds(TCollector& c) {
    TIniSection* main = c.source.MainSection();
    if (main->ReadInteger(u"opt_bstyle", 0) == 2) c.Add("background", main->ReadString(u"opt_bname", u""));
    for (TIniSection* s : c.SlideSections()) {
        if (s->ReadString(u"UsePersonal", u"") != u"1" || s->ReadString(u"Pers_Fon", u"") != u"1") continue;
        if (s->ReadInteger(u"bstyle", 0) == 2) c.Add("background", s->ReadString(u"bname", u""));
    }
}

void CollectLogo(TCollector& c) {
    TIniSection* main = c.source.MainSection();
    if (main->ReadBool(u"opt_logo", false)) c.Add("logo", main->ReadString(u"opt_logo_fn", u""));
}

TIniObject* MusicObject(TIniIdentList& list) {
    for (TIniObject* o = list.FirstObject(); o; o = list.NextObject(o))
        if (SameTextIgnoreCase(o->GetName(), u"Music")) return o;
    return nullptr;
}

// Music and slide sounds: the structured form when the main section has a "Music" object,
// else the classic keys (only read when the show uses music).
void CollectMusic(TCollector& c) {
    TIniSection* main = c.source.MainSection();
    auto structured = [&](TIniObject& music) {
        ForEachObject(music, [&](TIniObject& o) {
            const std::u16string cls = ClassOf(o);
            if (cls != u"tmusicitem" && cls != u"tsoundcomment") return;
            std::u16string file = o.ReadString(u"FileName", u"");
            if (FoldCase(file) != u"error") c.Add("music", file);
        });
    };
    if (TIniObject* music = MusicObject(*main)) {
        structured(*music);
        for (TIniSection* s : c.SlideSections())
            if (TIniObject* m = MusicObject(*s)) structured(*m);
        return;
    }
    if (!main->ReadBool(u"opt_usemusic", false)) return;
    const int32_t count = std::clamp(main->ReadInteger(u"opt_music_count", 0), 0, kMaxListedFiles);
    for (int32_t i = 1; i <= count; ++i)
        c.Add("music", main->ReadString(u"opt_music" + AsciiToU16(std::to_string(i)), u""));
    for (TIniSection* s : c.SlideSections()) {
        std::u16string sound = s->ReadString(u"Sound", u"");
        if (sound != u"@") c.Add("music", sound);
        if (s->ReadString(u"UsePersonal", u"") != u"1" || s->ReadString(u"MusicAction", u"") != u"2") continue;
        const int32_t n = std::clamp(s->ReadInteger(u"MusicCount", 0), 0, kMaxListedFiles);
        for (int32_t i = 1; i <= n; ++i)
            c.Add("music", s->ReadString(u"SubMusic" + AsciiToU16(std::to_string(i)), u""));
    }
}

// Video objects and the clip definitions of the main section; "LoadFromDisk" clips are left
// where they are, as the project asks.
void CollectVideos(TCollector& c) {
    auto add = [&](TIniIdentList& keys) {
        std::u16string file = keys.ReadString(u"FileName", u"");
        if (file.empty()) return;
        // The player opens such a clip from disk by this name: it is not a package entry.
        c.Add("video", keys.ReadBool(u"LoadFromDisk", false) ? std::u16string(kLoadFromDisk) + file : file);
    };
    ForEachObject(*c.source.MainSection(), [&](TIniObject& o) {
        if (ClassOf(o) == u"videoclip") add(o);
    });
    for (TIniSection* s : c.SlideSections())
        ForEachObject(*s, [&](TIniObject& o) {
            const std::u16string cls = ClassOf(o);
            if (cls == u"video" || cls == u"mainvideo") add(o);
        });
}

// Button themes: "btn.ini" in the theme's folder below "PathToButtons", and the part pictures
// it names, which must lie in that folder.
void CollectButtonThemes(TCollector& c) {
    static constexpr const char16_t* kStates[] = {u"NormalState", u"HoverState", u"ClickState"};
    static constexpr const char16_t* kParts[] = {u"LeftTop", u"Top", u"RightTop", u"Right", u"RightBottom",
                                                  u"Bottom", u"LeftBottom", u"Left", u"Center"};
    const std::u16string base = c.source.MainSection()->ReadString(u"PathToButtons", u"");
    std::set<std::u16string> themes;
    std::vector<std::u16string> order;
    for (TIniSection* s : c.SlideSections())
        ForEachObject(*s, [&](TIniObject& o) {
            if (ClassOf(o) != u"button") return;
            std::u16string theme = o.ReadString(u"Theme", u"");
            if (!theme.empty() && themes.insert(FoldCase(theme)).second) order.push_back(theme);
        });
    for (const std::u16string& theme : order) {
        std::u16string folder;
        if (!NameBelowFolder(base, theme, folder)) {
            c.Refuse("button theme", theme, "a theme name that leaves the buttons folder");
            continue;
        }
        OwnPtr<TIniFile> ini = c.AddAndLoad("button theme", folder + u"\\btn.ini");
        if (!ini) continue;
        for (const char16_t* state : kStates) {
            TIniSection* section = ini->FindSection(state);
            if (!section) continue;
            for (const char16_t* part : kParts) {
                std::u16string value = section->ReadString(part, u"");
                std::u16string file = value.substr(0, value.find(u','));
                if (file.empty()) continue;
                std::u16string name;
                if (NameBelowFolder(folder, file, name))
                    c.Add("button theme", name);
                else
                    c.Refuse("button theme", file, "a theme part outside its theme folder");
            }
        }
    }
}

// The navigation-bar skin: the skin file and every "flnm_" picture, relative to its folder.
void CollectNavigationSkin(TCollector& c) {
    const std::u16string skin = c.source.MainSection()->ReadString(u"opt_nav_inifile", u"");
    if (skin.empty()) return;
    OwnPtr<TIniFile> ini = c.AddAndLoad("navigation skin", skin);
    if (!ini) return;
    const std::u16string folder = FolderOfName(skin);
    for (TCommonIniItem* item = ini->First(); item; item = item->Next()) {
        if (item->Kind() != TIniItemKind::Section) continue;
        auto* section = static_cast<TIniSection*>(item);
        for (TCommonIniItem* k = section->First(); k; k = k->Next()) {
            if (k->Kind() != TIniItemKind::Ident) continue;
            auto* ident = static_cast<TIniIdent*>(k);
            if (FoldCase(ident->GetName()).rfind(u"flnm_", 0) != 0) continue;
            std::u16string file(ident->GetValue());
            if (file.empty()) continue;
            std::u16string name;
            if (NameBelowFolder(folder, file, name))
                c.Add("navigation skin", name);
            else
                c.Refuse("navigation skin", file, "a skin picture outside the skin's folder");
        }
    }
}

// The reference kinds, one row each; a new kind of reference is a new row.
struct TRefKind {
    const char* name;
    void (*collect)(TCollector&);
};
constexpr TRefKind kRefKinds[] = {
    {"picture", CollectObjectPictures},
    {"background", CollectBackgrounds},
    {"logo", CollectLogo},
    {"music", CollectMusic},
    {"video", CollectVideos},
    {"button theme", CollectButtonThemes},
    {"navigation skin", CollectNavigationSkin},
};

}  // namespace

std::vector<std::string> ReferenceKindNames() {
    std::vector<std::string> names;
    for (const TRefKind& k : kRefKinds) names.push_back(k.name);
    return names;
}

bool StoreUncompressed(const std::string& name) {
    static constexpr const char* kStored[] = {".jpg", ".jpeg", ".jpe", ".ogg", ".oga", ".mp3",
                                              ".avi", ".mp4", ".m4v", ".mov", ".wmv", ".mkv",
                                              ".mpg", ".mpeg", ".webm", ".flv"};
    const std::string lower = AsciiLower(name);
    for (const char* ext : kStored) {
        const size_t n = std::char_traits<char>::length(ext);
        if (lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0) return true;
    }
    return false;
}

TProjectPackPlan PlanProjectPackage(const std::string& projectFile) {
    OwnPtr<TVixShowLocator> show = LocateProjectFile(projectFile);
    if (!show || !show->Project()) throw std::runtime_error(ToUtf8(kCantLoadVixText) + ": " + projectFile);
    // The names are resolved where the player looks for them: the locator's base folder.
    TCollector c(*show->Project(), show->Accessor()->BaseFolder());
    c.seen.insert(FoldCase(kProjectEntryName));
    for (const TRefKind& k : kRefKinds) k.collect(c);
    TProjectPackPlan plan;
    plan.projectPath = projectFile;
    plan.files = std::move(c.files);
    plan.problems = std::move(c.problems);
    plan.warnings = std::move(c.warnings);
    // Name order: the package does not depend on the order the project mentions its files in.
    std::sort(plan.files.begin(), plan.files.end(),
              [](const TPackRef& a, const TPackRef& b) { return a.name < b.name; });
    return plan;
}

}  // namespace vix
