/*
 * Builds the classic navigation bar from an INI skin and keeps its one 32-bit picture up to date.
 * LoadSkin reads the cell grid, the cell that holds the buttons, each "action-" section's state
 * textures and the per-button objects, and stores the grid, cells and buttons only after its last
 * throw. SetVisibleButtons copies skin buttons by name, and Layout turns widths and heights into
 * cell places and button boxes, then allocates and renders the picture. Mouse, SetDisabled and
 * Update change button states or faces and grow m_dirty by each button's old and new area. Render
 * redraws only that rectangle and reports it through pictureChanged.
 */
#include "engine/nav_bar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/log.h"
#include "base/strings.h"
#include "imaging/bitmap_ops.h"
#include "imaging/decoders.h"
#include "imaging/decor/nine_slice.h"
#include "project/ini_items.h"

namespace vix {

namespace {

// Indexed by the TNavButtonState values 0..3 to build keys such as "BtnTextureHoverBounds" and
// "flnm_BgTextureDisabled".
constexpr std::u16string_view kStateNames[4] = {u"Normal", u"Hover", u"Pressed", u"Disabled"};

// Decimal text in UTF-16, used for section names such as "Cell(2:3)" and "Object4".
std::u16string Num(int64_t v) { return FromUtf8(std::to_string(v)); }

// Clamps in double before converting, so a huge or infinite value never reaches an out-of-range
// int conversion; for example 1e12 with hi 65 gives 65.
int32_t ClampInt(double v, int32_t lo, int32_t hi) {
    // NaN becomes 0 when the range spans zero and lo otherwise, so a NaN cell index (range -1..65)
    // becomes 0 and fails the caller's "at least 1" check.
    if (std::isnan(v)) return lo < 0 && hi > 0 ? 0 : lo;
    return int32_t(std::clamp(v, double(lo), double(hi)));
}

// Up to four numbers of a comma list. count: the items found (missing key: 0); numeric false
// when an item is no number.
struct TNumbers {
    int32_t count = 0;
    bool numeric = true;
    double v[4] = {0, 0, 0, 0};
};

// A missing section or key yields count 0. count keeps every item the section reports, so a
// five-item list fails the callers' "== 4" checks while v holds only the first four.
TNumbers ReadNumbers(TIniSection* s, std::u16string_view ident) {
    TNumbers r;
    if (!s) return r;
    double v[8];
    int32_t n = s->ReadFloats(ident, v);
    // A negative result is taken as a list with a non-number in it; the items are counted again as
    // strings so the count checks still see how many there were.
    if (n < 0) {
        std::u16string items[8];
        r.count = s->ReadStrings(ident, items);
        r.numeric = false;
        return r;
    }
    r.count = n;
    for (int i = 0; i < 4 && i < n; ++i) r.v[i] = v[i];
    return r;
}

// A null section counts as having no key.
bool HasKey(TIniSection* s, std::u16string_view ident) { return s && s->FindIdent(ident); }

// x, y, width, height as a rectangle clipped to its picture (64-bit sums, so huge values never
// wrap). Negative sizes give an empty rectangle.
TRect BoundsRect(const TNumbers& n, const TSysBitmap* picture, const std::u16string& where) {
    if (!n.numeric) {
        LogWrite(u"Navigation skin: bounds are not numbers in " + where);
        return {};
    }
    // With each of x and w at most half of INT32_MAX, x + w is at most INT32_MAX - 1, so the int32
    // casts below cannot wrap.
    constexpr int32_t kLimit = std::numeric_limits<int32_t>::max() / 2;
    const int64_t x = ClampInt(n.v[0], -kLimit, kLimit), y = ClampInt(n.v[1], -kLimit, kLimit);
    const int64_t w = ClampInt(n.v[2], -kLimit, kLimit), h = ClampInt(n.v[3], -kLimit, kLimit);
    // A zero, negative or NaN width or height (NaN clamps to 0 here) gives an empty, logged
    // rectangle, which makes the texture undrawable.
    if (w <= 0 || h <= 0) {
        LogWrite(u"Navigation skin: empty bounds in " + where);
        return {};
    }
    TRect r{int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)};
    // Without a picture the rectangle is returned unclipped; the texture is still undrawable
    // because its picture is null.
    if (!picture) return r;
    // For example, bounds 10,10,50,50 on a 40 x 40 picture give {10,10,60,60}, which is clipped to
    // {10,10,40,40} and logged.
    TRect clipped = r.Intersect({0, 0, picture->Width(), picture->Height()});
    // A rectangle wholly outside the picture is normalised to the default empty one.
    if (clipped.IsEmpty()) clipped = {};
    if (clipped.left != r.left || clipped.top != r.top || clipped.right != r.right ||
        clipped.bottom != r.bottom)
        LogWrite(u"Navigation skin: bounds outside the picture in " + where);
    return clipped;
}

}  // namespace

