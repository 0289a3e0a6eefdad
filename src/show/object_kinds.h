// The kinds of slide objects: pictures (with grey, sepia, aspect, border and crop variants and
// sprite-sheet animation), texts, buttons, masks, boxes, frames and view ports. Pictures are
// always asked from the slide host by name; generated pictures get names that encode how they
// are made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "show/decor_keys.h"
#include "show/vix_object.h"

namespace vix {

// StandardObjectFactories() (declared with the chain) makes these kinds.

enum class TProcessing : uint8_t { None = 0, Grayscale = 1, Sepia = 2 };

struct TAnimationParams {
    int32_t columns = 1, rows = 1;
    int32_t count = 1;
    std::vector<int32_t> durations;  // ms of slide time, one per frame
    int32_t repeatCount = 0;         // 0: endless
    float offset = 0;                // ms
    bool Tiled() const { return columns > 1 || rows > 1; }
};

// "AnimInterval": integers separated by ','; at most count values; later frames repeat the
// last given value; an empty or unreadable text gives 100 ms per frame.
std::vector<int32_t> FrameDurations(std::u16string_view text, int32_t count);
// The cell shown at a slide time (ms since the slide start).
int32_t CurrentCell(const TAnimationParams& anim, double slideTime);

// Generated picture names.
std::u16string GrayName(std::u16string_view name);
std::u16string SepiaName(std::u16string_view name);
std::u16string AspectName(std::u16string_view aspect, std::u16string_view name);
std::u16string BorderName(const TBorderParams& b, std::u16string_view name);
std::u16string MaskName(std::u16string_view name);

class TVixImage : public TVixObject {
public:
    TVixImage(TVixObject* parent, std::u16string identity, bool mainImage = false);
    ~TVixImage() override;

    void ReadSettings(TCommonIniSection& section, bool reload) override;
    bool Update(bool recursive) override;
    // Asks the host for the picture (once); failures leave the object without one.
    virtual void LoadImage();
    // The name asked from the host.
    virtual std::u16string PictureName() const;
    virtual float ImageOpacity() { return Opacity(); }
    // Makes the level it will draw ready in the drawer (loader thread, before the slide is
    // shown); a picture that cannot be decoded is dropped.
    void PrepareResources(TDeviceDrawer& drawer) override;
    void ReleaseResources(TDeviceDrawer& drawer) override;

    // The reduction level chosen from the required pixel size (0 for animated pictures).
    int32_t ResolutionLevel() const;
    // How the picture is drawn, but for the sprite cell: the one description the draw and the
    // preparation share.
    ImageDrawParams DrawParams();
    // Shadow blur scale: sqrt(w·h)/400 of the reduced size.
    virtual float ShadowBlurScale() const;
    TImage* Picture() const { return m_picture.get(); }
    TRect CellRect(int32_t cell) const;

    bool mainImage;
    bool antialiased = true;
    std::u16string customAspect;
    uint8_t filtering = 2;  // 0 nearest, 1 bilinear, 2 default
    std::u16string imageName;
    float mipLodBias = 0;
    TProcessing processing = TProcessing::None;
    TBorderParams border;
    TAnimationParams animation;

protected:
    // Hands a second look's picture (hover, pressed) to the drawer; one the drawer cannot take
    // is dropped, logged under `what`.
    void PrepareLook(TDeviceDrawer& drawer, OwnPtr<TImage>& picture, const char* what);
    void DrawSelf(TDeviceDrawer& drawer) override;
    void ReadImageKeys(TCommonIniSection& s);
    bool ShadowSource(TShadowSource& out) override;
    bool ShadowPlacement(TShadowPlacement& out) override;

    // Height-based crop values turned width-based from the bordered picture's source.
    void ConvertCropToWidth();

