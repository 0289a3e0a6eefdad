/*
 * Implements the dialog model. Layout measures the dialog font and turns each item's dialog units
 * into pixels; it runs in the constructor and again when the dpi changes. KeyDown, TextInput and
 * the mouse calls move the focus, edit the focused field or fire commands through Command, which
 * sets the result once onCommand agrees. Paint draws the visible items from the same pixel
 * rectangles. Text becomes bitmaps through the vector text producer, cached per text and colour.
 * Typed, pasted and initial edit text passes through Cleaned, and temporary copies are zero-filled
 * after use.
 */
#include "shell/dialog.h"

#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "imaging/bitmap_ops.h"
#include "text/text_layout.h"
#include "text/text_producer.h"

namespace vix {

namespace {

// Colours 0xAARRGGBB.
constexpr uint32_t kFace = 0xFFF0F0F0u;
constexpr uint32_t kInk = 0xFF000000u;
constexpr uint32_t kGreyInk = 0xFF8C8C8Cu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kButton = 0xFFE1E1E1u;
constexpr uint32_t kButtonHover = 0xFFE5F1FBu;
constexpr uint32_t kButtonPressed = 0xFFCCE4F7u;
constexpr uint32_t kBorder = 0xFFADADADu;
constexpr uint32_t kFieldBorder = 0xFF7A7A7Au;
constexpr uint32_t kAccent = 0xFF0078D7u;
constexpr uint32_t kSelection = 0xFFCCE8FFu;

// Masked fields show one kBullet per character; MouseDown and Paint count each bullet as three
// bytes, the length of this string.
constexpr char kBullet[] = "\xe2\x80\xa2";
// SetValue cuts longer values and InsertText refuses an insertion that would pass this; masked
// fields are bounded by TSecretText::kCapacity instead.
constexpr size_t kMaxPlainText = 4096;  // bytes in a plain edit field

// Clips to the bitmap first, so callers may pass rectangles that run off its edges.
void FillRect(TSysBitmap& b, TRect r, uint32_t colour) {
    r = r.Intersect({0, 0, b.Width(), b.Height()});
    if (!r.IsEmpty()) b.Fill(r, colour);
}

// A one-pixel outline drawn as four strips lying inside r, each clipped by FillRect.
void Frame(TSysBitmap& b, TRect r, uint32_t colour) {
    FillRect(b, {r.left, r.top, r.right, r.top + 1}, colour);
    FillRect(b, {r.left, r.bottom - 1, r.right, r.bottom}, colour);
    FillRect(b, {r.left, r.top, r.left + 1, r.bottom}, colour);
    FillRect(b, {r.right - 1, r.top, r.right, r.bottom}, colour);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so bytes 61 C3 A9 count as 2
// characters.
size_t CharacterCount(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text) n += (c & 0xc0) != 0x80;
    return n;
}

std::string Bullets(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += kBullet;
    return s;
}

// Typed or pasted text for a one-line field: control characters and broken UTF-8 dropped,
// only the first line kept.
std::string Cleaned(std::string_view utf8) {
    const size_t end = utf8.find_first_of("\r\n");
    std::u16string wide = FromUtf8(utf8.substr(0, end));
    std::u16string kept;
    // Keeps code units from space upward but drops DEL, the C1 range 0x80 to 0x9F and 0xFFFD;
    // anything else passes unchanged.
    for (char16_t c : wide)
        if (c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0) && c != 0xfffd) kept += c;
    std::string out = ToUtf8(kept);
    // Both UTF-16 buffers are zero-filled before they are freed, since the text may be a password.
    std::fill(wide.begin(), wide.end(), u'\0');
    std::fill(kept.begin(), kept.end(), u'\0');
    return out;
}

}  // namespace

// Clamps at to the text, steps back one byte, then skips continuation bytes back to the lead byte;
// in 61 C3 A9, from 3 it returns 1, and from 0 it returns 0.
size_t PreviousCharacter(std::string_view text, size_t at) {
    at = std::min(at, text.size());
    if (at == 0) return 0;
    --at;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) --at;
    return at;
}

// Returns the position after the character starting at at; in 61 C3 A9, from 1 it skips A9 and
// returns 3, and at or past the end it returns the size.
size_t NextCharacter(std::string_view text, size_t at) {
    if (at >= text.size()) return text.size();
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) ++at;
    return at;
}

// Masked fields read their value from m_secret, plain ones from text.
std::string_view TDialogItem::Value() const {
    return masked ? m_secret.View() : std::string_view(text);
}

