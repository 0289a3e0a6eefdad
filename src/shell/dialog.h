// The player's own small dialogs: a set of items (static text, edit field, push button, check
// box, list) placed in dialog units of the dialog font, driven by keys, text and the mouse, and
// drawn into a 32-bit bitmap with the text renderer. No window here: a window shows the bitmap
// and feeds the input (shell/sdl/dialog_window.h); tests feed it directly.
//
// Threads: one thread at a time (the main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "imaging/bitmap.h"
#include "shell/secret_text.h"

namespace vix {

enum class TDialogItemKind { Static, Edit, Button, CheckBox, List };

// The commands a dialog ends with besides the buttons' own.
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;  // Esc and the window's close button

// Keys the dialogs understand, apart from typed text (which comes as TextInput).
enum class TDialogKey { Tab, Enter, Escape, Space, Left, Right, Up, Down, Home, End, Backspace,
                        Delete, SelectAll, Copy, Cut, Paste };

class TDialogItem {
public:
    TDialogItemKind kind = TDialogItemKind::Static;
    TRect units;  // left, top, right, bottom in dialog units
    std::string text;  // label, button text, check box text; the value of an edit field
    int command = 0;   // buttons: sent when pressed
    bool isDefault = false;  // the button Enter presses when the focus is not on a button
    bool masked = false;     // edit field: shows bullets, keeps the text in a TSecretText
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::vector<std::string> rows;  // list
    int selected = -1;              // list: the selected row, -1 none

    // The edit field's text (either form).
    std::string_view Value() const;
    void SetValue(std::string_view text);
    // The masked field's text, for the one check that reads it.
    const TSecretText& Secret() const { return m_secret; }
    size_t Caret() const { return m_caret; }
    bool HasSelection() const { return m_anchor != m_caret; }

    // Where it lies in the dialog's pixels (after Layout).
    TRect Pixels() const { return m_pixels; }
    bool Focusable() const;

private:
    friend class TDialog;
    TSecretText m_secret;
    size_t m_caret = 0, m_anchor = 0;  // byte positions
    TRect m_pixels;
    bool m_hover = false, m_pressed = false;
};

class TDialog {
public:
    TDialog(std::string caption, int widthUnits, int heightUnits);
    virtual ~TDialog();
    TDialog(const TDialog&) = delete;
    TDialog& operator=(const TDialog&) = delete;

    const std::string& Caption() const { return m_caption; }
    TDialogItem& Add(TDialogItemKind kind, TRect units, std::string text, int command = 0);
    size_t ItemCount() const { return m_items.size(); }
    TDialogItem& Item(size_t i) { return *m_items[i]; }
    TDialogItem* FindCommand(int command);

    // The dialog font at a screen's dots per inch: 8 points, 9 from 120 dpi. Places the items.
    void Layout(double dpi);
    double FontPoints() const { return m_points; }
    // Pixels per 4 horizontal and per 8 vertical dialog units (the font's average character
    // width and its height).
    int BaseUnitX() const { return m_baseX; }
    int BaseUnitY() const { return m_baseY; }
    int PixelWidth() const { return m_width; }
    int PixelHeight() const { return m_height; }

    // Input. Each returns whether the look changed (the window repaints then).
    bool KeyDown(TDialogKey key, bool shift = false);
    bool TextInput(std::string_view utf8);
    bool MouseMove(int x, int y);
    bool MouseDown(int x, int y);
    bool MouseUp(int x, int y);

    TDialogItem* Focus() const;
    void SetFocus(TDialogItem* item);

    // Called with each command; returning true ends the dialog with it. Without a handler every
    // command ends it.
    std::function<bool(int command)> onCommand;
    // The clipboard, as the window gives it (empty functions: none).
    std::function<std::string()> clipboardText;
    std::function<void(const std::string&)> setClipboardText;

    bool Ended() const { return m_result != 0; }
    int Result() const { return m_result; }
    void End(int command) { m_result = command; }
    // Runs a command as a button would.
    void Command(int command);

    // Draws the whole dialog into target (at least PixelWidth x PixelHeight, 32-bit).
    void Paint(TSysBitmap& target);

private:
    struct TTextKey {
        std::string text;
        uint32_t colour;
        bool operator<(const TTextKey& o) const {
            return text != o.text ? text < o.text : colour < o.colour;
        }
    };
    const TSysBitmap* TextPicture(const std::string& text, uint32_t colour);
    int TextWidth(std::string_view text);
    void DrawText(TSysBitmap& target, const std::string& text, uint32_t colour, TRect clip,
                  int x, bool centred);
    bool EditKey(TDialogItem& item, TDialogKey key, bool shift);
    void InsertText(TDialogItem& item, std::string_view utf8);
    std::string Shown(const TDialogItem& item) const;
    TDialogItem* ItemAt(int x, int y) const;
    void MoveFocus(int step);

    std::string m_caption;
    int m_widthUnits, m_heightUnits;
    std::vector<std::unique_ptr<TDialogItem>> m_items;
    TDialogItem* m_focus = nullptr;
    TDialogItem* m_pressedItem = nullptr;
    double m_points = 8, m_scale = 0;
    int m_baseX = 6, m_baseY = 13, m_width = 0, m_height = 0;
    int m_result = 0;
    std::map<TTextKey, OwnPtr<TSysBitmap>> m_texts;
};

// Byte length of the UTF-8 character before / at a position.
size_t PreviousCharacter(std::string_view text, size_t at);
size_t NextCharacter(std::string_view text, size_t at);

}  // namespace vix