// Matches names without regard to case. "home" carries 0 as its parameter and every other button
// carries -1. Any other name gets the default info, which LoadSkin treats as no button.
TVixActionInfo NavButtonAction(std::u16string_view name) {
    if (SameTextIgnoreCase(name, u"home")) return {action_GotoSlide, 0, {}};
    if (SameTextIgnoreCase(name, u"backward")) return {action_PrevSlide, -1, {}};
    if (SameTextIgnoreCase(name, u"forward")) return {action_NextSlide, -1, {}};
    if (SameTextIgnoreCase(name, u"pause")) return {action_Pause, -1, {}};
    if (SameTextIgnoreCase(name, u"print")) return {action_Print, -1, {}};
    if (SameTextIgnoreCase(name, u"help")) return {action_Help, -1, {}};
    if (SameTextIgnoreCase(name, u"exit")) return {action_Exit, -1, {}};
    return {};
}

// ---- skin pictures ---------------------------------------------------------------------------

std::u16string TSkinPictures::FolderOf(std::u16string_view entry) {
    // Either separator splits at its last occurrence: "skins\a/bar.ini" gives "skins\a", and a
    // bare "bar.ini" gives "".
    size_t cut = entry.find_last_of(u"\\/");
    return cut == std::u16string_view::npos ? std::u16string() : std::u16string(entry.substr(0, cut));
}

const TSysBitmap* TSkinPictures::Get(const std::u16string& name) {
    // An empty name returns null without logging or caching.
    if (name.empty()) return nullptr;
    // The cache is keyed by the case-folded name, so "Face.png" and "face.png" share one entry.
    std::u16string key = FoldCase(name);
    auto it = m_cache.find(key);
    if (it != m_cache.end()) return it->second.get();
    // The entry is the folder and the name joined with a backslash, or the name alone when there
    // is no folder.
    std::u16string entry = m_folder.empty() ? name : m_folder + u"\\" + name;
    OwnPtr<TSysBitmap> picture = m_loader ? m_loader(entry) : nullptr;
    if (!picture) LogWrite(u"Navigation skin: picture not found: " + entry);
    const TSysBitmap* result = picture.get();
    // Failed loads are cached as null too, so a missing picture is logged once and never tried
    // again. The returned pointer stays owned by the cache.
    m_cache.emplace(std::move(key), std::move(picture));
    return result;
}

// ---- the classic bar: skin -------------------------------------------------------------------

const TNavBar::Cell& TNavBar::CellAt(int32_t column, int32_t row) const {
    // Column-major and 1-based, with no range check: with 3 rows, (2,1) gives index 1*3 + 0 = 3.
    return m_cells[size_t(column - 1) * size_t(m_rows) + size_t(row - 1)];
}

