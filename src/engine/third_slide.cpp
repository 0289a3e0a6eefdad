/*
 * Builds the overlay's logo and navigation-panel picture items from the show's main section, then
 * runs the layer each frame. Dialogs form a stack with at most one fade running at a time, tracked
 * by m_fading, m_closing and m_fadePending. SetTime drives that fade through DialogFade, and a
 * fade starts only after Draw has drawn the dialog once. SetTime also runs the panel's auto-hide
 * fade. HitTest offers mouse events to the dialogs from the top down, then to the panel. Closed
 * dialogs wait in m_retired until the next Draw or ReleaseResources, because freeing them needs
 * the drawer.
 */
#include "engine/third_slide.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/log.h"
#include "base/strings.h"
#include "engine/placement.h"
#include "imaging/pixel_format.h"
#include "imaging/resample.h"
#include "project/ini_items.h"
#include "show/input_mapping.h"

namespace vix {

namespace {

// Falls back to def for NaN or infinity, since std::clamp passes a NaN straight through.
double Finite(double v, double def) { return std::isfinite(v) ? v : def; }
}  // namespace

OwnPtr<TSysBitmap> ReduceLogo(const TBitmap& picture, double targetHeight, double& drawnWidth,
                              double& drawnHeight) {
    const int32_t pw = picture.Width(), ph = picture.Height();
    if (ph <= 0 || pw <= 0) {
        LogWrite("Logo not shown: the picture has no size");
        return nullptr;
    }
    // Keeps the picture's aspect: a 400x200 picture with a target height of 48 gives a target
    // width of 96.
    const double th = targetHeight, tw = th * pw / ph;
    // The negated comparisons also reject a NaN target.
    if (!(th >= 1) || !(tw >= 1) || !std::isfinite(tw)) {
        LogWrite("Logo not shown: it would be smaller than one pixel");
        return nullptr;
    }
    // Halving rounds up; with targets of at least one pixel the loop ends.
    int32_t w = pw, h = ph;
    // Trace for 400x200 with a 96x48 target: halving gives 200x100, then 100x50, then stops
    // because 100 < 192. The bitmap stays below twice the target on at least one side, and the
    // axes set in BuildLogo scale it to the exact size when drawn.
    while (w >= 2 * tw && h >= 2 * th) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    // The result is null when the clone is not a TSysBitmap.
    OwnPtr<TBitmap> copy = picture.CloneAs(FormatA8R8G8B8(), &TSysBitmap::Class);
    auto source = OwnAs<TSysBitmap>(copy);
    if (!source) return nullptr;
    drawnWidth = tw;
    drawnHeight = th;
    // The picture was already near the target size, so the converted copy is used as it is.
    if (w == pw && h == ph) return source;
    OwnPtr<TSysBitmap> reduced = NewSysBitmap(w, h, FormatA8R8G8B8());
    ResizeBilinear(*source, *reduced);
    return reduced;
}

// The logo is pushed before the panel, so the panel draws over it; changed forces the first draw.
TThirdSlide::TThirdSlide(TIniSection& main, TOverlaySetup setup) : m_setup(std::move(setup)) {
    BuildLogo(main);
    BuildPanel(main);
    changed = true;
}

TThirdSlide::~TThirdSlide() = default;

uint32_t TThirdSlide::Now() const { return m_setup.now ? m_setup.now() : ProgramMs(); }

void TThirdSlide::BuildLogo(TIniSection& main) {
    if (!main.ReadBool(u"opt_logo", false)) return;
    const std::u16string name = main.ReadString(u"opt_logo_fn", u"");
    if (name.empty()) return;
    const double size = main.ReadFloat(u"opt_logo_size", 10);
    if (!(size > 0) || !std::isfinite(size)) {
        LogWrite("Logo not shown: \"opt_logo_size\" is not above 0");
        return;
    }
    OwnPtr<TImage> loaded = m_setup.openPicture ? m_setup.openPicture(name) : nullptr;
    TBitmap* level0 = loaded ? loaded->GetBitmap() : nullptr;
    if (!level0) {
        LogWrite(u"Logo not shown: cannot load " + name);
        return;
    }
    const TRect& r = m_setup.slideRect;
    double w = 0, h = 0;
    // Example: a slide rectangle 600 pixels high with size 10 gives a target height of 60 pixels.
    OwnPtr<TSysBitmap> picture = ReduceLogo(*level0, r.Height() * std::min(size, 1000.0) / 100, w, h);
    if (!picture) return;
    const TPlacement place =
        PlacementFor(LogoPosition(main.ReadInteger(u"opt_logo_pos", 0)), main.ReadFloat(u"opt_logo_offset", 0));
    const TPoint at = PlaceItem(r, place, w, h);
    PictureItem item;
    // A missing value gives 100, and a non-finite one also becomes 100; the result is then clamped
    // to 0..100.
    item.params.opacity = float(std::clamp(Finite(main.ReadFloat(u"opt_logo_opacity", 100), 100), 0.0, 100.0));
    item.origin = {float(at.x), float(at.y)};
    // Scale from the bitmap's pixels to the drawn size, for example 96 / 100 = 0.96.
    item.axes = {float(w / picture->Width()), float(h / picture->Height())};
    item.image = ImageFromBitmap(std::move(picture), u"Logo: " + name);
    m_logoIndex = int32_t(m_items.size());
    m_items.push_back(std::move(item));
}

void TThirdSlide::BuildPanel(TIniSection& main) {
    TNavPanel::SkinOpener openSkin = m_setup.openText;
    // Skin pictures get the same A8R8G8B8 conversion as the logo, with no reduction.
    TSkinPictures::Loader load = [this](const std::u16string& entry) -> OwnPtr<TSysBitmap> {
        OwnPtr<TImage> image = m_setup.openPicture ? m_setup.openPicture(entry) : nullptr;
        TBitmap* level0 = image ? image->GetBitmap() : nullptr;
        if (!level0) return nullptr;
        OwnPtr<TBitmap> copy = level0->CloneAs(FormatA8R8G8B8(), &TSysBitmap::Class);
        return OwnAs<TSysBitmap>(copy);
    };
    TNavPanelCallbacks callbacks;
    callbacks.isPlaying = m_setup.isPlaying;
    // The volume is read once, as the bar's starting value.
    callbacks.volume = m_setup.volume ? m_setup.volume() : 100;
    callbacks.volumeChanged = m_setup.volumeChanged;
    callbacks.totalLength = m_setup.totalLength;
    callbacks.screenDpi = m_setup.screenDpi;
    m_panel = TNavPanel::Create(main, m_setup.slideRect, openSkin, std::move(load), std::move(callbacks));
    // With no panel there is no detector; SetTime and HitTest return before touching either.
    if (!m_panel) return;

    m_autoHide = main.ReadBool(u"opt_hidenavbar", false);
    const bool hiddenAtStart = m_autoHide && main.ReadBool(u"opt_nav_hideonstartup", false);
    const double interval = std::clamp(Finite(main.ReadFloat(u"opt_nav_hideinterval", 0), 0), 0.0, 86400.0);
    // A non-finite fade length becomes 0, which SetTime treats as an instant change.
    m_fadeOut = Finite(main.ReadFloat(u"opt_nav_hidefadeout", 1000), 0);
    m_fadeIn = Finite(main.ReadFloat(u"opt_nav_fadein", 500), 0);
    m_detector = std::make_unique<TPanelRestDetector>(uint32_t(interval * 1000), Now());
    m_detector->SetForceHidden(hiddenAtStart);
    m_hidden = hiddenAtStart;
    m_opacity = hiddenAtStart ? 0 : 100;
    // A starting point of 100 at the current time means the start state counts as fully reached.
    m_fadeFrom = 100;
    m_fadeStart = Now();

    const TSysBitmap* picture = m_panel->Picture();
    const TRect& s = m_panel->ScreenRect();
    PictureItem item;
    // This item borrows the panel's picture, which is why m_items is declared after m_panel and
    // destroyed before it.
    item.image = ImageFromBitmap(const_cast<TSysBitmap&>(*picture), u"Navigation bar");
    item.params.opacity = float(m_opacity);
    item.params.filterMode = 1;
    // The serial tells the drawer which content the picture holds; SyncPanelPicture updates it
    // when the panel repaints.
    item.params.contentSerial = m_panel->PictureSerial();
    m_panelSerial = m_panel->PictureSerial();
    item.origin = {float(s.left), float(s.top)};
    item.axes = {float(s.Width()) / float(picture->Width()), float(s.Height()) / float(picture->Height())};
    m_panelIndex = int32_t(m_items.size());
    m_items.push_back(std::move(item));
}

void TThirdSlide::SyncPanelPicture() {
    if (!m_panel || m_panelIndex < 0) return;
    if (m_panel->PictureSerial() != m_panelSerial) {
        m_panelSerial = m_panel->PictureSerial();
        m_items[size_t(m_panelIndex)].params.contentSerial = m_panelSerial;
        changed = true;
    }
}

// ---- dialogs ---------------------------------------------------------------------------------

void TThirdSlide::OpenDialog(OwnPtr<TVixDialog> dialog) {
    if (!dialog) return;
    // While a close is running, a new dialog goes straight to m_retired and is never shown.
    if (m_closing) {
        m_retired.push_back(std::move(dialog));
        return;
    }
    for (size_t i = 0; i < m_dialogs.size(); ++i) {
        // A dialog with the same name is already open: the new one is dropped and the open one
        // fades out, so the same action toggles it.
        if (m_dialogs[i].dialog->name == dialog->name) {
            m_retired.push_back(std::move(dialog));
            CloseDialog(int32_t(i));
            return;
        }
    }
    // The dialog stays invisible until DialogFade starts its fade after the first draw.
    dialog->fade = 0;
    m_dialogs.push_back({std::move(dialog), false, Now()});
    m_fading = int32_t(m_dialogs.size()) - 1;
    m_fadePending = true;
    changed = true;
}

void TThirdSlide::CloseDialog(int32_t index) {
    if (m_closing || m_dialogs.empty()) return;
    // An index of -1 or out of range means the top dialog.
    if (index < 0 || size_t(index) >= m_dialogs.size()) index = int32_t(m_dialogs.size()) - 1;
    // Only marks the close; DialogFade removes the dialog once its fade drops below 1.
    m_closing = true;
    m_fadePending = true;
    m_fading = index;
}

void TThirdSlide::ClosePausingDialogs() {
    // Finds the topmost pausing dialog.
    int32_t top = -1;
    for (int32_t i = int32_t(m_dialogs.size()) - 1; i >= 0 && top < 0; --i)
        if (m_dialogs[size_t(i)].dialog->pauses) top = i;
    if (top < 0) return;
    // The pausing dialogs under the topmost one go at once; that one fades out.
    for (int32_t i = top - 1; i >= 0; --i) {
        if (!m_dialogs[size_t(i)].dialog->pauses) continue;
        m_retired.push_back(std::move(m_dialogs[size_t(i)].dialog));
        m_dialogs.erase(m_dialogs.begin() + i);
        --top;
        // Removing the dialog that was fading cancels its close, so the CloseDialog call below is
        // not ignored.
        if (m_fading == i) {
            m_closing = false;
            m_fading = -1;
        } else if (m_fading > i) {
            --m_fading;
        }
        changed = true;
    }
    CloseDialog(top);
}

TVixDialog* TThirdSlide::TopDialog() const {
    return m_dialogs.empty() ? nullptr : m_dialogs.back().dialog.get();
}

bool TThirdSlide::HasPausingDialog() const {
    return std::any_of(m_dialogs.begin(), m_dialogs.end(), [](const DialogEntry& d) { return d.dialog->pauses; });
}

void TThirdSlide::DialogFade(uint32_t now) {
    if (m_fading < 0 || size_t(m_fading) >= m_dialogs.size()) return;
    DialogEntry& e = m_dialogs[size_t(m_fading)];
    // Waits for the first draw, so the fade's clock starts once the dialog's resources exist.
    if (!e.drawn) return;
    TVixDialog& d = *e.dialog;
    // Example: a close 100 ms into the 200 ms span gives progress 50 and fade 50. A dialog closed
    // while its fade is still below 1 skips this block and is removed at once.
    if (!m_closing || d.fade >= 1) {
        if (m_fadePending) {
            m_fadePending = false;
            m_dialogFadeStart = now;
            m_dialogFadeEnd = now + kDialogFadeMs;
        }
        const double span = double(m_dialogFadeEnd - m_dialogFadeStart);
        const double progress = std::clamp(double(now - m_dialogFadeStart) / span * 100, 0.0, 100.0);
        const double value = m_closing ? 100 - progress : progress;
        if (std::fabs(value - d.fade) > 0.001) {
            d.fade = float(value);
            changed = true;
        }
        // A fade-in that has finished releases m_fading, so another fade can start.
        if (!m_closing && progress >= 100) m_fading = -1;
    }
    if (m_closing && d.fade < 1) {
        m_retired.push_back(std::move(e.dialog));
        m_dialogs.erase(m_dialogs.begin() + m_fading);
        m_closing = false;
        m_fading = -1;
        changed = true;
    }
}

// ---- time and mouse --------------------------------------------------------------------------

void TThirdSlide::SetTime(double t) {
    const uint32_t now0 = Now();
    DialogFade(now0);
    // Each dialog advances by the time since it was opened.
    for (DialogEntry& e : m_dialogs) e.dialog->Advance(double(now0 - e.opened));
    if (!m_panel) return;
    m_panel->Update(t);
    SyncPanelPicture();
    if (!m_autoHide) return;
    const uint32_t now = Now();
    // A pointer over the panel keeps restarting the rest timer, so the bar never hides under it.
    if (m_panel->Over()) m_detector->Restart(now);
    const bool resting = m_detector->Resting(now);
    if (resting != m_hidden) {
        m_hidden = resting;
        // The new fade continues from the opacity shown now.
        m_fadeFrom = m_hidden ? 100 - m_opacity : m_opacity;
        m_fadeStart = now;
    }
    const double length = m_hidden ? m_fadeOut : m_fadeIn;
    double progress = 100;
    // Example: a 1000 ms fade-out with m_fadeFrom 0, 250 ms in, gives progress 25 and opacity 75.
    if (length > 0) progress = std::clamp(m_fadeFrom + double(now - m_fadeStart) / length * 100, 0.0, 100.0);
    const double opacity = m_hidden ? 100 - progress : progress;
    if (std::fabs(opacity - m_opacity) > 0.001) {
        m_opacity = opacity;
        m_items[size_t(m_panelIndex)].params.opacity = float(opacity);
        changed2 = true;
    }
}

TThirdSlide::HitResult TThirdSlide::HitTest(uint8_t shift, int32_t x, int32_t type, int32_t button, int32_t y) {
    HitResult r;
    TVixObject* under = nullptr;
    // Walks from the top dialog down; the first one with an object under the pointer takes the
    // event, and the dialogs below it are not asked.
    for (size_t i = m_dialogs.size(); i-- > 0;) {
        TVixDialog& d = *m_dialogs[i].dialog;
        TSlideMouseResult m = HandleSlideMouse(d, shift, x, y, uint8_t(type), button);
        if (d.NeedsRedraw()) changed = true;
        if (m.object) {
            under = m.object;
            r.action = m.action;
            break;
        }
    }
    r.taken = under != nullptr || r.action.action != action_None;
    if (!m_panel) return r;
    // Every event, moves included, reaches the detector, so a mouse move brings a hidden bar back.
    if (m_detector) m_detector->Feed(x, y, Now());
    // Event types above kUp, such as a double click, stop here.
    if (type > TCustomNavBar::kUp) return r;
    // A bar faded out takes no clicks; the move above brings it back.
    if (m_autoHide && m_hidden && m_opacity < 1) return r;
    TNavPanel::MouseResult m = m_panel->Mouse(type, x, y, button, shift);
    SyncPanelPicture();
    // An action from the panel replaces one from a dialog.
    if (m.action.action != action_None) r.action = m.action;
    r.taken = under != nullptr || m.over || r.action.action != action_None;
    return r;
}

bool TThirdSlide::NeedsRedraw() {
    if (TDrawItem::NeedsRedraw()) return true;
    for (DialogEntry& e : m_dialogs)
        if (e.dialog->NeedsRedraw()) return true;
    return false;
}

int32_t TThirdSlide::HoverKind() const {
    if (!m_panel || (m_autoHide && m_hidden && m_opacity < 1)) return kHoverNone;
    return m_panel->Over() ? kHoverPanel : kHoverShown;
}

void TThirdSlide::Draw(TDeviceDrawer& drawer) {
    // Retired dialogs are released here because only Draw and ReleaseResources have a drawer.
    for (OwnPtr<TVixDialog>& d : m_retired)
        if (d) d->ReleaseResources(drawer);
    m_retired.clear();
    for (DialogEntry& e : m_dialogs) {
        // The first draw prepares the dialog's resources and sets drawn, which lets its fade
        // start.
        if (!e.drawn) {
            e.dialog->PrepareResources(drawer);
            e.dialog->PrepareResourcesAt(&drawer, 0);
        }
        drawer.DrawItem(*e.dialog);
        e.drawn = true;
    }
    for (size_t i = 0; i < m_items.size(); ++i) {
        PictureItem& item = m_items[i];
        if (!item.image) continue;
        // While a frame is captured, the panel is left out of it.
        if (m_capture && int32_t(i) == m_panelIndex) continue;
        // The x and y axis vectors scale the picture by axes, placing it at origin with its drawn
        // size.
        drawer.DrawImage(item.image.get(), {item.origin.x, item.origin.y, 0}, item.params, {0, item.axes.y, 0},
                         {item.axes.x, 0, 0}, {0, 0});
    }
    // Both change flags clear once the frame is drawn.
    changed = changed2 = false;
}

void TThirdSlide::ReleaseResources(TDeviceDrawer& drawer) {
    for (OwnPtr<TVixDialog>& d : m_retired)
        if (d) d->ReleaseResources(drawer);
    m_retired.clear();
    // Open dialogs and items give back the drawer's resources but stay in place.
    for (DialogEntry& e : m_dialogs)
        if (e.drawn) e.dialog->ReleaseResources(drawer);
    for (PictureItem& item : m_items)
        if (item.image) drawer.ReleaseImage(item.image.get());
}

}  // namespace vix
