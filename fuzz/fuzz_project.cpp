// vix-fuzz-libs: vix_project vix_base
// Project texts: parse, write, parse again; the model and the written bytes must not change,
// and the getters must cope with any value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/exceptions.h"
#include "project/ini_file.h"

namespace {

// Aborts on a broken property so that the fuzzer records the input as a crash.
void Check(bool ok) {
    if (!ok) std::abort();
}

// Only crashes and sanitizer reports matter here, so every result is thrown away. Objects are
// walked by name and class, then each identifier item is read through every typed getter.
void ReadValues(vix::TIniIdentList& list) {
    for (vix::TIniObject* o = list.FirstObject(); o; o = list.NextObject(o)) {
        (void)o->GetName();
        (void)o->GetClassName();
    }
    for (vix::TCommonIniItem* p = list.First(); p; p = p->Next()) {
        if (p->Kind() != vix::TIniItemKind::Ident) continue;
        std::u16string name(static_cast<vix::TIniIdent*>(p)->GetName());
        int32_t ints[4];
        double floats[6];
        std::u16string strings[2];
        (void)list.ReadInteger(name, 0);
        (void)list.ReadFloat(name, 0);
        (void)list.ReadIntegers(name, ints);
        (void)list.ReadFloats(name, floats);
        (void)list.ReadStrings(name, strings);
        (void)list.ReadColorA(name, 0);
        vix::TIniRectF r;
        vix::TIniPointF pair;
        list.ReadRectF(name, r, pair);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Both files get the same hook so that "inherited" parses as a keyword on both sides of the
    // round trip.
    auto hook = [](std::u16string_view w) { return w == u"inherited"; };
    vix::TIniFile first;
    first.SetKeywordHook(hook);
    bool loaded;
    try {
        loaded = first.LoadFromMemory(bytes);
    } catch (const vix::EInvalidChar&) {
        return 0;
    }
    // Round trip: reloading the saved text must succeed exactly when the first load did. On
    // success the tree dumps must match, and a second save must give the same bytes, so saving is
    // stable.
    std::string saved = first.SaveToString();
    vix::TIniFile second;
    second.SetKeywordHook(hook);
    Check(second.LoadFromMemory(saved) == loaded);
    if (loaded) {
        Check(vix::DumpIniTree(second) == vix::DumpIniTree(first));
        Check(second.SaveToString() == saved);
    }
    // The main section is read, then every top-level section again, so main may be read twice.
    if (vix::TIniSection* s = first.FindSection(u"main")) ReadValues(*s);
    for (vix::TCommonIniItem* p = first.First(); p; p = p->Next())
        if (p->Kind() == vix::TIniItemKind::Section) ReadValues(*static_cast<vix::TIniSection*>(p));
    // Assign must copy the whole tree: the copy's dump must equal the original's.
    vix::TIniFile copy;
    copy.Assign(first);
    Check(vix::DumpIniTree(copy) == vix::DumpIniTree(first));
    return 0;
}