void TNavBar::LoadSkin(TIniStorage& skin, TSkinPictures& pictures) {
    TIniSection* common = skin.FindSection(u"Common");
    const int32_t cols = common ? common->ReadInteger(u"ColsCount", 0) : 0;
    const int32_t rows = common ? common->ReadInteger(u"RowsCount", 0) : 0;
    // The grid is checked before the cell vector (at most 64 x 64) is allocated.
    if (cols < 1 || rows < 1 || cols > kMaxNavCells || rows > kMaxNavCells)
        throw ENavSkinError("Navigation skin: grid of " + std::to_string(cols) + " x " +
                            std::to_string(rows) + " cells is outside 1..64");

    TIniSection* holder = skin.FindSection(u"CellWithObjects");
    TNumbers at = ReadNumbers(holder, u"Cell");
    // A missing [CellWithObjects] yields count 0 and throws here, so holder is non-null from here
    // on.
    if (at.count != 2) throw ENavSkinError("Incorrect number of parameters in field \"Cell\"");
    // The range -1..65 keeps every out-of-range value out of range after conversion, for example
    // 1e9 becomes 65, which exceeds any grid of at most 64 columns.
    const int32_t bc = ClampInt(at.v[0], -1, kMaxNavCells + 1), br = ClampInt(at.v[1], -1, kMaxNavCells + 1);
    // A non-numeric pair can still count 2 items; numeric false rejects it.
    if (!at.numeric || bc < 1 || br < 1 || bc > cols || br > rows)
        throw ENavSkinError("Navigation skin: the buttons cell lies outside the grid");
    constexpr int32_t kMaxOffset = kMaxImageSide;
    // Offsets are stored before the cell loop, which can still throw.
    m_offsetLeft = ClampInt(holder->ReadFloat(u"LeftOffset", 0), 0, kMaxOffset);
    m_offsetTop = ClampInt(holder->ReadFloat(u"TopOffset", 0), 0, kMaxOffset);
    m_offsetRight = ClampInt(holder->ReadFloat(u"RightOffset", 0), 0, kMaxOffset);
    m_offsetBottom = ClampInt(holder->ReadFloat(u"BottomOffset", 0), 0, kMaxOffset);

    std::vector<Cell> cells(size_t(cols) * size_t(rows));
    for (int32_t c = 1; c <= cols; ++c) {
        for (int32_t r = 1; r <= rows; ++r) {
            const std::u16string name = u"Cell(" + Num(c) + u":" + Num(r) + u")";
            TIniSection* s = skin.FindSection(name);
            // A missing cell section also counts 0 and throws, so s is non-null below.
            TNumbers b = ReadNumbers(s, u"Bounds");
            if (b.count != 4)
                throw ENavSkinError("Incorrect number of parameters in field \"Bounds\" in [Cell(" +
                                    std::to_string(c) + ":" + std::to_string(r) + ")]");
            Cell& cell = cells[size_t(c - 1) * size_t(rows) + size_t(r - 1)];
            // "repeat" (any case) tiles the texture; any other value is drawn as a nine-slice. An
            // empty file name gives a null picture and an undrawable cell.
            cell.repeat = SameTextIgnoreCase(s->ReadString(u"TextureType", u""), u"repeat");
            cell.texture.picture = pictures.Get(s->ReadString(u"flnm_Texture", u""));
            cell.texture.bounds = BoundsRect(b, cell.texture.picture, name);
        }
    }

    // Buttons: the action sections the skin has, in file order.
    std::vector<Button> buttons;
    // Every section is visited in file order, which becomes the button order and the order that
    // [ObjectK] refers to.
    for (TCommonIniItem* item = skin.First(); item; item = item->Next()) {
        if (item->Kind() != TIniItemKind::Section) continue;
        auto* s = static_cast<TIniSection*>(item);
        const std::u16string header = s->GetName();
        constexpr std::u16string_view kPrefix = u"action-";
        // The header must begin with "action-" in any case and have at least one more character; a
        // bare "action-" is skipped.
        if (header.size() <= kPrefix.size() || !SameTextIgnoreCase(std::u16string_view(header).substr(0, kPrefix.size()), kPrefix))
            continue;
        const std::u16string name = header.substr(kPrefix.size());
        if (NavButtonAction(name).action == action_None) continue;
        // A repeated button name keeps only its first section.
        if (std::any_of(buttons.begin(), buttons.end(),
                        [&](const Button& b) { return SameTextIgnoreCase(b.name, name); }))
            continue;
        Button b;
        // Stored case-folded, so Available() and the click callback report folded names.
        b.name = FoldCase(name);
        const std::u16string where = u"[" + header + u"]";
        // Normal bounds are required: a missing key counts 0 and throws. Other states without
        // their own key inherit the normal bounds, and a key that is present must hold exactly
        // four values.
        auto bounds = [&](std::u16string_view prefix, int state, const TSysBitmap* picture,
                          const TRect& fallback) -> TRect {
            const std::u16string key = std::u16string(prefix) + std::u16string(kStateNames[state]) + u"Bounds";
            if (state != kNavNormal && !HasKey(s, key)) return fallback;
            TNumbers n = ReadNumbers(s, key);
            if (n.count != 4)
                throw ENavSkinError(
                    "Bounds should contains 4 values. For example: BtnTextureNormalBounds=0,0,20,20. "
                    "But VIX found only " + std::to_string(n.count) + " values.");
            return BoundsRect(n, picture, where);
        };
        // State 0 is loaded first, so out[0] is set before later states fall back to it. An empty
        // non-normal file name reuses the normal picture, and an empty normal name gives a null
        // picture.
        auto load = [&](std::u16string_view prefix, TNavTexture* out) {
            for (int state = 0; state < 4; ++state) {
                const std::u16string file = s->ReadString(
                    u"flnm_" + std::u16string(prefix) + std::u16string(kStateNames[state]), u"");
                const TSysBitmap* picture = file.empty() && state != kNavNormal ? out[0].picture : pictures.Get(file);
                out[state].picture = picture;
                out[state].bounds = bounds(prefix, state, picture, out[0].bounds);
            }
        };
        load(u"BtnTexture", b.face);
        load(u"BgTexture", b.back);
        // Play faces, shown while the show is paused, are optional per state
        // ("flnm_BtnTextureNormalPlay"). Each takes the face bounds of its state clipped to its
        // own picture. A missing picture leaves the play face undrawable, so the normal face is
        // used.
        for (int state = 0; state < 4; ++state) {
            const std::u16string file =
                s->ReadString(u"flnm_BtnTexture" + std::u16string(kStateNames[state]) + u"Play", u"");
            if (file.empty()) continue;
            b.play[state].picture = pictures.Get(file);
            b.play[state].bounds = b.face[state].bounds;
            if (b.play[state].picture)
                b.play[state].bounds = b.play[state].bounds.Intersect(
                    {0, 0, b.play[state].picture->Width(), b.play[state].picture->Height()});
        }
        buttons.push_back(std::move(b));
    }

    // Button objects: the k-th applies to the k-th button of the skin.
    TIniSection* objects = skin.FindSection(u"Objects");
    // The count is clamped to 0..32. Objects beyond the number of buttons are ignored, and a
    // missing [ObjectK] leaves its button at defaults.
    const int32_t count = std::clamp(objects ? objects->ReadInteger(u"Count", 0) : 0, 0, kMaxNavObjects);
    for (int32_t k = 1; k <= count && size_t(k) <= buttons.size(); ++k) {
        TIniSection* o = skin.FindSection(u"Object" + Num(k));
        if (!o) continue;
        Button& b = buttons[size_t(k - 1)];
        b.shiftPressed = ClampInt(o->ReadFloat(u"ShiftPressed", 0), 0, kMaxOffset);
        b.grayNormal = o->ReadBool(u"GrayNormal", false);
        b.grayDisabled = o->ReadBool(u"GrayDisabled", false);
        b.left = ClampInt(o->ReadFloat(u"Left", 0), -kMaxOffset, kMaxOffset);
        b.top = ClampInt(o->ReadFloat(u"Top", 0), -kMaxOffset, kMaxOffset);
        b.space = ClampInt(o->ReadFloat(u"Space", 0), 0, kMaxOffset);
    }

    // m_visible is cleared, so SetVisibleButtons must run again before any button is laid out or
    // drawn.
    m_columns = cols;
    m_rows = rows;
    m_cells = std::move(cells);
    m_buttonsCell = {bc, br};
    m_buttons = std::move(buttons);
    m_available.clear();
    for (const Button& b : m_buttons) m_available.push_back(b.name);
    m_visible.clear();
}

