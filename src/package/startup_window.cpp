// "-startup": the show plays its startup window instead of its slides. The project entry is
// replaced by a generated project of one slide (the startup dialog), without music, in a fixed
// window, which keeps the file map, the help dialog and the custom dialogs of the show.
#include "package/startup_window.h"

#include "base/log.h"
#include "base/strings.h"
#include "package/file_accessor.h"
#include "project/ini_file.h"

namespace vix {

namespace {

// Custom dialogs copied at most; the count comes from show data.
constexpr int32_t kMaxCustomDialogs = 1000;

// CloneInto copies the section into the other ini file; the returned copy is what later steps
// rename or change.
TIniSection* CopySection(TIniSection* from, TIniFile& into) {
    return static_cast<TIniSection*>(from->CloneInto(&into));
}

// Decimal text of a number, e.g. 640 becomes "640"; every numeric identifier written below goes
// through it.
std::u16string Decimal(int64_t v) { return AsciiToU16(std::to_string(v)); }

}  // namespace

bool MakeStartupProject(TIniFile& given, TIniFile& generated) {
    TIniSection* dialog = given.FindSection(u"dialog_startup");
    TIniSection* givenMain = given.FindSection(u"main");
    TIniSection* fileMap = given.FindSection(u"FileMap");
    // Returning before Clear leaves generated as it was, and the caller passes the stream through.
    if (!dialog || !givenMain || !fileMap) return false;
    generated.Clear();

    // The copied "main" keeps every other option of the show; the table overwrites only its listed
    // identifiers, e.g. opt_startupwidth 800 becomes opt_scr_width "800", and 640 by 480 is used
    // when the size is absent.
    TIniSection* main = CopySection(givenMain, generated);
    const struct {
        const char16_t* ident;
        std::u16string value;
    } values[] = {
        {u"opt_fcp", u"0"},
        {u"opt_repeat", u"stop"},
        {u"opt_scr_full", u"0"},
        {u"opt_scr_fullfixedsize", u"0"},
        {u"opt_scr_width", Decimal(givenMain->ReadInteger(u"opt_startupwidth", 640))},
        {u"opt_scr_height", Decimal(givenMain->ReadInteger(u"opt_startupheight", 480))},
        {u"opt_scr_caption", givenMain->ReadString(u"stw_caption", u"Startup Window")},
        {u"opt_hidecursor", u"0"},
        {u"opt_synch_count", u"0"},
        {u"opt_synchpos1", u"1000"},
        {u"opt_synch_pointscount", u"1"},
        {u"opt_slidescount", u"1"},
        {u"opt_fx_enable", u"0"},
        {u"opt_fx_neweffectscount", u"0"},
        {u"opt_runapponexit", u"0"},
        {u"opt_runapponexitiflastslide", u"1"},
        {u"opt_runapponexitfn", u""},
        {u"opt_lockf1", givenMain->ReadBool(u"opt_lockf1", true) ? u"1" : u"0"},
    };
    for (const auto& v : values) main->WriteString(v.ident, v.value);
    // The startup window plays without the show's music.
    for (TIniObject* o = main->FirstObject(); o;) {
        // The successor is read before o is freed, so the walk never touches a freed object.
        TIniObject* next = main->NextObject(o);
        if (SameTextIgnoreCase(o->GetClassName(), u"Music")) TCommonObject::Free(o);
        o = next;
    }

    // The startup dialog becomes the one slide, matching opt_slidescount "1" above.
    CopySection(dialog, generated)->SetName(u"slide1");
    CopySection(fileMap, generated);
    if (TIniSection* help = given.FindSection(u"dialog_help")) CopySection(help, generated);

    const int32_t count = givenMain->ReadInteger(u"opt_customdialogscount", 0);
    main->WriteString(u"opt_customdialogscount", Decimal(count));
    // Idents count from 0 while dialog sections count from 1: custom_dialog0 pairs with
    // "dialog_1_". An ident the show lacks is written as "NotFound".
    for (int32_t i = 0; i < count && i < kMaxCustomDialogs; ++i) {
        const std::u16string ident = u"custom_dialog" + Decimal(i);
        main->WriteString(ident, givenMain->ReadString(ident, u"NotFound"));
        if (TIniSection* d = given.FindSection(u"dialog_" + Decimal(i + 1) + u"_"))
            CopySection(d, generated);
    }
    return true;
}

void ApplyStartupTransform(TFileAccessor& accessor, const std::u16string& projectEntry) {
    // The lambda holds its own copy of projectEntry. Other names and a null stream pass through
    // untouched.
    accessor.SetStreamTransform([projectEntry](std::u16string_view name, OwnPtr<TStream>& stream) {
        if (name != projectEntry || !stream) return;
        // Kept so a project that does not parse or convert is rewound and handed on as if unread.
        const int64_t start = stream->Position();
        try {
            TIniFile given, generated;
            if (given.LoadFromStream(*stream) && MakeStartupProject(given, generated)) {
                auto out = MakeOwn<TMemoryStream>();
                generated.SaveToStream(*out);
                out->SetPosition(0);
                // The generated project, rewound to its start, replaces the given stream. An
                // exception is logged and ends at the same rewind.
                stream = std::move(out);
                return;
            }
        } catch (const std::exception& e) {
            LogWrite(std::string("Startup window: ") + e.what());
        }
        stream->SetPosition(start);
    });
}

}  // namespace vix
