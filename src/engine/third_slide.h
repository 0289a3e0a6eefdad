// The overlay layer drawn over the slides in every frame: the stack of the show's own dialogs
// (help and custom dialogs, each a slide, the top one last), then the show's logo and the
// navigation panel as picture items in drawing order. The engine makes one per opened show.
//
// Threads: made, timed, hit-tested and drawn on the engine thread. Ownership: the layer owns its
// pictures; before it is freed the engine calls ReleaseResources with the drawer that drew it.
// Units: window pixels, program milliseconds (the clock is injectable for tests), opacity in
// percent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "engine/nav_panel.h"
#include "imaging/image_store.h"
#include "render/draw_interface.h"
#include "show/actions.h"
#include "show/vix_object.h"

namespace vix {

class TFileAccessor;
class TIniSection;
class TIniStorage;

struct TOverlaySetup {
    // Package entries: a picture (decoded, any format) and a project text (the skin), or null.
    std::function<OwnPtr<TImage>(const std::u16string& entry)> openPicture;
    std::function<std::unique_ptr<TIniStorage>(const std::u16string& entry)> openText;
    TRect slideRect;  // window pixels
    std::function<bool()> isPlaying;
    // The video-style bar: the music volume (0..100) and its changes, the show's length (ms),
    // the screen's vertical DPI.
    std::function<int32_t()> volume;
    std::function<void(int32_t volume)> volumeChanged;
    double totalLength = 0;
    double screenDpi = 96;
    // Program milliseconds; default ProgramMs.
    std::function<uint32_t()> now;
};

class TThirdSlide : public TDrawItem {
public:
    struct PictureItem {
        OwnPtr<TImage> image;
        ImageDrawParams params;
        TVec2 origin;  // window pixels of the placed rectangle's corner
        TVec2 axes;    // placed size / picture size
    };
    struct HitResult {
        bool taken = false;
        TVixActionInfo action;
    };
    // Hover kinds: 0 no panel or hidden, 1 the panel is shown, 2 the mouse is over it.
    static constexpr int32_t kHoverNone = 0, kHoverShown = 1, kHoverPanel = 2;

    // Builds the logo and the panel from the show's main section.
    TThirdSlide(TIniSection& main, TOverlaySetup setup);
    ~TThirdSlide() override;

    // Per frame: the panel's play state and its auto-hide fade.
    void SetTime(double t);
    // type as TMouseData's (a double click is not passed to the panel).
    HitResult HitTest(uint8_t shift, int32_t x, int32_t type, int32_t button, int32_t y);
    int32_t HoverKind() const;
    // Dialogs. Opening is ignored while one closes; a dialog whose name is open already closes
    // that one instead (the same action toggles it). Fades take kDialogFadeMs from the dialog's
    // first draw.
    static constexpr uint32_t kDialogFadeMs = 200;
    void OpenDialog(OwnPtr<TVixDialog> dialog);
    // index -1 or out of range: the top one. Ignored while another close runs.
    void CloseDialog(int32_t index = -1);
    // Before slide navigation: every pausing dialog but the lowest goes at once, that one fades.
    void ClosePausingDialogs();
    TVixDialog* TopDialog() const;
    bool HasPausingDialog() const;
    size_t DialogCount() const { return m_dialogs.size(); }
    // Anything to draw (pictures, dialogs, or closed dialogs still to release).
    bool HasContent() const { return !m_items.empty() || !m_dialogs.empty() || !m_retired.empty(); }

    // Set while a frame is captured (printing, saving, rendering): the panel is not drawn.
    void SetCapture(bool capture) { m_capture = capture; }
    bool Capture() const { return m_capture; }

    void Draw(TDeviceDrawer& drawer) override;
    bool NeedsRedraw() override;
    // Frees what the drawer keeps for the layer's pictures.
    void ReleaseResources(TDeviceDrawer& drawer);

    const std::vector<PictureItem>& Items() const { return m_items; }
    int32_t LogoIndex() const { return m_logoIndex; }
    int32_t PanelIndex() const { return m_panelIndex; }
    TNavPanel* Panel() const { return m_panel.get(); }
    double PanelOpacity() const { return m_opacity; }
    bool PanelHidden() const { return m_hidden; }

private:
    struct DialogEntry {
        OwnPtr<TVixDialog> dialog;
        bool drawn = false;
        uint32_t opened = 0;  // program ms
    };
    void DialogFade(uint32_t now);
    void BuildLogo(TIniSection& main);
    void BuildPanel(TIniSection& main);
    void SyncPanelPicture();
    uint32_t Now() const;

    TOverlaySetup m_setup;
    std::unique_ptr<TNavPanel> m_panel;
    std::unique_ptr<TPanelRestDetector> m_detector;
    // After the panel: the panel's item borrows the bar's picture.
    std::vector<PictureItem> m_items;
    int32_t m_logoIndex = -1;
    int32_t m_panelIndex = -1;
    uint64_t m_panelSerial = 0;
    std::vector<DialogEntry> m_dialogs;
    std::vector<OwnPtr<TVixDialog>> m_retired;  // closed, freed at the next draw
    bool m_closing = false;
    bool m_fadePending = false;
    int32_t m_fading = -1;
    uint32_t m_dialogFadeStart = 0, m_dialogFadeEnd = 0;
    bool m_capture = false;
    // Auto-hide.
    bool m_autoHide = false;
    bool m_hidden = false;
    double m_fadeOut = 1000, m_fadeIn = 500;
    double m_opacity = 100;
    uint32_t m_fadeStart = 0;
    double m_fadeFrom = 0;  // progress the fade started at
};

// The logo's picture at its reduced size for a target height (pixels): halved while at least
// twice the target both ways, then resampled. Null (one log line) when the target is below one
// pixel or the picture has no height. drawnWidth and drawnHeight receive the target size.
OwnPtr<TSysBitmap> ReduceLogo(const TBitmap& picture, double targetHeight, double& drawnWidth,
                              double& drawnHeight);

}  // namespace vix