// Builds the visible list from copies of the skin buttons, so state and box changes never touch
// m_buttons. A name listed twice shows twice, and unknown names are logged and skipped. m_pressed
// is reset because the old indices no longer apply.
void TNavBar::SetVisibleButtons(const std::vector<std::u16string>& names) {
    m_visible.clear();
    m_pressed = -1;
    for (const std::u16string& n : names) {
        auto it = std::find_if(m_buttons.begin(), m_buttons.end(),
                               [&](const Button& b) { return SameTextIgnoreCase(b.name, n); });
        if (it == m_buttons.end()) {
            LogWrite(u"Navigation bar: the skin has no button \"" + n + u"\"");
            continue;
        }
        m_visible.push_back(*it);
    }
}

// ---- layout and drawing ----------------------------------------------------------------------

bool TNavBar::Layout() {
    // Cleared first, so a failed layout leaves no picture and Mouse and Render do nothing.
    m_picture = nullptr;
    if (m_cells.empty()) return false;
    const int64_t kCap = kMaxImageSide;
    // Each visible button adds its normal background width plus its space, including the last one:
    // offsets 4 + 4 and two buttons 30 wide with space 2 give 8 + 32 + 32 = 72.
    int64_t buttonsWidth = int64_t(m_offsetLeft) + m_offsetRight;
    for (const Button& b : m_visible) buttonsWidth += int64_t(b.back[kNavNormal].bounds.Width()) + b.space;
    // The height comes from the first visible button's background alone.
    int64_t buttonsHeight = int64_t(m_offsetTop) + m_offsetBottom +
                            (m_visible.empty() ? 0 : m_visible.front().back[kNavNormal].bounds.Height());
    // Capping one above kMaxImageSide keeps the column sums small while an oversized buttons cell
    // still pushes the total over the cap.
    buttonsWidth = std::min(buttonsWidth, kCap + 1);
    buttonsHeight = std::min(buttonsHeight, kCap + 1);
    // The whole buttons column takes the buttons width and the whole buttons row takes the buttons
    // height; every other cell uses its texture bounds.
    auto width = [&](int32_t c, int32_t r) -> int64_t {
        return c == m_buttonsCell.x ? buttonsWidth : CellAt(c, r).texture.bounds.Width();
    };
    auto height = [&](int32_t c, int32_t r) -> int64_t {
        return r == m_buttonsCell.y ? buttonsHeight : CellAt(c, r).texture.bounds.Height();
    };
    std::vector<int64_t> xs(size_t(m_columns) + 1, 0), ys(size_t(m_rows) + 1, 0);
    // Column widths are read from row 1 and row heights from column 1. xs and ys are prefix sums:
    // widths 10, 72, 10 give xs {0, 10, 82, 92}.
    for (int32_t c = 1; c <= m_columns; ++c) xs[size_t(c)] = xs[size_t(c - 1)] + width(c, 1);
    for (int32_t r = 1; r <= m_rows; ++r) ys[size_t(r)] = ys[size_t(r - 1)] + height(1, r);
    const int64_t total = xs.back(), totalHeight = ys.back();
    // The product is taken in 64 bits, so a huge pair of sides cannot wrap past the pixel cap.
    if (!ImageSizeAllowed(total, totalHeight) || total * totalHeight > kMaxNavBarPixels) {
        LogWrite("Navigation bar: a bar of " + std::to_string(total) + " x " + std::to_string(totalHeight) +
                 " pixels is not drawn");
        return false;
    }
    for (int32_t c = 1; c <= m_columns; ++c)
        for (int32_t r = 1; r <= m_rows; ++r)
            m_cells[size_t(c - 1) * size_t(m_rows) + size_t(r - 1)].place = {
                int32_t(xs[size_t(c - 1)]), int32_t(ys[size_t(r - 1)]), int32_t(xs[size_t(c)]), int32_t(ys[size_t(r)])};
    // Buttons start at the buttons cell's corner plus the left and top offsets. Each box has its
    // normal background's size, and the next box starts after it and its space.
    int64_t x = xs[size_t(m_buttonsCell.x - 1)] + m_offsetLeft;
    const int64_t y = ys[size_t(m_buttonsCell.y - 1)] + m_offsetTop;
    for (Button& b : m_visible) {
        const TRect& n = b.back[kNavNormal].bounds;
        b.box = TRect::FromSize(int32_t(x), int32_t(y), n.Width(), n.Height());
        x += int64_t(n.Width()) + b.space;
    }
    m_picture = NewSysBitmap(int32_t(total), int32_t(totalHeight), FormatA8R8G8B8());
    // With no isPlaying callback the bar counts as playing, so play faces stay hidden.
    m_playing = m_callbacks.isPlaying ? m_callbacks.isPlaying() : true;
    // The whole picture is marked dirty, so the Render call draws everything once and reports it.
    m_dirty = {0, 0, int32_t(total), int32_t(totalHeight)};
    Render();
    return true;
}

