// Payloads of the engine's events (main thread -> engine) and of its notifications
// (engine -> main thread), with their fixed codes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/object.h"
#include "engine/event_list.h"

namespace vix {

// Codes of the engine queue's events.
constexpr int32_t event_Mouse = 11;
constexpr int32_t event_GetImage = 13;
constexpr int32_t event_CloseDialog = 15;
constexpr int32_t event_Help = 16;
constexpr int32_t event_SlideList = 101;
constexpr int32_t event_Open = 102;
constexpr int32_t event_SetMode = 103;

// Kinds of the engine's notifications to the main thread.
constexpr int32_t notify_FirstFrame = 1;
constexpr int32_t notify_Position = 2;
constexpr int32_t notify_Action = 12;
constexpr int32_t notify_Image = 14;

// A notification from a worker to the main thread: created on the worker, freed on the main
// thread after its handler ran (which frees the object when owned).
class TVixEventData : public TCommonObject {
public:
    // Takes the object over (may be null), or borrows one that outlives the notification.
    TVixEventData(int32_t kind, std::span<const int32_t> integers, PayloadPtr object = nullptr);
    TVixEventData(int32_t kind, std::span<const int32_t> integers, TCommonObject& object);

    int32_t Kind;
    std::vector<int32_t> Integers;
    TCommonObject* Object;
    PayloadPtr OwnedObject;  // set when Object is the notification's own

    // The integer at `index`, or 0 past the end (notifications from older senders may be short).
    int32_t Integer(size_t index) const { return index < Integers.size() ? Integers[index] : 0; }
};

// An open or seek request. The accessor and the project text are kept as plain owned objects
// until their modules exist; TakeFrom moves them, as copying a request does.
class TOpenParams : public TCommonObject {
public:
    bool Paused = false;
    int32_t RequestNumber = 0;
    PayloadPtr Accessor;
    PayloadPtr ProjectText;
    int32_t Position = 0;  // ms

    // Copies the values and moves the accessor and the text (the source's are cleared).
    void TakeFrom(TOpenParams& source);
};

class TModeData : public TCommonObject {
public:
    explicit TModeData(bool paused = false) : Paused(paused) {}
    bool Paused;
};

// A mouse event for the engine's hit test. The optional action (kind 0: none) is carried as its
// three fields, the same as the show's action record.
class TMouseData : public TCommonObject {
public:
    // Shift bits.
    static constexpr uint8_t kWinKey = 1, kShift = 2, kAlt = 4, kCtrl = 8, kLeft = 16,
                             kRight = 32, kMiddle = 64;
    // Buttons and event types.
    static constexpr int32_t kNoButton = 0, kLeftButton = 1, kRightButton = 4, kMiddleButton = 5;
    static constexpr uint8_t kMove = 0, kDown = 1, kUp = 2, kDoubleClick = 3;

    uint8_t Shift = 0;
    int32_t X = 0, Y = 0;  // client pixels
    int32_t Button = kNoButton;
    uint8_t EventType = kMove;
    uint8_t ActionKind = 0;
    int32_t ActionValue = 0;
    std::u16string ActionText;
};

class TStrValue : public TCommonObject {
public:
    explicit TStrValue(std::u16string text = {}) : Text(std::move(text)) {}
    std::u16string Text;
};

}  // namespace vix
