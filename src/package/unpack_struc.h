// The package directory: one section per entry ("_ps", "_sz", "_pm") and "$protection$".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/object.h"
#include "base/stream.h"

namespace vix {

class TIniFile;
class TCommonIniSection;

// The directory section of the package's own data.
inline constexpr char16_t kProtectionSection[] = u"$protection$";

// Read-only after Load, so it may be shared between threads.
class TUnpackStruc : public TCommonRefObject {
public:
    // Parses the inflated directory text; null when it does not load. Reader errors (bad
    // UTF-8) propagate.
    static RefPtr<TUnpackStruc> Load(TStream& text);

    // The section name of an entry name: "[" and "]" become "<" and ">".
    static std::u16string SectionNameOf(std::u16string_view entryName);

    // The section of an entry name: "[" and "]" read as "<" and ">", letter case ignored.
    const TCommonIniSection* FindSection(std::u16string_view entryName) const;

    struct TEntryKeys {
        std::optional<std::u16string> position;  // "_ps"
        std::optional<std::u16string> size;      // "_sz"
        std::optional<std::u16string> method;    // "_pm"
    };
    TEntryKeys FindEntryKeys(std::u16string_view entryName) const;
    // A value of the "$protection$" section.
    std::optional<std::u16string> ReadProtection(std::u16string_view key) const;
    // Every section name in file order, "$protection$" included.
    std::vector<std::u16string> SectionNames() const;

    const TIniFile& Ini() const { return *m_ini; }

protected:
    void Cleanup() override;

private:
    TUnpackStruc();
    OwnPtr<TIniFile> m_ini;
};

}  // namespace vix