// Replaces the whole value, cut by bytes to the field's limit, and puts caret and anchor at the
// end so nothing is selected; unlike Add and typing, it does not run Cleaned.
void TDialogItem::SetValue(std::string_view value) {
    if (masked) {
        m_secret.Wipe();
        m_secret.Append(value.substr(0, TSecretText::kCapacity));
    } else {
        text.assign(value.substr(0, kMaxPlainText));
    }
    m_caret = m_anchor = Value().size();
}

// Static items never take the focus; Add, SetFocus, MoveFocus and MouseDown all use this test.
bool TDialogItem::Focusable() const {
    return enabled && visible && kind != TDialogItemKind::Static;
}

// Layout runs at 96 dpi here so that base units and m_scale are usable by Add before the window
// calls Layout with the screen's dpi.
TDialog::TDialog(std::string caption, int widthUnits, int heightUnits)
    : m_caption(std::move(caption)), m_widthUnits(widthUnits), m_heightUnits(heightUnits) {
    Layout(96);
}

// Plain edit text is zero-filled before the items are freed; masked values live in TSecretText and
// are left to it.
TDialog::~TDialog() {
    for (auto& item : m_items)
        if (item->kind == TDialogItemKind::Edit && !item->masked)
            std::fill(item->text.begin(), item->text.end(), '\0');
}

// Other kinds keep text as given. Pixels use the current base units: with BaseUnitX 6 and
// BaseUnitY 13, units {10, 7, 50, 21} give {15, 11, 75, 34}.
TDialogItem& TDialog::Add(TDialogItemKind kind, TRect units, std::string text, int command) {
    auto item = std::make_unique<TDialogItem>();
    item->kind = kind;
    item->units = units;
    item->command = command;
    if (kind == TDialogItemKind::Edit) {
        item->SetValue(Cleaned(text));
    } else {
        item->text = std::move(text);
    }
    m_items.push_back(std::move(item));
    TDialogItem& added = *m_items.back();
    added.m_pixels = {units.left * m_baseX / 4, units.top * m_baseY / 8, units.right * m_baseX / 4,
                      units.bottom * m_baseY / 8};
    // The first focusable item added takes the focus; later ones leave it where it is.
    if (!m_focus && added.Focusable()) m_focus = &added;
    return added;
}

// Returns the first button carrying command, or null; other kinds with the same command are
// ignored.
TDialogItem* TDialog::FindCommand(int command) {
    for (auto& item : m_items)
        if (item->kind == TDialogItemKind::Button && item->command == command) return item.get();
    return nullptr;
}

