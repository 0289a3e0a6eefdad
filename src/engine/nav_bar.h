// The navigation bars: the skin-driven classic bar (`TNavBar`) on the common base
// (`TCustomNavBar`). A bar reads its skin, lays its cells and buttons out, renders itself into
// one 32-bit picture (only the rectangle that changed) and turns mouse events in its own pixels
// into button states and clicks.
//
// Threads: the engine thread only (the overlay owns the bar). Ownership: the bar owns its
// picture; skin pictures live in the TSkinPictures the caller gives (it outlives the bar).
// Units: bar pixels, program milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "base/geometry.h"
#include "base/object.h"
#include "imaging/bitmap.h"
#include "show/actions.h"

namespace vix {

class TIniStorage;
class TIniSection;

// A skin that cannot make a bar. The message is the one the log gets.
VIX_COMMON_EXCEPTION_CLASS(ENavSkinError, TCommonException);

// Caps on skin counts, checked before anything is allocated.
constexpr int32_t kMaxNavCells = 64;    // "ColsCount", "RowsCount"
constexpr int32_t kMaxNavObjects = 32;  // "Count" of [Objects]
// The bar picture: within the picture caps and at most 2^24 pixels (64 MiB), far above any bar.
constexpr int64_t kMaxNavBarPixels = int64_t(1) << 24;

// The seven button names a skin may provide, in their fixed order.
constexpr std::u16string_view kNavButtonNames[] = {u"home",  u"backward", u"forward", u"pause",
                                                   u"print", u"help",     u"exit"};
// The action a button name performs ("home" goes to the first slide); none for other names.
TVixActionInfo NavButtonAction(std::u16string_view name);

// Skin pictures by name, each loaded once (a missing one is logged once and stays missing).
class TSkinPictures {
public:
    // Opens the picture of a full entry name as "A8R8G8B8", or null.
    using Loader = std::function<OwnPtr<TSysBitmap>(const std::u16string& entry)>;
    TSkinPictures(Loader loader, std::u16string folder)
        : m_loader(std::move(loader)), m_folder(std::move(folder)) {}
    // name relative to the skin's folder; null when missing or empty.
    const TSysBitmap* Get(const std::u16string& name);
    // The folder of an entry name ("" when none): both separators split.
    static std::u16string FolderOf(std::u16string_view entry);

private:
    Loader m_loader;
    std::u16string m_folder;
    std::map<std::u16string, OwnPtr<TSysBitmap>> m_cache;  // by folded name
};

// One part of a skin picture. picture null or bounds empty: nothing is drawn.
struct TNavTexture {
    const TSysBitmap* picture = nullptr;
    TRect bounds;
    bool Drawable() const { return picture && !bounds.IsEmpty(); }
};

struct TNavBarCallbacks {
    std::function<void(const TRect& changed)> pictureChanged;
    std::function<void(const std::u16string& buttonName)> buttonClicked;
    std::function<bool()> isPlaying;
    // The video-style bar: its volume control (0..100), its track (a show time, ms) and the
    // show's length (ms).
    std::function<void(int32_t volume)> volumeChanged;
    std::function<void(double ms)> seek;
    std::function<double()> totalLength;
    bool showBackground = false;  // "opt_nav_showbg"
    int32_t hue = 0;              // "opt_nav_hue", degrees
};

enum TNavButtonState : int32_t { kNavNormal = 0, kNavHover = 1, kNavPressed = 2, kNavDisabled = 3 };

class TCustomNavBar {
public:
    // Mouse event types and the left button.
    static constexpr int32_t kMove = 0, kDown = 1, kUp = 2;
    static constexpr int32_t kLeftButton = 1;
    static constexpr uint8_t kLeftHeld = 16;  // shift bit: the left button is down

    virtual ~TCustomNavBar() = default;

    // The operations, in slot order. LoadSkin throws ENavSkinError for a skin that makes no bar.
    virtual void LoadSkin(TIniStorage& skin, TSkinPictures& pictures) = 0;
    virtual void SetVisibleButtons(const std::vector<std::u16string>& names) = 0;
    virtual void Mouse(int32_t button, uint8_t shift, int32_t type, int32_t y, int32_t x) = 0;
    virtual void Update(double time) = 0;
    virtual void SetVolume(int32_t volume) {}
    virtual void SetWidth(int32_t width) {}
    virtual void SetHeight(int32_t height) {}
    virtual void SetScale(double scale) {}

    // Lays the bar out and renders it whole; false (one log line) when it makes no picture.
    virtual bool Layout() = 0;
    const TSysBitmap* Picture() const { return m_picture.get(); }
    bool Tracking() const { return m_tracking; }
    // Button names the skin provides, in skin order.
    const std::vector<std::u16string>& Available() const { return m_available; }

protected:
    explicit TCustomNavBar(TNavBarCallbacks callbacks) : m_callbacks(std::move(callbacks)) {}

    TNavBarCallbacks m_callbacks;
    OwnPtr<TSysBitmap> m_picture;
    std::vector<std::u16string> m_available;
    bool m_tracking = false;
};

class TNavBar : public TCustomNavBar {
public:
    struct Cell {
        bool repeat = false;
        TNavTexture texture;
        TRect place;  // in the bar, after Layout
    };
    struct Button {
        std::u16string name;
        int32_t state = kNavNormal;
        TNavTexture face[4], back[4], play[4];  // by state; play: while paused
        bool grayNormal = false, grayDisabled = false;
        int32_t shiftPressed = 0, left = 0, top = 0, space = 0;
        TRect box;  // in the bar, after Layout
    };

    explicit TNavBar(TNavBarCallbacks callbacks) : TCustomNavBar(std::move(callbacks)) {}

    void LoadSkin(TIniStorage& skin, TSkinPictures& pictures) override;
    void SetVisibleButtons(const std::vector<std::u16string>& names) override;
    void Mouse(int32_t button, uint8_t shift, int32_t type, int32_t y, int32_t x) override;
    void Update(double time) override;
    bool Layout() override;

    // Tests and the skin check.
    int32_t Columns() const { return m_columns; }
    int32_t Rows() const { return m_rows; }
    const Cell& CellAt(int32_t column, int32_t row) const;  // 1-based
    TPoint ButtonsCell() const { return m_buttonsCell; }
    const std::vector<Button>& Visible() const { return m_visible; }
    // A button that is disabled never changes state and never acts.
    void SetDisabled(const std::u16string& name, bool disabled);
    // Renders the changed rectangle (if any) and reports it.
    void Render();

private:
    Button* ButtonAt(int32_t x, int32_t y);
    void SetState(Button& b, int32_t state);
    void Track(int32_t x, int32_t y, bool inside);
    void DrawRect(const TRect& clip);
    const TNavTexture& FaceFor(const Button& b) const;

    int32_t m_columns = 0, m_rows = 0;
    std::vector<Cell> m_cells;  // column-major: (c - 1) * rows + (r - 1)
    TPoint m_buttonsCell;       // 1-based
    int32_t m_offsetLeft = 0, m_offsetTop = 0, m_offsetRight = 0, m_offsetBottom = 0;
    std::vector<Button> m_buttons;  // every available button, skin order
    std::vector<Button> m_visible;
    int32_t m_pressed = -1;  // index into m_visible
    bool m_playing = true;
    TRect m_dirty;
};

}  // namespace vix
