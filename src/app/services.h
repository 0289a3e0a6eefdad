// The program's services: one object, built by the program entry (or a test), that holds or names
// what the lower folders need and hands it down. Each lower folder declares the small piece it
// needs in its own headers (TAccessorServices, TObjectFactoryChain, TBitmapCreation,
// TMessageSink, TShowOpenHook) and is given it when its objects are made; nothing here is
// installed in a global. A default-made TServices is what tests and tools without a display get.
//
// Threads: built and changed on the main thread before the player starts; read-only after.
#pragma once

#include <functional>

#include "base/clock.h"
#include "base/exceptions.h"
#include "base/log.h"
#include "base/stream.h"
#include "imaging/bitmap.h"
#include "package/file_accessor.h"
#include "package/show_locator.h"
#include "show/vix_object.h"
#include "video/vix_video.h"

namespace vix {

struct TProgramContext;
// The player: runs the show and returns the exit code.
using PlayerEntry = std::function<int(TProgramContext&)>;

struct TServices {
    // The log stays the one process-wide sink: every part writes through LogWrite, and the
    // program entry chooses the log (-filelog, -log) with SetGlobalLog. Named here, not held.
    TLog& Log() const { return GlobalLog(); }
    // The file gate of every stream (tests inject faults through TFileAPIOverride).
    TFileAPI& Files() const { return TFileAPI::Instance(); }
    // Program milliseconds; process-wide like the log (tests drive it with SetClockSource).
    ClockSource clock = ProgramMs;
    // Where reports go besides stderr and the log: the shell's message boxes once there is a
    // display. Handed to the report code at program start; must outlive the program run.
    TMessageSink* messages = &StderrOnlyMessages();
    // Handed to every file accessor the player makes: the placeholder painter.
    TAccessorServices accessor;
    // How the objects of a slide are made; handed to every slide the player reads.
    TObjectFactoryChain objectFactories = VideoObjectFactories();
    // How the bitmaps the drawers draw into are made.
    TBitmapCreation bitmaps = DefaultBitmapCreation();
    // Run by the viewer after a show opened, and before a bare project opens (with null).
    TShowOpenHook showOpened;
    // Not here: the clean-up list. It lives for one program run (RunProgram makes it, the
    // temporary folders register on it, the signal watch runs it on a second signal).
    // The player; without one the program reports that it cannot play.
    PlayerEntry player;

    // What locating a show needs from the services.
    TLocateOptions LocateOptions(bool startup) const {
        TLocateOptions o;
        o.startup = startup;
        o.services = accessor;
        return o;
    }
};

}  // namespace vix