    OwnPtr<TImage> m_picture;
    std::u16string m_loadedName;  // the name m_picture was asked by
    int32_t m_pictureWidth = 0, m_pictureHeight = 0;  // full picture (all cells)
    bool m_loadTried = false;
};

enum TFontStyle : uint8_t { kBold = 1, kItalic = 2, kUnderline = 4, kStrikeOut = 8 };

class TVixText : public TVixImage {
public:
    TVixText(TVixObject* parent, std::u16string identity, bool comment = false);
    void ReadSettings(TCommonIniSection& section, bool reload) override;
    // Texts get their pictures once the slide is built (BuildText), not when read.
    void LoadImage() override {}
    float ShadowBlurScale() const override;

    // "Text" with one pair of enclosing quotes removed and "^&" turned into line breaks.
    static std::u16string DecodeText(std::u16string_view raw);
    // The text keys alone (a button's caption reads them from the button's section).
    void ReadTextKeys(TCommonIniSection& section);

    // Expands the macros, measures the text through the host and opens one picture per look,
    // sized for the required size of the preparation pass. Once; PrepareResources calls it.
    void BuildText();
    // What a macro gives in this text's slide (the value callback of the macro expander).
    std::u16string MacroValue(const std::u16string& macro);

    enum TLook : uint8_t { kLookNormal = 0, kLookHover = 1, kLookPressed = 2 };
    // The "Text: " name of a look (after BuildText).
    const std::u16string& LookKey(int look) const { return m_keys[size_t(look)]; }
    TImage* LookPicture(int look) const { return m_looks[size_t(look)].get(); }
    // The expanded lines (after BuildText).
    const std::vector<std::u16string>& Lines() const { return m_lines; }
    // Where the text's picture lies in the box (box pixels), and its scale over the layout at
    // scale 1; empty before BuildText or when no text could be made.
    TVec2 PlacedOrigin() const { return m_placedOrigin; }
    TVec2 PlacedSize() const { return m_placedSize; }
    float PictureScale() const { return m_scale; }
    // The em height in box pixels (text shadows size themselves by it).
    float FontSize() const { return m_fontSize; }

    void PrepareResources(TDeviceDrawer& drawer) override;
    void ReleaseResources(TDeviceDrawer& drawer) override;

    bool comment;
    std::u16string text;
    TColor3 colour, hoverColour, clickColour;
    std::u16string fontName;
    uint8_t fontStyle = 0;
    int32_t align = 1;  // 0 left, 1 centre, 2 right
    int32_t lineSpacing = 0;
    bool rasterize = false;  // read, unused: the text is always drawn from outlines
    std::u16string rasterizedGuid;
    float shiftX = 0, shiftY = 0;
    uint8_t look = kLookNormal;  // set by the input handling
    float opacityFactor = 1;     // a button's caption: its "TxtOpacity" / 100

    float ImageOpacity() override { return Opacity() * opacityFactor; }

protected:
    void DrawSelf(TDeviceDrawer& drawer) override;
    bool ShadowSource(TShadowSource& out) override;
    bool ShadowPlacement(TShadowPlacement& out) override;

private:
    // The picture of the look shown now (the normal look when that one has none).
    TImage* ShownPicture() const;

    bool m_built = false;
    std::vector<std::u16string> m_lines;
    std::u16string m_keys[3];
    OwnPtr<TImage> m_looks[3];
    TVec2 m_placedOrigin, m_placedSize;
    float m_scale = 0;
    float m_fontSize = 0;
    // The main picture's EXIF, read once when a macro first asks.
    bool m_exifRead = false;
    std::u16string m_exifComment, m_exifDescription, m_exifDateTime;
};

// The inset of a button's caption, percent of the button height: the caption's height is the
// rest.
constexpr double kButtonCaptionInset = 40;

// A button's width for template height H, caption aspect a (width / height) and the minimum
// width and caption offset (percent of H): max(H, round(H·min/100),
// round((H − round(m·H/100))·a + H·offset/100)), rounding halves to even; within 1..65535
// (non-finite terms count 0).
int32_t ButtonWidth(int32_t templateHeight, double captionAspect, double minWidth, double offset,
                    double inset = kButtonCaptionInset);

class TVixButton : public TVixImage {
public:
    using TVixImage::TVixImage;
    void ReadSettings(TCommonIniSection& section, bool reload) override;
    // Once the caption exists: the theme from the host ("aqua" when the button's own cannot be
    // had, none when neither can), the width, and one "Button: " picture per look.
    void LoadImage() override;
    float ShadowBlurScale() const override;
    float ImageOpacity() override;
    void PrepareResources(TDeviceDrawer& drawer) override;
    void ReleaseResources(TDeviceDrawer& drawer) override;

