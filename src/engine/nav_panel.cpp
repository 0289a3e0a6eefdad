/*
 * Builds the navigation panel for a slide from the show's main section. Create picks the
 * video-style or classic bar from the skin, and wires the bar's callbacks to the panel: m_serial
 * counts picture changes and m_pending takes the action of a click or seek. It then loads the
 * skin, sets the visible buttons, lays the bar out and places it on the slide as m_screen. The
 * lambdas capture the heap-allocated panel by reference, and returning the unique_ptr does not
 * move that object. Mouse maps window pixels into bar pixels, forwards the event and returns the
 * action the bar queued during that call.
 */
#include "engine/nav_panel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/log.h"
#include "base/strings.h"
#include "engine/placement.h"
#include "engine/video_nav_bar.h"
#include "imaging/decoders.h"
#include "project/ini_items.h"

namespace vix {

std::unique_ptr<TNavPanel> TNavPanel::Create(TIniSection& main, const TRect& slideRect,
                                             const SkinOpener& openSkin,
                                             TSkinPictures::Loader loadPicture,
                                             TNavPanelCallbacks callbacks) {
    // No "opt_fcp" means no panel and no log line.
    if (!main.ReadBool(u"opt_fcp", false)) return nullptr;
    const std::u16string entry = main.ReadString(u"opt_nav_inifile", u"");
    // An empty entry name or a missing opener is logged as a skin not found.
    std::unique_ptr<TIniStorage> skin = entry.empty() || !openSkin ? nullptr : openSkin(entry);
    if (!skin) {
        LogWrite(u"Navigation bar: skin not found: " + entry);
        return nullptr;
    }
    const double viewScale = main.ReadFloat(u"opt_nav_viewscale", 10);
    // The negated test also rejects NaN; infinity is rejected separately.
    if (!(viewScale > 0) || !std::isfinite(viewScale)) {
        LogWrite("Navigation bar: no bar at a view scale of 0 or less");
        return nullptr;
    }
    TIniSection* common = skin->FindSection(u"Common");
    const bool video = common && common->ReadBool(u"VideoStyle", false);

    std::unique_ptr<TNavPanel> panel(new TNavPanel);
    TNavPanel& p = *panel;
    p.m_video = video;
    // Skin pictures are looked up in the skin's own folder: "skins/blue/bar.ini" gives
    // "skins/blue".
    p.m_pictures = std::make_unique<TSkinPictures>(std::move(loadPicture), TSkinPictures::FolderOf(entry));
    TNavBarCallbacks bar;
    bar.isPlaying = callbacks.isPlaying;
    bar.showBackground = main.ReadBool(u"opt_nav_showbg", false);
    bar.hue = main.ReadInteger(u"opt_nav_hue", 0);
    bar.pictureChanged = [&p](const TRect&) { ++p.m_serial; };
    bar.buttonClicked = [&p](const std::u16string& name) { p.m_pending = NavButtonAction(name); };
    bar.volumeChanged = callbacks.volumeChanged;
    // The length is read once; NaN, infinite or negative values become 0.
    const double total = std::isfinite(callbacks.totalLength) ? std::max(0.0, callbacks.totalLength) : 0;
    bar.totalLength = [total] { return total; };
    bar.seek = [&p](double ms) {
        // Rounded and clamped to 0..INT32_MAX: 1234.6 ms becomes 1235.
        p.m_pending = {action_Seek, int32_t(std::clamp(std::round(ms), 0.0, 2147483647.0)), {}};
    };
    if (video) p.m_bar = std::make_unique<TVideoNavBar>(std::move(bar));
    else p.m_bar = std::make_unique<TNavBar>(std::move(bar));
    // Only skin errors are caught, logged and turned into no panel.
    try {
        p.m_bar->LoadSkin(*skin, *p.m_pictures);
    } catch (const ENavSkinError& e) {
        LogWrite(e.Message());
        return nullptr;
    }
    // The buttons the show lists, in its order; names the skin lacks are skipped.
    std::vector<std::u16string> visible;
    // At most 64 names; empty ones are skipped here, and names the skin lacks are logged by
    // SetVisibleButtons.
    const int32_t count = std::clamp(main.ReadInteger(u"opt_newnavbuttons_count", 0), 0, 64);
    for (int32_t i = 1; i <= count; ++i) {
        std::u16string name = main.ReadString(u"opt_newnavbutton" + FromUtf8(std::to_string(i)), u"");
        if (!name.empty()) visible.push_back(std::move(name));
    }
    p.m_bar->SetVisibleButtons(visible);

    if (video) {
        // As wide as the slide, at its own scale, drawn 1:1 at the bottom centre.
        auto& v = static_cast<TVideoNavBar&>(*p.m_bar);
        v.SetWidth(slideRect.Width());
        // The height is a percentage of the slide height, capped at 1000 and clamped to
        // 1..kMaxImageSide: a 600-pixel slide at 10 gives 60. Without an explicit view scale the
        // bar's own default is used.
        if (main.ReadBool(u"opt_nav_usevideoscale", false)) {
            const double percent = main.FindIdent(u"opt_nav_viewscale") ? viewScale : v.DefaultScale();
            v.SetHeight(int32_t(std::clamp(std::round(slideRect.Height() * std::min(percent, 1000.0) * 0.01), 1.0,
                                           double(kMaxImageSide))));
        } else {
            // The bar is scaled by the screen DPI over 96, so 144 dpi gives 1.5; a missing or bad
            // DPI counts as 96.
            const double dpi = std::isfinite(callbacks.screenDpi) && callbacks.screenDpi > 0 ? callbacks.screenDpi : 96;
            v.SetScale(dpi / 96);
        }
        v.SetVolume(callbacks.volume);
        if (!v.Layout()) return nullptr;
        const TSysBitmap& picture = *v.Picture();
        const TPoint at = PlaceItem(slideRect, {0, 100, 0, 100}, picture.Width(), picture.Height());
        // The video bar is shown at its picture's own size.
        p.m_screen = TRect::FromSize(at.x, at.y, picture.Width(), picture.Height());
        return panel;
    }

    if (!p.m_bar->Layout()) return nullptr;
    const TSysBitmap& picture = *p.m_bar->Picture();
    // The classic bar is scaled to viewScale percent of the slide height, keeping its aspect: a
    // 600-pixel slide at 10 gives 60, and a 300 x 50 picture then gets a width of 360.
    const double height = double(slideRect.Height()) * std::min(viewScale, 1000.0) / 100;
    const double width = height * picture.Width() / picture.Height();
    const int64_t w = int64_t(std::nearbyint(width)), h = int64_t(std::nearbyint(height));
    if (w < 1 || h < 1 || w > kMaxImageSide * 4 || h > kMaxImageSide * 4) {
        LogWrite("Navigation bar: the panel would be " + std::to_string(w) + " x " + std::to_string(h) +
                 " pixels; no bar");
        return nullptr;
    }
    // The position name defaults to "Center" and the offset to 0.
    const TPlacement place = PlacementFor(PanelPositionFromName(main.ReadString(u"opt_cp", u"Center")),
                                          main.ReadFloat(u"opt_nav_offset", 0));
    const TPoint at = PlaceItem(slideRect, place, double(w), double(h));
    p.m_screen = TRect::FromSize(at.x, at.y, int32_t(w), int32_t(h));
    return panel;
}

void TNavPanel::Update(double time) { m_bar->Update(time); }

TNavPanel::MouseResult TNavPanel::Mouse(int32_t type, int32_t x, int32_t y, int32_t button, uint8_t shift) {
    MouseResult r;
    const TSysBitmap* picture = Picture();
    if (!picture || m_screen.IsEmpty()) return r;
    const bool inside = x >= m_screen.left && x < m_screen.right && y >= m_screen.top && y < m_screen.bottom;
    // Events are forwarded while the pointer is inside, was inside at the last event (so the bar
    // sees it leave) or a drag is in progress, and only for moves and left presses or releases.
    const bool forward = (inside || m_over || m_bar->Tracking()) &&
                         (type == TCustomNavBar::kMove ||
                          ((type == TCustomNavBar::kDown || type == TCustomNavBar::kUp) &&
                           button == TCustomNavBar::kLeftButton));
    if (forward) {
        // Window pixels to bar pixels, in 64 bits (the mouse-out point is far outside).
        auto map = [](int64_t v, int64_t from, int64_t extent, int64_t size) {
            const int64_t d = (v - from) * size;
            const int64_t q = d / extent - (d % extent != 0 && d < 0 ? 1 : 0);
            return int32_t(std::clamp<int64_t>(q, -1, size));
        };
        const int32_t bx = map(x, m_screen.left, m_screen.Width(), picture->Width());
        const int32_t by = map(y, m_screen.top, m_screen.Height(), picture->Height());
        // The bar's callbacks set m_pending during this call. It is cleared on both sides so only
        // this event's action is returned.
        m_pending = {};
        m_bar->Mouse(button, shift, type, by, bx);
        r.action = m_pending;
        m_pending = {};
    }
    // Updated after forwarding, so the first event outside still reaches the bar.
    m_over = inside;
    r.over = inside;
    // Any event over the panel that queued nothing reports action_NavPanelMouse.
    if (r.over && r.action.action == action_None) r.action = {action_NavPanelMouse, -1, {}};
    return r;
}

}  // namespace vix
