// Themed button pictures: a theme is a folder of part pictures and a "btn.ini" that says which
// rectangle of the button each of nine parts covers, for three states. The producer assembles
// a button of any width from the parts (the middle column stretched), recolours it, and gives
// the "Incorrect Image: " picture when a part is missing or not template-sized.
//
// Threads: a producer is loaded once under its host's lock and read-only after; Picture may run
// on several threads at once. Part pictures come through the loader handed to each call (the
// show's accessor, so they live in its picture cache), never from a table of our own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/object.h"
#include "base/stream.h"
#include "imaging/bitmap_ops.h"
#include "imaging/image_store.h"
#include "show/button_key.h"

namespace vix {

// One part of a state: its picture file and its rectangle in template coordinates (right and
// bottom exclusive).
struct TBtnIniString {
    std::u16string file;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const TBtnIniString&) const = default;
};
// "file,x1,y1,x2,y2"; a number that cannot be read is 0.
TBtnIniString ParseBtnIniString(std::u16string_view text);

// The parts in the order a state's entries are kept.
enum TButtonPart : int {
    kPartLeftTop, kPartTop, kPartRightTop, kPartRight, kPartRightBottom, kPartBottom,
    kPartLeftBottom, kPartLeft, kPartCenter, kButtonPartCount
};
extern const char16_t* const kButtonPartNames[kButtonPartCount];  // "LeftTop" ... "Center"
extern const char16_t* const kButtonStateSections[3];  // "NormalState", "HoverState", "ClickState"
extern const char16_t kIncorrectImageText[];            // "Incorrect Image: "

// A part picture by its full name (theme folder, '\', file name); null when there is none.
using TButtonPartLoader = std::function<OwnPtr<TImage>(const std::u16string& name)>;

struct TButtonPicture {
    OwnPtr<TSysBitmap> bitmap;  // "A8R8G8B8", W × template height; or the error picture
    bool incorrect = false;     // the error picture
    bool stopped = false;       // the yield hook ended a copy early
};

class TButtonProducer : public TCommonObject {
public:
    explicit TButtonProducer(std::u16string theme) : m_theme(std::move(theme)) {}

    // Reads "btn.ini"; folder is where the part pictures lie. False (and not loaded) when the
    // text does not parse or the template size is 0 or beyond the picture caps.
    bool Load(TStream& stream, const std::u16string& folder);
    bool LoadFromText(std::string_view bytes, const std::u16string& folder);

    const std::u16string& Theme() const { return m_theme; }
    const std::u16string& Folder() const { return m_folder; }
    bool Loaded() const { return m_loaded; }
    const TBtnIniString& Entry(int state, int part) const { return m_entries[size_t(state * kButtonPartCount + part)]; }
    int32_t TemplateWidth() const { return m_templateWidth; }
    int32_t TemplateHeight() const { return m_templateHeight; }
    TButtonTheme ThemeInfo() const;

    // The button of a state (0–2) and width. yield (may be empty) is asked after each target
    // column; a stop ends that part's copy and is reported. No bitmap for a state outside 0–2,
    // a width that with the template height passes the caps, or an unloaded producer.
    TButtonPicture Picture(int state, int width, int lightness, int saturation, int hue,
                           const TButtonPartLoader& load, const TYieldHook& yield = {}) const;

private:
    std::u16string m_theme, m_folder;
    TBtnIniString m_entries[3 * kButtonPartCount];
    TColor3 m_colour;
    float m_offset = 0, m_minWidth = 0;
    bool m_hasOffset = false;
    uint8_t m_filtering = 2;
    int32_t m_templateWidth = 0, m_templateHeight = 0;
    bool m_loaded = false;
};

// The picture that stands for a button whose theme is broken: the text yellow on blue.
OwnPtr<TSysBitmap> IncorrectImagePicture(const std::u16string& file);

// The producers of one slide host.
class TButtonProducerHost {
public:
    using TOpener = std::function<OwnPtr<TStream>(const std::u16string& name)>;
    // The producer of a theme, loaded from folder + "\btn.ini" through open on first use (once:
    // a theme that did not load is not read again). Null when it is not loaded.
    TButtonProducer* Producer(const std::u16string& theme, const std::u16string& folder,
                              const TOpener& open);
    // The newest producer of that exact theme name, else null.
    TButtonProducer* Find(const std::u16string& theme);

private:
    std::mutex m_lock;
    std::vector<OwnPtr<TButtonProducer>> m_producers;  // under m_lock; never removed
};

// Theme folder below the buttons folder: joined by '\' unless the folder ends with one.
std::u16string ButtonThemeFolder(const std::u16string& buttonsFolder, const std::u16string& theme);

}  // namespace vix