const TNavTexture& TNavBar::FaceFor(const Button& b) const {
    const int32_t s = std::clamp(b.state, 0, 3);
    // A play face replaces the normal face only while paused and only when the play face for that
    // state is drawable.
    if (!m_playing && b.play[s].Drawable()) return b.play[s];
    return b.face[s];
}

namespace {
// Centres the face on the box with integer halves: a 30-wide box at 10 and a 20-wide face give a
// left of 15. A pressed face moves right and down by shiftPressed. The face can extend past the
// box, so callers take the union of both.
TRect FaceRect(const TNavBar::Button& b, const TNavTexture& face) {
    const int32_t w = face.bounds.Width(), h = face.bounds.Height();
    TRect r = TRect::FromSize(b.box.left + (b.box.Width() - w) / 2, b.box.top + (b.box.Height() - h) / 2, w, h);
    if (b.state == kNavPressed) r = {r.left + b.shiftPressed, r.top + b.shiftPressed, r.right + b.shiftPressed, r.bottom + b.shiftPressed};
    return r;
}
}  // namespace

void TNavBar::DrawRect(const TRect& clipIn) {
    TSysBitmap& pic = *m_picture;
    const TRect clip = clipIn.Intersect({0, 0, pic.Width(), pic.Height()});
    if (clip.IsEmpty()) return;
    for (int32_t y = clip.top; y < clip.bottom; ++y)
        std::memset(pic.RowAddress(y) + size_t(clip.left) * 4, 0, size_t(clip.Width()) * 4);
    // Background cells are drawn only with "opt_nav_showbg"; otherwise only the buttons are drawn.
    if (m_callbacks.showBackground) {
        for (const Cell& cell : m_cells) {
            if (!cell.texture.Drawable() || cell.place.Intersect(clip).IsEmpty()) continue;
            if (cell.repeat)
                TileRectInBounds(pic, *cell.texture.picture, clip, cell.place, cell.texture.bounds);
            else
                DrawNineSlice(pic, cell.place, clip, {cell.texture.picture, cell.texture.bounds, 0, 0, 0, 0, 0});
        }
    }
    for (const Button& b : m_visible) {
        const int32_t s = std::clamp(b.state, 0, 3);
        const TNavTexture& face = FaceFor(b);
        const TRect faceRect = FaceRect(b, face);
        // The button's whole area (box plus face) is tested against the clip and later grayed.
        const TRect area = b.box.Union(faceRect).Intersect(clip);
        if (area.IsEmpty()) continue;
        if (b.back[s].Drawable())
            DrawNineSlice(pic, b.box, clip, {b.back[s].picture, b.back[s].bounds, 0, 0, 0, 0, 0});
        if (face.Drawable()) {
            const TRect d = faceRect.Intersect(clip);
            if (!d.IsEmpty())
                AlphaBlendRect(pic, d.left, d.top, *face.picture, face.bounds.left + d.left - faceRect.left,
                               face.bounds.top + d.top - faceRect.top, d.Width(), d.Height());
        }
        if ((s == kNavNormal && b.grayNormal) || (s == kNavDisabled && b.grayDisabled)) {
            // Row pointers into the bar picture let Desaturate gray that sub-rectangle in place.
            std::vector<uint8_t*> rows;
            for (int32_t y = area.top; y < area.bottom; ++y) rows.push_back(pic.RowAddress(y) + size_t(area.left) * 4);
            TRefBitmap view(area.Width(), area.Height(), std::move(rows), FormatA8R8G8B8());
            Desaturate(&view);
        }
    }
    // Applied last over the whole clip, so it tints background and buttons alike; 370 gives 10,
    // and multiples of 360 are skipped.
    if (m_callbacks.hue % 360 != 0) AdjustHSL(pic, clip, 0, 0, m_callbacks.hue % 360);
}

