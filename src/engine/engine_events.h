// The engine's events (main thread -> engine) and notifications (engine -> main thread): their
// fixed codes and the payloads only the engine reads.
#pragma once

#include <cstdint>
#include <string>

#include "base/object.h"
#include "package/file_accessor.h"
#include "project/ini_items.h"
#include "tasks/event_data.h"
#include "tasks/event_list.h"

namespace vix {

// Codes of the engine queue's events.
constexpr int32_t event_Mouse = 11;
constexpr int32_t event_GetImage = 13;
constexpr int32_t event_CloseDialog = 15;
constexpr int32_t event_Help = 16;
constexpr int32_t event_GetImageAt = 17;
constexpr int32_t event_SlideList = 101;
constexpr int32_t event_Open = 102;
constexpr int32_t event_SetMode = 103;

// Kinds of the engine's notifications to the main thread.
constexpr int32_t notify_FirstFrame = 1;
constexpr int32_t notify_Position = 2;
constexpr int32_t notify_Action = 12;
constexpr int32_t notify_Image = 14;
// The engine thread ended on an error (object: TStrValue with the reason); the player cannot go
// on.
constexpr int32_t notify_Failed = 99;

// An open (with a project) or a seek (without). TakeFrom moves the accessor and the project, as
// copying a request does.
class TOpenParams : public TCommonObject {
public:
    bool paused = false;
    int32_t requestNumber = 0;
    OwnPtr<TFileAccessor> accessor;  // the show's own (a Clone of the viewer's)
    OwnPtr<TIniStorage> project;
    int32_t position = 0;  // ms

    // Copies the values and moves the accessor and the text (the source's are cleared).
    void TakeFrom(TOpenParams& source);
};

// The time of the frame a paused engine is to move to and send.
class TImageAtData : public TCommonObject {
public:
    explicit TImageAtData(int32_t ms) : ms(ms) {}
    int32_t ms;
};

class TModeData : public TCommonObject {
public:
    explicit TModeData(bool paused = false) : paused(paused) {}
    bool paused;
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

    uint8_t shift = 0;
    int32_t x = 0, y = 0;  // client pixels
    int32_t button = kNoButton;
    uint8_t eventType = kMove;
    uint8_t actionKind = 0;
    int32_t actionValue = 0;
    std::u16string actionText;
};

}  // namespace vix