void TDialog::Layout(double dpi) {
    // Zero, negative and NaN dpi all fall back to 96.
    if (!(dpi > 0)) dpi = 96;
    m_points = dpi >= 120 ? 9 : 8;
    // The producer's scale 1 draws the vectorising size at 96 dpi.
    m_scale = m_points / kVectoriseSize * (dpi / 96.0);
    // Cached pictures were drawn at the old scale, so they are dropped.
    m_texts.clear();
    // The average width of the letters, rounded, and the font's height (ascent and descent).
    m_baseX = std::max(1, (TextWidth("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2);
    // Fallback used when the vector text cannot be made, 1.2 times the font size in pixels: at 8
    // points and 96 dpi, 10.67 * 1.2 = 12.8 rounds to 13.
    m_baseY = std::max(1, int(std::lround(m_points * dpi / 72.0 * 1.2)));
    if (OwnPtr<TSimpleVectorText> t = TSimpleVectorText::Make(TFontRequest{u"sans-serif", 0, kVectoriseSize}, {u"Ag"}))
        m_baseY = std::max(1, int(std::ceil((t->metrics.ascent + t->metrics.descent) * m_scale)));
    // The dialog and every item rectangle are recomputed from the new base units, truncating each
    // division.
    m_width = m_widthUnits * m_baseX / 4;
    m_height = m_heightUnits * m_baseY / 8;
    for (auto& item : m_items) {
        const TRect u = item->units;
        item->m_pixels = {u.left * m_baseX / 4, u.top * m_baseY / 8, u.right * m_baseX / 4,
                          u.bottom * m_baseY / 8};
    }
}

// Returns null for empty text and when the vector text cannot be made; a null result is cached
// too, so the failure is not retried until the cache is cleared. The cache is cleared by Layout
// and once it passes 256 entries, which ends the life of pointers returned earlier.
const TSysBitmap* TDialog::TextPicture(const std::string& text, uint32_t colour) {
    if (text.empty()) return nullptr;
    TTextKey key{text, colour};
    auto it = m_texts.find(key);
    if (it != m_texts.end()) return it->second.get();
    OwnPtr<TSysBitmap> picture;
    if (OwnPtr<TSimpleVectorText> t =
            TSimpleVectorText::Make(TFontRequest{u"sans-serif", 0, kVectoriseSize}, {FromUtf8(text)})) {
        TTextProducer producer;
        producer.SetText(std::move(t));
        producer.alignment = 0;
        // The second colour is the ink with its alpha cleared.
        picture = producer.RenderSimple(colour, colour & 0x00FFFFFFu, float(m_scale)).bitmap;
    }
    // A long text's picture is not worth keeping.
    if (m_texts.size() > 256) m_texts.clear();
    const TSysBitmap* shown = picture.get();
    m_texts.emplace(std::move(key), std::move(picture));
    return shown;
}

// Measures without caching by building the vector text and scaling its line's end advance; when
// the text cannot be made it assumes 6 pixels per byte.
int TDialog::TextWidth(std::string_view text) {
    if (text.empty()) return 0;
    OwnPtr<TSimpleVectorText> t =
        TSimpleVectorText::Make(TFontRequest{u"sans-serif", 0, kVectoriseSize}, {FromUtf8(text)});
    if (!t) return int(text.size()) * 6;
    return int(std::lround(t->LineMetrics(0).advanceEnd * m_scale));
}

// Text is always centred vertically in clip; horizontally it starts at x or, when centred, in the
// middle of clip, which begins left of clip when the text is wider.
void TDialog::DrawText(TSysBitmap& target, const std::string& text, uint32_t colour, TRect clip,
                       int x, bool centred) {
    const TSysBitmap* p = TextPicture(text, colour);
    if (!p) return;
    clip = clip.Intersect({0, 0, target.Width(), target.Height()});
    if (clip.IsEmpty()) return;
    if (centred) x = clip.left + (clip.Width() - p->Width()) / 2;
    const int y = clip.top + (clip.Height() - p->Height()) / 2;
    // Only the part inside clip: texts of any length are cut at their item's edge.
    const int left = std::max(x, clip.left), top = std::max(y, clip.top);
    const int right = std::min(x + p->Width(), clip.right), bottom = std::min(y + p->Height(), clip.bottom);
    // The source offsets left - x and top - y skip the part of the picture cut off on the left or
    // top.
    if (right > left && bottom > top)
        AlphaBlendRect(target, left, top, *p, left - x, top - y, right - left, bottom - top);
}

// A masked field shows one bullet per character and never its text; other edit fields show their
// value and other items their text.
std::string TDialog::Shown(const TDialogItem& item) const {
    if (item.kind == TDialogItemKind::Edit && item.masked) return Bullets(CharacterCount(item.Value()));
    return item.kind == TDialogItemKind::Edit ? std::string(item.Value()) : item.text;
}

TDialogItem* TDialog::Focus() const { return m_focus; }

// A non-focusable item is ignored and the focus kept; null clears the focus.
void TDialog::SetFocus(TDialogItem* item) {
    if (item && !item->Focusable()) return;
    m_focus = item;
    if (item && item->kind == TDialogItemKind::Edit) {
        // Entering a field selects its text, as Tab does in the platform's dialogs.
        item->m_anchor = 0;
        item->m_caret = item->Value().size();
    }
}

// Cycles through focusable items in add order. Without a current focus a forward step lands on the
// first and a backward step on the last; the double modulo keeps negatives in range, so with 3
// items, index 0 and step -1 give 2.
void TDialog::MoveFocus(int step) {
    std::vector<TDialogItem*> order;
    for (auto& item : m_items)
        if (item->Focusable()) order.push_back(item.get());
    if (order.empty()) return;
    auto at = std::find(order.begin(), order.end(), m_focus);
    const int n = int(order.size());
    const int i = at == order.end() ? (step > 0 ? -1 : 0) : int(at - order.begin());
    SetFocus(order[size_t(((i + step) % n + n) % n)]);
}

// Command 0, and any command once the dialog has ended, does nothing; a handler returning false
// keeps the dialog open.
void TDialog::Command(int command) {
    if (command == 0 || Ended()) return;
    if (!onCommand || onCommand(command)) m_result = command;
}

// Replaces the selection, or inserts at the caret when there is none, and leaves caret and anchor
// after the inserted bytes. When the insertion does not fit, the selection is still removed and
// nothing is inserted, so the caret stays at the selection's start.
void TDialog::InsertText(TDialogItem& item, std::string_view utf8) {
    const size_t from = std::min(item.m_anchor, item.m_caret), to = std::max(item.m_anchor, item.m_caret);
    if (item.masked) {
        item.m_secret.Erase(from, to);
        if (!item.m_secret.Insert(from, utf8)) utf8 = {};
    } else {
        item.text.erase(from, to - from);
        if (item.text.size() + utf8.size() > kMaxPlainText) utf8 = {};
        item.text.insert(from, utf8);
    }
    item.m_caret = item.m_anchor = from + utf8.size();
}

// Returns whether the field's look changed. With Shift only the caret moves, extending the
// selection from the anchor; without it both move together.
bool TDialog::EditKey(TDialogItem& item, TDialogKey key, bool shift) {
    const std::string_view v = item.Value();
    const size_t from = std::min(item.m_anchor, item.m_caret), to = std::max(item.m_anchor, item.m_caret);
    auto moveTo = [&](size_t at) {
        item.m_caret = at;
        if (!shift) item.m_anchor = at;
        return true;
    };
    switch (key) {
        case TDialogKey::Left:
            // Left or Right without Shift on a selection collapses it to that side instead of
            // moving one character.
            if (!shift && from != to) return moveTo(from);
            return moveTo(PreviousCharacter(v, item.m_caret));
        case TDialogKey::Right:
            if (!shift && from != to) return moveTo(to);
            return moveTo(NextCharacter(v, item.m_caret));
        case TDialogKey::Home: return moveTo(0);
        case TDialogKey::End: return moveTo(v.size());
        case TDialogKey::SelectAll:
            item.m_anchor = 0;
            item.m_caret = v.size();
            return true;
        case TDialogKey::Backspace:
            // With no selection, Backspace and Delete first select the character before or after
            // the caret, then remove the selection through InsertText.
            if (from == to) item.m_anchor = PreviousCharacter(v, item.m_caret);
            InsertText(item, {});
            return true;
        case TDialogKey::Delete:
            if (from == to) item.m_anchor = NextCharacter(v, item.m_caret);
            InsertText(item, {});
            return true;
        case TDialogKey::Copy:
        case TDialogKey::Cut:
            // A masked field never hands its text out.
            if (item.masked || from == to) return false;
            if (setClipboardText) setClipboardText(std::string(v.substr(from, to - from)));
            if (key == TDialogKey::Cut) InsertText(item, {});
            // Copy leaves the field as it was and so reports no change; Cut reports one.
            return key == TDialogKey::Cut;
        case TDialogKey::Paste: {
            if (!clipboardText) return false;
            std::string pasted = Cleaned(clipboardText());
            InsertText(item, pasted);
            std::fill(pasted.begin(), pasted.end(), '\0');
            return true;
        }
        default: return false;
    }
}

// Returns false once the dialog has ended, and for keys left to the caller or to TextInput.
bool TDialog::KeyDown(TDialogKey key, bool shift) {
    if (Ended()) return false;
    TDialogItem* f = m_focus;
    switch (key) {
        case TDialogKey::Tab:
            MoveFocus(shift ? -1 : 1);
            return true;
        case TDialogKey::Escape:
            Command(kDialogCancel);
            return true;
        case TDialogKey::Enter: {
            // Enter presses the focused button; otherwise the first visible, enabled default
            // button in add order; with neither it is not handled.
            if (f && f->kind == TDialogItemKind::Button) {
                Command(f->command);
                return true;
            }
            for (auto& item : m_items)
                if (item->kind == TDialogItemKind::Button && item->isDefault && item->enabled && item->visible) {
                    Command(item->command);
                    return true;
                }
            return false;
        }
        case TDialogKey::Space:
            if (f && f->kind == TDialogItemKind::Button) {
                Command(f->command);
                return true;
            }
            if (f && f->kind == TDialogItemKind::CheckBox) {
                f->checked = !f->checked;
                return true;
            }
            return false;  // in a field the space comes as typed text
        case TDialogKey::Up:
        case TDialogKey::Down:
            if (f && f->kind == TDialogItemKind::List && !f->rows.empty()) {
                const int n = int(f->rows.size());
                // Moves the selection one row and clamps it, so from -1 (none) both Up and Down
                // select row 0.
                f->selected = std::clamp(f->selected + (key == TDialogKey::Down ? 1 : -1), 0, n - 1);
                return true;
            }
            // Outside edit fields Up and Down move the focus like Shift+Tab and Tab; inside one
            // they are not handled.
            if (!f || f->kind != TDialogItemKind::Edit) {
                MoveFocus(key == TDialogKey::Down ? 1 : -1);
                return true;
            }
            return false;
        default:
            if (f && f->kind == TDialogItemKind::Edit) return EditKey(*f, key, shift);
            return false;
    }
}

// Only the focused edit field takes text; input that Cleaned leaves empty, such as a lone control
// character, changes nothing.
bool TDialog::TextInput(std::string_view utf8) {
    if (Ended() || !m_focus || m_focus->kind != TDialogItemKind::Edit) return false;
    std::string text = Cleaned(utf8);
    if (text.empty()) return false;
    InsertText(*m_focus, text);
    std::fill(text.begin(), text.end(), '\0');
    return true;
}

// Searches from the last added item backward, so a later item covering an earlier one wins; hidden
// items are skipped, disabled ones returned.
TDialogItem* TDialog::ItemAt(int x, int y) const {
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        const TRect r = (*it)->m_pixels;
        if ((*it)->visible && x >= r.left && x < r.right && y >= r.top && y < r.bottom) return it->get();
    }
    return nullptr;
}

// Only an enabled item under the pointer hovers, and it shows pressed only while it is the item
// the button went down on, so dragging off a pressed button unpresses it until the pointer
// returns.
bool TDialog::MouseMove(int x, int y) {
    TDialogItem* over = ItemAt(x, y);
    bool changed = false;
    for (auto& item : m_items) {
        const bool hover = item.get() == over && item->enabled;
        const bool pressed = hover && item.get() == m_pressedItem;
        changed |= hover != item->m_hover || pressed != item->m_pressed;
        item->m_hover = hover;
        item->m_pressed = pressed;
    }
    return changed;
}

bool TDialog::MouseDown(int x, int y) {
    if (Ended()) return false;
    TDialogItem* item = ItemAt(x, y);
    // A disabled item or empty space starts no press and leaves the focus alone.
    m_pressedItem = item && item->enabled ? item : nullptr;
    if (!m_pressedItem) return false;
    // Focus is set directly rather than through SetFocus, so a click does not select the field's
    // text.
    if (item->Focusable()) m_focus = item;
    if (item->kind == TDialogItemKind::Edit) {
        // The caret goes to the character boundary nearest the click.
        const std::string shown = Shown(*item);
        const std::string_view v = item->Value();
        // The 3 matches the left padding of the inner text rectangle in Paint.
        const int local = x - item->m_pixels.left - 3;
        size_t best = 0, at = 0, shownAt = 0;
        int bestDistance = std::abs(local);
        // Tries every character boundary and keeps the one whose prefix width is closest to the
        // click; on ties the earlier boundary stays.
        while (at < v.size()) {
            at = NextCharacter(v, at);
            // In a masked field the shown prefix is three bullet bytes per character of the value.
            shownAt = item->masked ? CharacterCount(v.substr(0, at)) * 3 : at;
            const int d = std::abs(TextWidth(std::string_view(shown).substr(0, shownAt)) - local);
            if (d < bestDistance) bestDistance = d, best = at;
        }
        item->m_caret = item->m_anchor = best;
    } else if (item->kind == TDialogItemKind::List && item->m_pixels.Height() > 0) {
        // Rows are BaseUnitY + 2 pixels tall below a 1-pixel border, as Paint draws them: with
        // BaseUnitY 13, a click 32 pixels below the top gives 31 / 15 = row 2. A click below the
        // last row keeps the selection.
        const int row = (y - item->m_pixels.top - 1) / std::max(1, m_baseY + 2);
        if (row >= 0 && row < int(item->rows.size())) item->selected = row;
    }
    MouseMove(x, y);
    return true;
}

// Ends any press and refreshes hover first. A button fires, or a check box toggles, only when
// released over the item it went down on and before the dialog ends; the result tells whether a
// press was pending.
bool TDialog::MouseUp(int x, int y) {
    TDialogItem* item = ItemAt(x, y);
    TDialogItem* pressed = m_pressedItem;
    m_pressedItem = nullptr;
    MouseMove(x, y);
    if (!pressed || item != pressed || Ended()) return pressed != nullptr;
    if (item->kind == TDialogItemKind::Button) Command(item->command);
    if (item->kind == TDialogItemKind::CheckBox) item->checked = !item->checked;
    return true;
}

// Paints the face, then the visible items in add order so later ones draw over earlier ones;
// disabled items use grey ink.
void TDialog::Paint(TSysBitmap& target) {
    FillRect(target, {0, 0, m_width, m_height}, kFace);
    for (auto& holder : m_items) {
        TDialogItem& item = *holder;
        if (!item.visible) continue;
        const TRect r = item.m_pixels;
        const bool focused = &item == m_focus;
        const uint32_t ink = item.enabled ? kInk : kGreyInk;
        switch (item.kind) {
            case TDialogItemKind::Static:
                DrawText(target, item.text, ink, r, r.left, false);
                break;
            case TDialogItemKind::Button: {
                const uint32_t face = item.m_pressed ? kButtonPressed : item.m_hover ? kButtonHover : kButton;
                FillRect(target, r, face);
                // A default button keeps the accent frame while the focus is not on a button,
                // marking the one Enter would press; a focused button also gets an inner frame.
                const bool accent = item.m_hover || focused || (item.isDefault && !(m_focus && m_focus->kind == TDialogItemKind::Button));
                Frame(target, r, accent && item.enabled ? kAccent : kBorder);
                if (focused) Frame(target, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kAccent);
                DrawText(target, item.text, ink, {r.left + 2, r.top + 1, r.right - 2, r.bottom - 1}, 0, true);
                break;
            }
            case TDialogItemKind::CheckBox: {
                // The box is BaseUnitY - 2 pixels square, at least 9 and no taller than the item,
                // centred vertically; the check is a solid square inset 3 pixels.
                const int box = std::min(r.Height(), std::max(9, m_baseY - 2));
                const TRect b = TRect::FromSize(r.left, r.top + (r.Height() - box) / 2, box, box);
                FillRect(target, b, kWhite);
                Frame(target, b, item.m_hover || focused ? kAccent : kFieldBorder);
                if (item.checked) FillRect(target, {b.left + 3, b.top + 3, b.right - 3, b.bottom - 3}, kInk);
                DrawText(target, item.text, ink, {b.right + 4, r.top, r.right, r.bottom}, b.right + 4, false);
                break;
            }
            case TDialogItemKind::Edit: {
                FillRect(target, r, kWhite);
                Frame(target, r, focused ? kAccent : kFieldBorder);
                const TRect inner{r.left + 3, r.top + 1, r.right - 3, r.bottom - 1};
                const std::string shown = Shown(item);
                const std::string_view v = item.Value();
                // Maps a byte position in the value to one in the shown text and then to an x
                // pixel, so selection and caret line up with bullets in masked fields.
                auto shownBytes = [&](size_t at) { return item.masked ? CharacterCount(v.substr(0, at)) * 3 : at; };
                auto xOf = [&](size_t at) { return inner.left + TextWidth(std::string_view(shown).substr(0, shownBytes(at))); };
                if (focused && item.HasSelection()) {
                    const int a = xOf(std::min(item.m_anchor, item.m_caret)), b = xOf(std::max(item.m_anchor, item.m_caret));
                    FillRect(target, TRect{a, inner.top + 1, b, inner.bottom - 1}.Intersect(inner), kSelection);
                }
                DrawText(target, shown, ink, inner, inner.left, false);
                if (focused) {
                    // The caret is clamped inside the field when the text runs past its right
                    // edge; the text itself is not scrolled.
                    const int cx = std::min(xOf(item.m_caret), inner.right - 1);
                    FillRect(target, {cx, inner.top + 1, cx + 1, inner.bottom - 1}, kInk);
                }
                break;
            }
            case TDialogItemKind::List: {
                FillRect(target, r, kWhite);
                Frame(target, r, focused ? kAccent : kFieldBorder);
                // The same row height MouseDown uses to pick a row; rows are cut at the list's
                // bottom border and drawing stops at the first one left empty.
                const int rowHeight = m_baseY + 2;
                for (size_t i = 0; i < item.rows.size(); ++i) {
                    const TRect row{r.left + 1, r.top + 1 + int(i) * rowHeight, r.right - 1,
                                    std::min(r.bottom - 1, r.top + 1 + int(i + 1) * rowHeight)};
                    if (row.IsEmpty()) break;
                    const bool on = int(i) == item.selected;
                    if (on) FillRect(target, row, kAccent);
                    DrawText(target, item.rows[i], on ? kWhite : ink, {row.left + 3, row.top, row.right - 3, row.bottom}, row.left + 3, false);
                }
                break;
            }
        }
    }
}

}  // namespace vix