void TNavBar::Render() {
    // Dirty is reset before drawing and the change is reported only when it overlaps the picture.
    if (!m_picture || m_dirty.IsEmpty()) return;
    const TRect changed = m_dirty.Intersect({0, 0, m_picture->Width(), m_picture->Height()});
    m_dirty = {};
    DrawRect(changed);
    if (m_callbacks.pictureChanged && !changed.IsEmpty()) m_callbacks.pictureChanged(changed);
}

// ---- mouse and state -------------------------------------------------------------------------

void TNavBar::SetState(Button& b, int32_t state) {
    // Only SetDisabled can move a button out of Disabled. Setting the same state does nothing.
    if (b.state == kNavDisabled || b.state == state) return;
    const TRect before = b.box.Union(FaceRect(b, FaceFor(b)));
    b.state = state;
    // Both the old and the new area are dirtied, because the pressed shift or a play face can move
    // or resize the face.
    m_dirty = m_dirty.Union(before).Union(FaceRect(b, FaceFor(b)));
}

// Changes every visible button with that name, skipping SetState's disabled guard so it can
// re-enable; re-enabling always gives Normal. Render does nothing before Layout.
void TNavBar::SetDisabled(const std::u16string& name, bool disabled) {
    for (Button& b : m_visible) {
        if (!SameTextIgnoreCase(b.name, name)) continue;
        const TRect before = b.box.Union(FaceRect(b, FaceFor(b)));
        b.state = disabled ? kNavDisabled : kNavNormal;
        m_dirty = m_dirty.Union(before).Union(FaceRect(b, FaceFor(b)));
    }
    Render();
}

