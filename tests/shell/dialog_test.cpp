// The dialog set driven by synthetic input, and the player's two dialogs built on it.
#include "shell/dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/vix_dialogs.h"

namespace vix {
namespace {

// Two fields, a check box and two buttons, in that order.
struct TSample {
    // Members are initialised in declaration order, so items are added as name, secret, box, OK,
    // cancel, which is the tab order the tests expect.
    TDialog dialog{"Sample", 200, 100};
    TDialogItem& name = dialog.Add(TDialogItemKind::Edit, {5, 5, 195, 19}, "");
    TDialogItem& secret = dialog.Add(TDialogItemKind::Edit, {5, 25, 195, 39}, "");
    TDialogItem& box = dialog.Add(TDialogItemKind::CheckBox, {5, 45, 195, 55}, "Box");
    TDialogItem& ok = dialog.Add(TDialogItemKind::Button, {80, 80, 130, 94}, "OK", kDialogOk);
    TDialogItem& cancel = dialog.Add(TDialogItemKind::Button, {140, 80, 190, 94}, "Cancel", kDialogCancel);
    TSample() {
        secret.masked = true;
        secret.SetValue("");
        // Only OK is the default button, so Enter in a field presses it.
        ok.isDefault = true;
    }
};

// The click point is the integer middle of the item's pixel rectangle; for example, left 80 and
// right 130 give 105.
int CentreX(const TDialogItem& i) { return (i.Pixels().left + i.Pixels().right) / 2; }
int CentreY(const TDialogItem& i) { return (i.Pixels().top + i.Pixels().bottom) / 2; }

TEST(Dialog, TabWalksTheFocusableItemsInOrderBothWays) {
    TSample s;
    // Index 0 is the starting focus, and the last entry shows Tab wrapping from cancel back to
    // name.
    TDialogItem* forward[] = {&s.name, &s.secret, &s.box, &s.ok, &s.cancel, &s.name};
    EXPECT_EQ(s.dialog.Focus(), &s.name);  // the first focusable item
    for (size_t i = 1; i < std::size(forward); ++i) {
        s.dialog.KeyDown(TDialogKey::Tab);
        EXPECT_EQ(s.dialog.Focus(), forward[i]) << i;
    }
    // The second argument marks Shift, so Shift+Tab from name wraps back to cancel.
    s.dialog.KeyDown(TDialogKey::Tab, true);
    EXPECT_EQ(s.dialog.Focus(), &s.cancel);
    // Disabled and hidden items are passed over.
    s.box.enabled = false;
    // With the box disabled and OK hidden, Tab from secret passes over both and lands on cancel.
    s.ok.visible = false;
    s.dialog.SetFocus(&s.secret);
    s.dialog.KeyDown(TDialogKey::Tab);
    EXPECT_EQ(s.dialog.Focus(), &s.cancel);
}

// Each case runs on a fresh sample laid out at 96 dpi, so the item pixel rectangles used for
// clicks exist.
TEST(Dialog, EnterEscSpaceAndClicksEndWithTheRightCommand) {
    struct Case {
        const char* what;
        std::function<void(TSample&)> act;
        int result;  // 0: still open
    } cases[] = {
        {"Enter in a field presses the default button", [](TSample& s) { s.dialog.KeyDown(TDialogKey::Enter); }, kDialogOk},
        {"Enter on a button presses that one",
         [](TSample& s) { s.dialog.SetFocus(&s.cancel); s.dialog.KeyDown(TDialogKey::Enter); }, kDialogCancel},
        {"Esc cancels", [](TSample& s) { s.dialog.KeyDown(TDialogKey::Escape); }, kDialogCancel},
        {"Space on a button presses it",
         [](TSample& s) { s.dialog.SetFocus(&s.ok); s.dialog.KeyDown(TDialogKey::Space); }, kDialogOk},
        {"Space on the box ticks it, nothing ends",
         [](TSample& s) { s.dialog.SetFocus(&s.box); s.dialog.KeyDown(TDialogKey::Space); }, 0},
        {"a click on Cancel",
         [](TSample& s) {
             s.dialog.MouseDown(CentreX(s.cancel), CentreY(s.cancel));
             s.dialog.MouseUp(CentreX(s.cancel), CentreY(s.cancel));
         }, kDialogCancel},
        {"pressed on OK, released outside: nothing",
         [](TSample& s) {
             s.dialog.MouseDown(CentreX(s.ok), CentreY(s.ok));
             // The release at (1, 1) is off the button, so the press is dropped and nothing ends.
             s.dialog.MouseUp(1, 1);
         }, 0},
        {"a disabled default button is not pressed",
         [](TSample& s) { s.ok.enabled = false; s.dialog.KeyDown(TDialogKey::Enter); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSample s;
        s.dialog.Layout(96);
        c.act(s);
        EXPECT_EQ(s.dialog.Result(), c.result);
    }
    // A handler may keep the dialog open.
    TSample s;
    std::vector<int> seen;
    // The handler's return value decides whether the dialog ends: it refuses OK from Enter and
    // accepts cancel from Escape, and each command reaches it once.
    s.dialog.onCommand = [&](int command) { seen.push_back(command); return command == kDialogCancel; };
    s.dialog.KeyDown(TDialogKey::Enter);
    EXPECT_FALSE(s.dialog.Ended());
    s.dialog.KeyDown(TDialogKey::Escape);
    EXPECT_EQ(s.dialog.Result(), kDialogCancel);
    EXPECT_EQ(seen, (std::vector<int>{kDialogOk, kDialogCancel}));
    // A click ticks and unticks the box.
    TSample t;
    // Clicks toggle the box: the first ticks it and the second unticks it.
    for (bool want : {true, false}) {
        t.dialog.MouseDown(CentreX(t.box), CentreY(t.box));
        t.dialog.MouseUp(CentreX(t.box), CentreY(t.box));
        EXPECT_EQ(t.box.checked, want);
    }
}

TEST(Dialog, EditingTypedTextCaretSelectionAndClipboard) {
    TSample s;
    std::string clipboard = "pasted\r\nsecond line";
    s.dialog.clipboardText = [&] { return clipboard; };
    s.dialog.setClipboardText = [&](const std::string& t) { clipboard = t; };
    s.dialog.TextInput("h\xc3\xa9llo");
    EXPECT_EQ(s.name.Value(), "h\xc3\xa9llo");
    // The caret moves by whole characters: from the end, three Left presses bring it to just after
    // the two-byte character, which Backspace then removes.
    s.dialog.KeyDown(TDialogKey::Left);
    s.dialog.KeyDown(TDialogKey::Left);
    s.dialog.KeyDown(TDialogKey::Left);
    s.dialog.KeyDown(TDialogKey::Backspace);  // the two-byte character goes whole
    EXPECT_EQ(s.name.Value(), "hllo");
    s.dialog.KeyDown(TDialogKey::Home);
    // Two Shift+Right presses from Home select the first two characters, so Copy puts hl on the
    // clipboard.
    s.dialog.KeyDown(TDialogKey::Right, true);
    s.dialog.KeyDown(TDialogKey::Right, true);
    s.dialog.KeyDown(TDialogKey::Copy);
    EXPECT_EQ(clipboard, "hl");
    s.dialog.TextInput("X");  // typing replaces the selection
    EXPECT_EQ(s.name.Value(), "Xlo");
    s.dialog.KeyDown(TDialogKey::End);
    s.dialog.KeyDown(TDialogKey::Delete);  // nothing after the caret
    EXPECT_EQ(s.name.Value(), "Xlo");
    clipboard = "pasted\r\nsecond line";
    // Paste keeps only the text before the line break, dropping the CR LF and the second line.
    s.dialog.KeyDown(TDialogKey::Paste);  // the first line only
    EXPECT_EQ(s.name.Value(), "Xlopasted");
    // Control bytes are filtered out, so the value is unchanged.
    s.dialog.TextInput("\x01\x1b");  // control characters are not text
    EXPECT_EQ(s.name.Value(), "Xlopasted");
    s.dialog.KeyDown(TDialogKey::SelectAll);
    s.dialog.KeyDown(TDialogKey::Cut);
    EXPECT_EQ(clipboard, "Xlopasted");
    EXPECT_EQ(s.name.Value(), "");

    // The masked field takes text and paste but never hands it out.
    s.dialog.SetFocus(&s.secret);
    // The masked field still accepts typed and pasted text; the clipboard is only read, never
    // written.
    s.dialog.TextInput("top");
    clipboard = "Secret";
    s.dialog.KeyDown(TDialogKey::Paste);
    EXPECT_EQ(s.secret.Value(), "topSecret");
    // Secret() exposes the stored value for comparison against a UTF-16 literal.
    EXPECT_TRUE(s.secret.Secret().Equals(u"topSecret"));
    clipboard = "unchanged";
    s.dialog.KeyDown(TDialogKey::SelectAll);
    s.dialog.KeyDown(TDialogKey::Copy);
    s.dialog.KeyDown(TDialogKey::Cut);
    // On a masked field Copy and Cut do nothing: the clipboard keeps its text and Cut removes
    // nothing from the field.
    EXPECT_EQ(clipboard, "unchanged");
    EXPECT_EQ(s.secret.Value(), "topSecret");
}

// The pixels of an item's rectangle.
std::vector<uint32_t> Region(TDialog& d, const TDialogItem& item) {
    // The whole dialog is painted, then the item's rectangle is copied out row by row; memcpy
    // reads each 4-byte pixel without needing aligned access.
    OwnPtr<TSysBitmap> canvas = NewSysBitmap(d.PixelWidth(), d.PixelHeight(), FormatA8R8G8B8());
    d.Paint(*canvas);
    std::vector<uint32_t> out;
    const TRect r = item.Pixels();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            uint32_t v;
            std::memcpy(&v, canvas->RowAddress(y) + x * 4, 4);
            out.push_back(v);
        }
    return out;
}

TEST(Dialog, AMaskedFieldShowsOneBulletPerCharacterAndNothingElse) {
    // The masked field with "pässwörd" must look exactly like a plain field showing eight
    // bullets, and unlike one showing the word.
    TSample masked;
    masked.dialog.SetFocus(&masked.secret);
    // The input has nine code points, with the combining mark counted on its own, so matching the
    // field of nine bullets means the mask draws one bullet per code point.
    masked.dialog.TextInput("p\xc3\xa4sswo\xcc\x88rd");  // 9 characters (one combining)
    TSample plain;
    plain.dialog.SetFocus(&plain.secret);
    plain.secret.masked = false;
    std::string bullets;
    for (int i = 0; i < 9; ++i) bullets += "\xe2\x80\xa2";
    plain.dialog.TextInput(bullets);
    TSample word;
    word.dialog.SetFocus(&word.secret);
    word.secret.masked = false;
    word.dialog.TextInput("p\xc3\xa4sswo\xcc\x88rd");
    const auto shown = Region(masked.dialog, masked.secret);
    EXPECT_EQ(shown, Region(plain.dialog, plain.secret));
    EXPECT_NE(shown, Region(word.dialog, word.secret));
    // And something was drawn: not a blank field.
    TSample empty;
    empty.dialog.SetFocus(&empty.secret);
    // The mismatch with an empty focused field shows the bullets were actually drawn.
    EXPECT_NE(shown, Region(empty.dialog, empty.secret));
}

// Both player dialogs are laid out at two resolutions: 8-point text at 96 dpi and 9-point text at
// 120 dpi.
TEST(Dialog, LayoutFollowsTheScreensDotsPerInch) {
    TVixPasswordDialog pw(TPasswordTexts{});
    TVixPrintDialog print(TPrintTexts{}, true);
    for (TDialog* d : {static_cast<TDialog*>(&pw), static_cast<TDialog*>(&print)}) {
        SCOPED_TRACE(d->Caption());
        d->Layout(96);
        EXPECT_EQ(d->FontPoints(), 8);
        const int w96 = d->PixelWidth(), h96 = d->PixelHeight();
        // A sans-serif face at 8 points: about 5 to 8 pixels per average letter, 11 to 17 high.
        EXPECT_GE(d->BaseUnitX(), 4);
        EXPECT_LE(d->BaseUnitX(), 8);
        EXPECT_GE(d->BaseUnitY(), 10);
        EXPECT_LE(d->BaseUnitY(), 18);
        d->Layout(120);
        EXPECT_EQ(d->FontPoints(), 9);
        // 120 / 96 is exactly 125 percent, and the larger font is what pushes both dimensions past
        // that ratio.
        EXPECT_GT(d->PixelWidth(), w96 * 5 / 4);  // larger font and more dots: over 125%
        EXPECT_GT(d->PixelHeight(), h96 * 5 / 4);
        for (double dpi : {96.0, 120.0}) {
            d->Layout(dpi);
            // Every item inside the dialog, no two visible items overlapping.
            for (size_t i = 0; i < d->ItemCount(); ++i) {
                // The overlap check skips any pair with a hidden item, so a hidden Save may share
                // space with another item.
                const TRect a = d->Item(i).Pixels();
                EXPECT_GE(a.left, 0);
                EXPECT_GE(a.top, 0);
                EXPECT_LE(a.right, d->PixelWidth());
                EXPECT_LE(a.bottom, d->PixelHeight());
                for (size_t j = i + 1; j < d->ItemCount(); ++j)
                    EXPECT_TRUE(!d->Item(i).visible || !d->Item(j).visible || a.Intersect(d->Item(j).Pixels()).IsEmpty())
                        << i << " " << j;
            }
        }
    }
}

TEST(VixDialogs, PasswordAndPrintDialogsHoldTheirItems) {
    TPasswordTexts texts;
    texts.ok = "Ja";
    TVixPasswordDialog pw(texts);
    EXPECT_EQ(pw.Caption(), "Password required");
    EXPECT_EQ(pw.Focus(), &pw.Field());
    EXPECT_TRUE(pw.Field().masked);
    // A text given in TPasswordTexts replaces OK's label, while the caption keeps its default.
    ASSERT_NE(pw.FindCommand(kDialogOk), nullptr);
    EXPECT_EQ(pw.FindCommand(kDialogOk)->text, "Ja");
    EXPECT_TRUE(pw.FindCommand(kDialogOk)->isDefault);
    ASSERT_NE(pw.FindCommand(kDialogCancel), nullptr);
    pw.TextInput("abc");
    pw.KeyDown(TDialogKey::Enter);
    EXPECT_EQ(pw.Result(), kDialogOk);
    // After Enter the typed text stays in the field's secret.
    EXPECT_TRUE(pw.Field().Secret().Equals(u"abc"));

    for (bool canSave : {true, false}) {
        TVixPrintDialog print(TPrintTexts{}, canSave);
        EXPECT_EQ(print.Caption(), "Print");
        ASSERT_NE(print.FindCommand(kPrintPrint), nullptr);
        ASSERT_NE(print.FindCommand(kPrintChangePrinter), nullptr);
        ASSERT_NE(print.FindCommand(kPrintSave), nullptr);
        // The Save command always exists but is hidden when saving is not allowed.
        EXPECT_EQ(print.FindCommand(kPrintSave)->visible, canSave);
        // Tab never lands on a Save that is not there.
        for (int i = 0; i < 6; ++i) {
            // Six Tab presses cycle through the dialog's items, and a hidden Save must never take
            // focus.
            print.KeyDown(TDialogKey::Tab);
            if (!canSave) { EXPECT_NE(print.Focus(), print.FindCommand(kPrintSave)); }
        }
        // A new print dialog starts with main-image-only switched off.
        EXPECT_FALSE(print.MainImageOnly());
    }
}

}  // namespace
}  // namespace vix