    // The "Button: " name of a look (empty without a theme), and its picture.
    const std::u16string& LookKey(int look) const { return m_keys[size_t(look)]; }
    TImage* LookPicture(int look) const { return look == 0 ? m_picture.get() : m_looks[size_t(look)].get(); }

    std::u16string theme;      // as the section names it
    std::u16string usedTheme;  // the theme the pictures come from; empty: none
    float buttonOpacity = 100, textOpacity = 100;
    int32_t hue = 0, saturation = 0, lightness = 0;
    // The section's own values, when it has them.
    std::optional<float> ownMinWidth, ownOffsetX;
    // In use once the theme is known: the section's, else the theme's (else 100 for the offset).
    float minWidth = 0;
    float offsetX = 100;
    // The caption, one of the button's children (freed with them); null before reading.
    TVixText* caption = nullptr;

protected:
    void DrawSelf(TDeviceDrawer& drawer) override;
    // The button's picture casts its shape; distances are measured on 3 × its height.
    bool ShadowSource(TShadowSource& out) override;

private:
    bool m_ownHoverColour = false, m_ownClickColour = false;
    std::u16string m_keys[3];
    OwnPtr<TImage> m_looks[3];  // hover and pressed; the normal look is m_picture
};

class TVixMask : public TVixImage {
public:
    using TVixImage::TVixImage;
    void ReadSettings(TCommonIniSection& section, bool reload) override;
    std::u16string PictureName() const override { return MaskName(imageName); }
    // Inside a view port: the view port's opacity times its own.
    float Opacity() override;

protected:
    // A mask shapes its view port; it casts no shadow of its own.
    bool ShadowSource(TShadowSource&) override { return false; }
};

class TVixBox : public TVixObject {
public:
    TVixBox(TVixObject* parent, std::u16string identity);
    ~TVixBox() override;
    void ReadSettings(TCommonIniSection& section, bool reload) override;
    void ReleaseResources(TDeviceDrawer& drawer) override;

    uint8_t fillKind = 8;
    TColor3 colour1, colour2;
    int32_t alpha1 = 255, alpha2 = 255;
    bool antialiased = false;
    BoxDrawParams boxParams;

protected:
    void DrawSelf(TDeviceDrawer& drawer) override;
    void ReadBoxKeys(TCommonIniSection& s);
    bool ShadowSource(TShadowSource& out) override {
        return RectangleShadowSource(out, fillKind, alpha1, alpha2);
    }
    bool ShadowPlacement(TShadowPlacement& out) override {
        out = ObjectPlacement();
        return true;
    }
};

class TVixFrame : public TVixBox {
public:
    using TVixBox::TVixBox;
    void ReadSettings(TCommonIniSection& section, bool reload) override;
};

class TVixViewPort : public TVixObject {
public:
    TVixViewPort(TVixObject* parent, std::u16string identity);
    void ReadSettings(TCommonIniSection& section, bool reload) override;
    bool Update(bool recursive) override;
    std::vector<TVixMask*> Masks() const;

    bool backgroundFill = false;  // "BkFillMode"
    TColor3 backgroundColour;

protected:
    void DrawSelf(TDeviceDrawer& drawer) override;
    bool ShadowSource(TShadowSource& out) override {
        return RectangleShadowSource(out, 8, 255, 255);
    }
    bool ShadowPlacement(TShadowPlacement& out) override {
        out = ObjectPlacement();
        return true;
    }
};

}  // namespace vix
