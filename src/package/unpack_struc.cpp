/*
 * Holds the parsed package directory as an ini file with one section per entry name. Section names
 * are entry names with "[" and "]" turned into "<" and ">". Load builds it from the directory
 * text; later lookups return raw value strings for an entry or for "$protection$".
 */
#include "package/unpack_struc.h"

#include "project/ini_file.h"

namespace vix {

// E.g. "a[1].jpg" becomes "a<1>.jpg".
std::u16string TUnpackStruc::SectionNameOf(std::u16string_view entryName) {
    std::u16string s(entryName);
    for (char16_t& c : s) {
        if (c == u'[')
            c = u'<';
        else if (c == u']')
            c = u'>';
    }
    return s;
}

namespace {
std::optional<std::u16string> Value(TIniIdentList* list, std::u16string_view key) {
    if (!list) return std::nullopt;
    TIniIdent* ident = list->FindIdent(key);
    if (!ident) return std::nullopt;
    // The value text is copied, an empty value included; nullopt comes only from a missing section
    // or key.
    return std::u16string(ident->GetValue());
}
}  // namespace

TUnpackStruc::TUnpackStruc() : m_ini(MakeOwn<TIniFile>()) {}

void TUnpackStruc::Cleanup() {
    m_ini.reset();
    TCommonRefObject::Cleanup();
}

RefPtr<TUnpackStruc> TUnpackStruc::Load(TStream& text) {
    RefPtr<TUnpackStruc> s = RefPtr<TUnpackStruc>::Adopt(new TUnpackStruc);
    // A text that does not parse gives null, and the half-built object goes with s.
    if (!s->m_ini->LoadFromStream(text)) return nullptr;
    return s;
}

// The ini model has no const lookups (it hashes names on first use); the directory is not
// changed after Load, and only the loading thread ran those first uses.
const TCommonIniSection* TUnpackStruc::FindSection(std::u16string_view entryName) const {
    return m_ini->FindSection(SectionNameOf(entryName));
}

TUnpackStruc::TEntryKeys TUnpackStruc::FindEntryKeys(std::u16string_view entryName) const {
    TIniSection* section = m_ini->FindSection(SectionNameOf(entryName));
    return {Value(section, u"_ps"), Value(section, u"_sz"), Value(section, u"_pm")};
}

std::optional<std::u16string> TUnpackStruc::ReadProtection(std::u16string_view key) const {
    return Value(m_ini->FindSection(kProtectionSection), key);
}

std::vector<std::u16string> TUnpackStruc::SectionNames() const {
    std::vector<std::u16string> names;
    // Only section items are collected; items of other kinds are skipped.
    for (TCommonIniItem* item = m_ini->First(); item; item = item->Next())
        if (item->Kind() == TIniItemKind::Section)
            names.push_back(static_cast<TCommonIniSection*>(item)->GetName());
    return names;
}

}  // namespace vix
