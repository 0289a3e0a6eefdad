/*
 * Turns the show's options and the window's input events into actions. The constructor reads the
 * main section and fills a 256-slot table of key chains through AddBinding. FindKey walks one
 * key's chain newest first, and MouseEvent applies the screen-saver exit, the move detector and
 * the button options. HandleSlideMouse works apart from these: on each event it resets the click
 * looks of the slide's buttons and texts, hit-tests the point, and uses each object's pressed mark
 * to pair a left press with the release that completes a click.
 */
#include "show/input_mapping.h"

#include <algorithm>
#include <cstdlib>

#include "project/ini_items.h"
#include "show/object_kinds.h"
#include "show/vix_object.h"

namespace vix {

// The distance is |dx| + |dy| from the last recorded point, and only a move records a new point,
// so slow drift adds up. From (100,100), a move to (103,102) gives 5 and is no move; (104,102)
// gives 6, counts as a move and becomes the new point.
bool TMouseMoveDetector::Moved(int32_t x, int32_t y) {
    if (!m_started) {
        m_started = true;
        m_x = x;
        m_y = y;
        return false;
    }
    // 64-bit: positions far apart (a window edge against a huge coordinate) must not wrap.
    const int64_t distance = std::llabs(int64_t(x) - m_x) + std::llabs(int64_t(y) - m_y);
    if (distance <= kThreshold) return false;
    m_x = x;
    m_y = y;
    return true;
}

// In screen-saver mode FindKey answers with m_catchAll before looking at the table, so the
// bindings built here are never consulted there.
TInputMappingClass::TInputMappingClass(TIniSection& main) {
    m_leftMouse = ParseMouseOption(main.ReadString(u"opt_leftmouse", u""));
    m_rightMouse = ParseMouseOption(main.ReadString(u"opt_rightmouse", u""));
    m_screenSaver = main.ReadBool(u"opt_ssaver", false);
    m_catchAll.mask = kBindingMask;
    m_catchAll.eventKind = kKeyDown;
    m_catchAll.action.action = action_Exit;
    if (m_screenSaver || main.ReadBool(u"opt_exitonmove", false))
        m_moveDetector = std::make_unique<TMouseMoveDetector>();
    m_navigationKeys = main.ReadBool(u"opt_synchpermitcontrol", true);

    // Bindings made here have value 0 unless one is given, so they match only with Shift, Alt and
    // Ctrl all up. Ctrl+P needs Ctrl alone, so Ctrl+Shift+P does not pause.
    auto bind = [this](int32_t key, TVixActionInfo action, uint8_t value = 0) {
        AddBinding(key, kBindingMask, value, kKeyDown, std::move(action));
    };
    // Escape exits whatever opt_synchpermitcontrol says; the navigation keys below depend on that
    // option.
    const TVixActionInfo exitAction{action_Exit, -1, {}};
    bind(kVkEscape, exitAction);
    if (m_navigationKeys) {
        const TVixActionInfo pause{action_Pause, -1, {}};
        const TVixActionInfo prev{action_PrevSlide, -1, {}};
        const TVixActionInfo next{action_NextSlide, -1, {}};
        for (int32_t key : {int32_t(kVkSpace), int32_t(kVkPause), int32_t(kVkMediaPlayPause)})
            bind(key, pause);
        bind(kVkP, pause, kModCtrl);
        bind(kVkMediaStop, {action_Stop, -1, {}});
        for (int32_t key : {kVkLeft, kVkPrior, kVkBrowserBack, kVkMediaPrevTrack}) bind(key, prev);
        for (int32_t key : {kVkRight, kVkNext, kVkBrowserForward, kVkMediaNextTrack})
            bind(key, next);
        bind(kVkHome, {action_GotoSlide, 0, {}});
        // The slide count as a 1-based number: the last slide. A count below 0 would read as
        // the "not a number" value -1 (a slide id lookup), so it becomes 0, the first slide.
        const int32_t count = std::max(main.ReadInteger(u"opt_slidescount", 0), 0);
        bind(kVkEnd, {action_GotoSlide, count, {}});
    }
    if (!main.ReadBool(u"opt_lockf1", false)) bind(kVkF1, {action_Help, -1, {}});
}

TInputMappingClass::~TInputMappingClass() {
    // Chains are short, but unlink them so no destructor recursion grows with their length.
    for (auto& head : m_keys) {
        while (head) head = std::move(head->next);
    }
}

// Because each binding is prepended, a later binding with the same key, event kind and matching
// modifiers hides an earlier one. For example, a binding added after the constructor overrides its
// default.
void TInputMappingClass::AddBinding(int32_t keyCode, uint8_t mask, uint8_t value,
                                    uint8_t eventKind, TVixActionInfo action) {
    if (keyCode < 0 || keyCode >= kKeyCount) return;
    auto binding = std::make_unique<TKeyMap>();
    binding->mask = mask;
    binding->value = value;
    binding->eventKind = eventKind;
    binding->action = std::move(action);
    binding->next = std::move(m_keys[size_t(keyCode)]);
    m_keys[size_t(keyCode)] = std::move(binding);
}

const TKeyMap* TInputMappingClass::FindKey(uint8_t modifiers, int32_t keyCode,
                                           uint8_t eventKind) const {
    // This answer comes before the key code is checked, so it holds for any key code, modifiers
    // and event kind.
    if (m_screenSaver) return &m_catchAll;
    if (keyCode < 0 || keyCode >= kKeyCount) return nullptr;
    for (const TKeyMap* b = m_keys[size_t(keyCode)].get(); b; b = b->next.get()) {
        // For example, Ctrl+Win with the left button held gives 8|1|16 = 25. Masked with
        // Shift|Alt|Ctrl that is 8, which matches a Ctrl binding.
        if (b->eventKind == eventKind && (modifiers & b->mask) == b->value) return b;
    }
    return nullptr;
}

TMouseMapping TInputMappingClass::MouseEvent(uint8_t modifiers, int32_t x, int32_t y,
                                             uint8_t eventKind, int32_t button) {
    const TVixActionInfo exitAction{action_Exit, -1, {}};
    // Any modifier or button bit exits in screen-saver mode, even on a plain move.
    if (m_screenSaver && modifiers != 0) return {true, exitAction};
    // The outside point never reaches the detector, so it neither counts as a move nor becomes the
    // recorded position.
    if (m_moveDetector && !IsMouseOutside(x, y) && m_moveDetector->Moved(x, y))
        return {true, exitAction};
    TMouseMapping r;
    // Only releases of the left or right button take the mouse options. Presses, moves, double
    // clicks and the middle button give no action here.
    if (eventKind == kMouseUp) {
        if (button == kButtonLeft) r.action = m_leftMouse;
        else if (button == kButtonRight) r.action = m_rightMouse;
    }
    r.handled = r.action.action != action_None;
    return r;
}

// ---- clicks on slide objects ----

namespace {

// Buttons and texts carry looks of their own; other kinds only the pressed mark.
bool HasClickLooks(TVixObject& o) {
    return dynamic_cast<TVixButton*>(&o) != nullptr || dynamic_cast<TVixText*>(&o) != nullptr;
}

// The kinds draw their looks themselves: a text its own, a button its caption's.
void ShowLook(TVixObject& o, TClickLook look) {
    // A button's look lives on its caption. A button whose caption is null, or an object of
    // another kind, changes nothing, and changed is set only when the look really differs.
    TVixText* text = dynamic_cast<TVixText*>(&o);
    if (auto* b = dynamic_cast<TVixButton*>(&o)) text = b->caption;
    if (text && text->look != uint8_t(look)) {
        text->look = uint8_t(look);
        text->changed = true;
    }
}

template <class F>
void ForEachObject(TVixObject& o, const F& f) {
    f(o);
    for (TVixObject* c : o.Children()) ForEachObject(*c, f);
}

}  // namespace

TSlideMouseResult HandleSlideMouse(TVixSlide& slide, uint8_t modifiers, int32_t x, int32_t y,
                                   uint8_t eventKind, int32_t button, const TClickLookHook& looks) {
    // Each event first puts every button and text back to Normal and tells the hook, so a hover or
    // pressed look lasts only while later events keep hitting the object.
    ForEachObject(slide, [&](TVixObject& o) {
        if (!HasClickLooks(o)) return;
        ShowLook(o, TClickLook::Normal);
        if (looks) looks(o, TClickLook::Normal);
    });
    const bool leftDown = eventKind == kMouseDown && button == kButtonLeft;
    const bool leftUp = eventKind == kMouseUp && button == kButtonLeft;
    TSlideMouseResult r;
    // Right, middle, Shift, Alt, Ctrl or Win bits make the event hit nothing. Looks were still
    // reset above, and a left release still clears the pressed marks below.
    const bool considered = (modifiers & ~kModLeftButton) == 0 && !IsMouseOutside(x, y);
    TVixObject* hit = nullptr;
    if (considered) {
        hit = slide.FindAt(float(x), float(y), [](TVixObject& o) { return !o.transparentForClick; })
                  .object;
    }
    if (hit) {
        // The action text is parsed on every hit. r.object is set for any hit, even one without an
        // action.
        TVixActionInfo action = ParseActionText(hit->action);
        if (leftDown) hit->SetPressed(true);
        // The hit's pressed mark is read here, before the loop below clears every mark; in the
        // other order no click would ever complete.
        if (leftUp && hit->Pressed()) r.action = action;
        if (action.action != action_None && HasClickLooks(*hit)) {
            // A left press, or a move with the left button held, shows Pressed; anything else, a
            // left release included, shows Hover.
            const bool held = leftDown || (eventKind == kMouseMove && (modifiers & kModLeftButton));
            const TClickLook look = held ? TClickLook::Pressed : TClickLook::Hover;
            ShowLook(*hit, look);
            if (looks) looks(*hit, look);
        }
        r.object = hit;
    }
    if (leftUp) {
        ForEachObject(slide, [](TVixObject& o) {
            if (o.Pressed()) o.SetPressed(false);
        });
    }
    return r;
}

}  // namespace vix