// Half-open boxes, first match wins; disabled buttons and faces outside their box never hit.
TNavBar::Button* TNavBar::ButtonAt(int32_t x, int32_t y) {
    for (Button& b : m_visible)
        if (b.state != kNavDisabled && x >= b.box.left && x < b.box.right && y >= b.box.top && y < b.box.bottom)
            return &b;
    return nullptr;
}

void TNavBar::Track(int32_t x, int32_t y, bool inside) {
    // Outside the bar with no drag in progress, no button is under the pointer, so every button
    // returns to Normal.
    Button* under = inside || m_tracking ? ButtonAt(x, y) : nullptr;
    for (size_t i = 0; i < m_visible.size(); ++i) {
        Button& b = m_visible[i];
        if (&b != under) SetState(b, kNavNormal);
        else SetState(b, m_tracking && int32_t(i) == m_pressed ? kNavPressed : kNavHover);
    }
}

// Coordinates are bar pixels with y before x.
void TNavBar::Mouse(int32_t button, uint8_t shift, int32_t type, int32_t y, int32_t x) {
    if (!m_picture) return;
    const bool inside = x >= 0 && y >= 0 && x < m_picture->Width() && y < m_picture->Height();
    std::u16string clicked;
    switch (type) {
        case kMove:
            // A move with the left button held that did not start in the bar is ignored, so a drag
            // from outside never lights buttons.
            if (!m_tracking && (shift & kLeftHeld)) return;
            Track(x, y, inside);
            break;
        case kDown: {
            if (button != kLeftButton || !inside) break;
            m_tracking = true;
            Button* b = ButtonAt(x, y);
            // The pressed button is kept as its index in m_visible, or -1 when the press hit no
            // button.
            m_pressed = b ? int32_t(b - m_visible.data()) : -1;
            Track(x, y, inside);
            break;
        }
        case kUp: {
            if (button != kLeftButton) break;
            if (m_tracking) {
                Button* b = ButtonAt(x, y);
                // A click needs the release over the same button that was pressed.
                if (b && m_pressed >= 0 && b == &m_visible[size_t(m_pressed)]) clicked = b->name;
            }
            m_tracking = false;
            m_pressed = -1;
            Track(x, y, inside);
            break;
        }
        default:
            break;
    }
    // The picture is brought up to date before the click callback runs.
    Render();
    if (!clicked.empty() && m_callbacks.buttonClicked) m_callbacks.buttonClicked(clicked);
}

// The time is unused; only a change of the playing state matters.
void TNavBar::Update(double) {
    const bool playing = m_callbacks.isPlaying ? m_callbacks.isPlaying() : true;
    if (playing == m_playing) return;
    for (Button& b : m_visible) {
        const TRect before = b.box.Union(FaceRect(b, FaceFor(b)));
        // m_playing is flipped to compute the face area under the new state, then restored, since
        // FaceFor reads it.
        m_playing = playing;
        const TRect after = b.box.Union(FaceRect(b, FaceFor(b)));
        m_playing = !playing;
        // Only buttons with some drawable play face can change, so only they are dirtied.
        if (std::any_of(std::begin(b.play), std::end(b.play), [](const TNavTexture& t) { return t.Drawable(); }))
            m_dirty = m_dirty.Union(before).Union(after);
    }
    m_playing = playing;
    Render();
}

}  // namespace vix
