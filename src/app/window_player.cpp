#include "app/window_player.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "app/cursor_state.h"
#include "app/launch_actions.h"
#include "app/render_mode.h"
#include "app/show_opening.h"
#include "app/slide_navigator.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/strings.h"
#include "engine/vix_engine.h"
#include "project/ini_file.h"
#include "shell/application.h"
#include "shell/posix/launcher.h"
#include "shell/posix/process.h"
#include "shell/sdl/key_table.h"
#include "shell/sdl/message_box.h"
#include "shell/sdl/sdl_event_source.h"
#include "shell/sdl/sdl_window.h"
#include "show/input_mapping.h"

namespace vix {

namespace {

constexpr uint8_t kVkQ = kVkA + ('Q' - 'A');
// How long the window may stay hidden waiting for the show's first frame.
constexpr uint32_t kFirstFrameWaitMs = 5000;

int NoWindow(const std::string& why) {
    std::fprintf(stderr, "vixplay: no window can be made: %s\n", why.c_str());
    return 3;
}

// The state of one play, on the main thread.
class TWindowPlay {
public:
    TWindowPlay(TKyApplication& app, TVixEngine& engine, TSDLWindowAllocator& windows,
                TInputMappingClass* mapping, TSlideNavigator navigator, bool closeAtEnd,
                TLauncher& launcher, std::string programFolder, bool startWindow, bool wheelEnabled,
                TExitSettings exit, TCursorState cursor)
        : m_app(app),
          m_engine(engine),
          m_windows(windows),
          m_mapping(mapping),
          m_navigator(std::move(navigator)),
          m_closeAtEnd(closeAtEnd),
          m_launcher(launcher),
          m_programFolder(std::move(programFolder)),
          m_startWindow(startWindow),
          m_wheelEnabled(wheelEnabled),
          m_exit(std::move(exit)),
          m_cursor(cursor) {}

    void Finish(int code) {
        if (m_app.IsTerminated()) return;
        m_app.SetExitCode(code);
        m_app.Terminate();
    }

    // The close query: the show's exit program runs when the show or an action closes (see
    // DecideClose), then the program ends with `code`.
    void Close(bool byShow, int code = 0) {
        if (m_app.IsTerminated() || m_inCloseQuery) return;
        m_inCloseQuery = true;
        switch (DecideClose(m_exit, byShow, m_endedAtLastSlide, true)) {
            case TCloseStep::RunProgram:
                PerformLaunchAction(m_launcher, {action_RunApp, -1, m_exit.file}, m_programFolder);
                break;
            case TCloseStep::RunPresentation:
            case TCloseStep::Return:
                LogWrite("Presentation on exit not started in this player yet: " +
                         ToUtf8(m_exit.file));
                break;
            case TCloseStep::Quit:
                break;
        }
        m_inCloseQuery = false;
        Finish(code);
    }

    void OnPosition(int32_t ms, bool atEnd) {
        m_position = ms;
        m_launcher.ReapFinished();
        if (atEnd && m_closeAtEnd) {
            LogWrite("The show ended: closing");
            m_endedAtLastSlide = true;
            Close(true);
        }
    }

    void OnEngineEvent(TVixEventData& d) {
        if (d.kind == notify_Action) {
            auto* text = dynamic_cast<TStrValue*>(d.object);
            Perform({uint8_t(d.Integer(0)), d.Integer(1), text ? text->text : std::u16string()});
        } else if (d.kind == notify_Failed) {
            auto* text = dynamic_cast<TStrValue*>(d.object);
            TSDLMessageBoxes boxes(!DisplayAvailable());
            boxes.Show(MessageBoxKind::Error, "Slideshow Error",
                       text ? ToUtf8(text->text) : std::string("the engine stopped"));
            Finish(1);
        }
    }

    void Perform(const TVixActionInfo& a) {
        const bool held = m_engine.HeldAtStop();
        switch (a.action) {
            case action_None:
                return;
            case action_Exit:
                Close(true);
                return;
            case action_CloseDialog:
                // No dialog of the overlay is open here: the show (or its start window) ends
                // saying "go on" to whoever started it.
                Close(true, 1);
                return;
            case action_NextSlide:
                if (held) {
                    m_engine.ClearHeld();
                    return;
                }
                SeekTo(m_navigator.NextTime(m_position, m_paused));
                return;
            case action_PrevSlide:
                SeekTo(m_navigator.PreviousTime(m_position));
                return;
            case action_GotoSlide:
                SeekTo(m_navigator.SlideTime(a.value == -1 ? m_navigator.SlideOfId(a.text)
                                                           : a.value - 1));
                return;
            case action_Seek:
                if (a.value >= 0) SeekTo(a.value);
                return;
            case action_Stop:
                m_paused = true;
                m_engine.RequestPause(true);
                SeekTo(0);
                return;
            case action_Pause:
                // A slide held at its end goes on; otherwise the show pauses or resumes.
                if (held) {
                    m_engine.ClearHeld();
                    m_paused = false;
                } else {
                    m_paused = !m_paused;
                }
                m_engine.RequestPause(m_paused);
                return;
            case action_OpenWebSite:
            case action_WriteEmail:
            case action_RunApp:
                PerformLaunchAction(m_launcher, a, m_programFolder);
                return;
            case action_RunAppAndExit:
                // The show ends whatever becomes of the program.
                Close(true);
                PerformLaunchAction(m_launcher, a, m_programFolder);
                return;
            default:
                LogWrite("Action not performed in this player yet: " + std::to_string(a.action) +
                         (a.text.empty() ? "" : " " + ToUtf8(a.text)));
                return;
        }
    }

    // Wheel notches (positive away from the user): with Ctrl alone a slide at a time, otherwise
    // 700 ms a notch, back for a turn away.
    void OnWheel(int32_t notches, uint8_t mods) {
        if (notches == 0 || !m_wheelEnabled) return;
        if ((mods & TInputMappingClass::kBindingMask) == kModCtrl)
            SeekTo(notches < 0 ? m_navigator.NextTime(m_position, m_paused)
                               : m_navigator.PreviousTime(m_position));
        else
            SeekTo(std::max(m_position - double(notches) * 700.0, 0.0));
    }

    // Main thread: one SDL event for the window (or for no window: keys before the focus).
    void OnMessage(const SDL_Event& e) {
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                OnKey(e);
                return;
            case SDL_MOUSEMOTION:
                m_cursor.Moved(e.motion.x, e.motion.y, ProgramMs());
                ApplyCursor();
                SendMouse(e.motion.x, e.motion.y, kMouseMove, kButtonNone);
                return;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                SendMouse(e.button.x, e.button.y,
                          e.type == SDL_MOUSEBUTTONDOWN ? kMouseDown : kMouseUp,
                          MouseButtonOf(e.button.button));
                return;
            case SDL_MOUSEWHEEL:
                OnWheel(WheelNotches(e.wheel),
                        ModifierBits(SDL_GetModState(), SDL_GetMouseState(nullptr, nullptr)));
                return;
            case SDL_WINDOWEVENT:
                OnWindowEvent(e.window);
                return;
            default:
                return;
        }
    }

    void OnFirstFrame() {
        if (!m_firstFrameLogged) {
            m_firstFrameLogged = true;
            LogWrite("First frame shown " + std::to_string(ProgramMs()) + " ms after the start");
        }
        m_windows.Window().Show();
        m_windows.Window().Update(m_windows.Buffer(), true);
    }

    // The first frame is late: the window shows (black) so the user sees something to close.
    void OnFirstFrameLate() {
        if (m_windows.Window().Visible() || m_app.IsTerminated()) return;
        LogWrite("No first frame after " + std::to_string(kFirstFrameWaitMs / 1000) +
                 " s: showing the window without one");
        m_windows.Window().ShowBlack();
    }

    void OnPresent() { m_windows.Window().Update(m_windows.Buffer(), false); }

    // The cursor timer: hides after the show's quiet spell, follows what lies under the mouse.
    void OnCursorTick() {
        m_cursor.Tick(ProgramMs());
        ApplyCursor();
    }

    ~TWindowPlay() {
        if (m_hand) SDL_FreeCursor(m_hand);
    }

private:
    void ApplyCursor() {
        const TCursorShape shape = m_cursor.Shape(m_engine.hover.load());
        if (shape == m_shape) return;
        m_shape = shape;
        if (shape == TCursorShape::None) {
            SDL_ShowCursor(SDL_DISABLE);
            return;
        }
        if (shape == TCursorShape::Hand && !m_hand)
            m_hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
        SDL_SetCursor(shape == TCursorShape::Hand && m_hand ? m_hand : SDL_GetDefaultCursor());
        SDL_ShowCursor(SDL_ENABLE);
    }

    void SeekTo(double ms) {
        if (!(ms >= 0)) return;
        m_position = ms;
        m_engine.RequestSeek(int32_t(std::lround(std::min(ms, 2147483647.0))));
    }

    static bool IsHoldReleaseKey(uint8_t vk) {
        for (uint8_t k : {kVkPause, kVkSpace, kVkNext, kVkRight, kVkBrowserForward,
                          kVkMediaNextTrack, kVkMediaPlayPause})
            if (vk == k) return true;
        return false;
    }

    void OnKey(const SDL_Event& e) {
        const uint8_t vk = VirtualKeyOf(e.key.keysym.sym, e.key.keysym.scancode);
        const uint8_t mods = ModifierBits(e.key.keysym.mod, SDL_GetMouseState(nullptr, nullptr));
        const int32_t kind = KeyEventKindOf(e.type);
        if (vk == 0 || kind < 0) return;
        // The start window's Enter says "go on" to the instance that started it.
        if (m_startWindow && vk == kVkReturn && kind == kKeyDown) {
            Perform({action_CloseDialog, -1, {}});
            return;
        }
        if (m_mapping) {
            if (const TKeyMap* b = m_mapping->FindKey(mods, vk, uint8_t(kind))) {
                Perform(b->action);
                return;
            }
            if (m_mapping->ScreenSaver()) return;
            // A show that keeps its stops for itself still lets the forward keys end a hold.
            if (!m_mapping->NavigationKeys() && kind == kKeyDown && m_engine.HeldAtStop() &&
                IsHoldReleaseKey(vk)) {
                m_engine.ClearHeld();
                return;
            }
        }
        // Keys the show leaves free: q closes (Esc too when there are no bindings at all); F11
        // and Alt+Enter switch full screen on and off (once per press, not per repeat).
        const uint8_t held = mods & TInputMappingClass::kBindingMask;
        if (kind != kKeyDown) return;
        if (held == 0 && (vk == kVkQ || (!m_mapping && vk == kVkEscape))) {
            Close(false);
        } else if (!e.key.repeat &&
                   ((held == 0 && vk == kVkF11) || (held == kModAlt && vk == kVkReturn))) {
            if (!m_windows.Window().ToggleFullScreen()) {
                LogWrite("Full screen not switched: " + m_windows.Window().Failure());
                return;
            }
            // The switch replaces the window surface and a held frame posts nothing new.
            m_windows.Window().Update(m_windows.Buffer(), true);
        }
    }

    void SendMouse(int32_t x, int32_t y, uint8_t kind, int32_t button) {
        const uint8_t mods = ModifierBits(SDL_GetModState(), SDL_GetMouseState(nullptr, nullptr));
        auto data = MakeOwn<TMouseData>();
        data->shift = mods;
        data->x = x;
        data->y = y;
        data->button = button;
        data->eventType = kind;
        if (m_mapping && !IsMouseOutside(x, y)) {
            // The mouse options' action rides along: the engine performs it when no object took
            // the click.
            TMouseMapping m = m_mapping->MouseEvent(mods, x, y, kind, button);
            if (m.handled) {
                data->actionKind = m.action.action;
                data->actionValue = m.action.value;
                data->actionText = m.action.text;
            }
        }
        m_engine.RequestMouse(std::move(data));
    }

    void OnWindowEvent(const SDL_WindowEvent& w) {
        switch (w.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                // The engine draws at the new size from its next poll on.
                m_windows.ClientSizeChanged({w.data1, w.data2});
                m_windows.Window().Update(m_windows.Buffer(), true);
                return;
            case SDL_WINDOWEVENT_EXPOSED:
                m_windows.Window().Update(m_windows.Buffer(), true);
                return;
            case SDL_WINDOWEVENT_LEAVE:
                SendMouse(kMouseOutside, kMouseOutside, kMouseMove, kButtonNone);
                return;
            case SDL_WINDOWEVENT_CLOSE:
                Close(false);
                return;
            default:
                return;
        }
    }

    TKyApplication& m_app;
    TVixEngine& m_engine;
    TSDLWindowAllocator& m_windows;
    TInputMappingClass* m_mapping;
    TSlideNavigator m_navigator;
    bool m_closeAtEnd;
    TLauncher& m_launcher;
    std::string m_programFolder;
    bool m_startWindow;
    bool m_wheelEnabled;
    TExitSettings m_exit;
    bool m_endedAtLastSlide = false;
    bool m_inCloseQuery = false;
    TCursorState m_cursor;
    TCursorShape m_shape = TCursorShape::Arrow;
    SDL_Cursor* m_hand = nullptr;
    double m_position = 0;
    bool m_paused = false;
    bool m_firstFrameLogged = false;
};

}  // namespace

int PlayInWindow(TProgramContext& ctx) {
    TSDLMessageBoxes boxes(!DisplayAvailable());
    OwnPtr<TVixShowLocator> show = LocateShowOrSay(ctx, &boxes);
    if (!show) return 1;

    std::unique_ptr<TSDLEventSource> events;
    try {
        events = std::make_unique<TSDLEventSource>();
    } catch (const std::exception& e) {
        return NoWindow(e.what());
    }
    TKyApplication app(*events);

    // The start window runs as a second instance; only its "go on" (exit code 1) plays the show.
    if (WantsStartWindow(ctx, *show->Project())) {
        TPosixProcessBackend starter;
        const int code = RunStartWindow(starter, StartWindowCommand(ctx, ChooseShow(ctx)), [&] {
            app.ProcessMessages();
            return !app.IsTerminated() && !ProgramCloseRequested();
        });
        LogWrite("The start window ended with " + std::to_string(code));
        if (code != 1) return 0;
    }
    // A screen-saver build started for its settings or its preview shows nothing.
    if (ScreenSaverBuildWithoutS(ctx)) {
        LogWrite("Screen saver started without /s: nothing to show");
        return 0;
    }
    TSDLVideo video;
    if (!video.Started()) return NoWindow(video.Failure());

    TPlacementSwitches placement;
    if (ctx.commands) {
        placement.display = ctx.commands->ValueAsInteger(u"display", 0);
        placement.desktopAlign = ctx.commands->SwitchExists(u"desktopalign");
        placement.resize = ctx.commands->SwitchExists(u"resize");
    }
    TIniSection* shown = show->Project()->FindSection(u"Main");
    const std::u16string caption = u"VixViewer v5.6";
    TSDLWindowAllocator windows(app, app.NewEventNumber(),
                                ToUtf8(shown ? shown->ReadString(u"opt_scr_caption", caption)
                                             : caption),
                                placement);
    const TPixelSize display = TSDLVideo::DisplaySize();
    TEngineSetup setup;
    setup.allocator = windows.Callback();
    setup.display = [display] { return display; };
    setup.cover = ctx.commands && ctx.commands->SwitchExists(u"cover");
    setup.sourceOptions.screenSaver = ScreenSaverStart(ctx);

    // The project as the engine will read it (a screen-saver start forces its settings in), read
    // here before the engine takes it over: the bindings and the start position. Both read it
    // with one seed, so a shuffled show agrees on "-slide".
    if (!setup.sourceOptions.seed) setup.sourceOptions.seed = TRandom::FreshSeed();
    OwnPtr<TIniFile> project = show->TakeProject();
    double start = 0;
    OwnPtr<TInputMappingClass> mapping;
    {
        TVixSource timeline(*project, setup.sourceOptions);
        mapping = MakeOwn<TInputMappingClass>(*timeline.MainSection());
        if (const int32_t slide = ctx.commands ? ctx.commands->StartSlide() : 0; slide > 0) {
            start = TSlideNavigator::FromSource(timeline).SlideTime(slide);
            LogWrite("Starting at slide " + std::to_string(slide + 1));
        }
    }

    auto engine = MakeOwn<TVixEngine>(app, std::move(setup));
    OwnPtr<TFileAccessor> accessor = show->Accessor()->Clone();
    engine->OpenShow(std::move(accessor), OwnPtr<TIniStorage>(project.release()), start);
    if (!windows.Window().Exists())
        return NoWindow(windows.Failure().empty() ? "the window was not asked for"
                                                  : windows.Failure());

    // Programs and links the show starts; the questions before each program need a display.
    TPosixProcessBackend processes;
    TSDLQuestionBox questions(!DisplayAvailable());
    TLauncher launcher(processes, questions, ctx.commands && ctx.commands->SwitchExists(u"nolaunch"));
    std::string programFolder = ctx.programFolder;
    while (programFolder.size() > 1 && programFolder.back() == '/') programFolder.pop_back();

    // The engine's thread has not started: its time line is ours to read.
    TVixSource& source = *engine->Options();
    TWindowPlay play(app, *engine, windows, mapping.get(), TSlideNavigator::FromSource(source),
                     source.RepeatMode() == TRepeatMode::Close, launcher, programFolder,
                     ctx.commands && ctx.commands->TokenGiven(u"-startup"),
                     !source.MainSection()->ReadBool(u"opt_lockwheel", false),
                     TExitSettings::Read(*source.MainSection()),
                     TCursorState::Read(*source.MainSection(), ProgramMs()));

    app.AddHandler(windows.PresentEvent(),
                   [&](TCommonObject*, int32_t, TCommonObject*) { play.OnPresent(); });
    auto proc = [&](const TWindowMessage& msg) -> intptr_t {
        if (msg.native) play.OnMessage(*static_cast<const SDL_Event*>(msg.native));
        return 0;
    };
    app.Hooks().SetWindowProc(windows.Window().Id(), proc);
    app.Hooks().SetWindowProc(0, proc);
    engine->OnFirstFrame = [&](TCustomVixEngine&) { play.OnFirstFrame(); };
    TMultiTimerEvent* firstFrameWait = app.Timer().Add(kFirstFrameWaitMs, [&](TMultiTimerEvent& e) {
        app.Timer().Remove(&e);
        firstFrameWait = nullptr;
        play.OnFirstFrameLate();
    });
    TMultiTimerEvent* cursorTimer = app.Timer().Add(100, [&](TMultiTimerEvent&) {
        play.OnCursorTick();
    });
    engine->OnPosition = [&](TCustomVixEngine&, int32_t ms, bool atEnd, int32_t) {
        play.OnPosition(ms, atEnd);
    };
    engine->OnEvent = [&](TCustomVixEngine&, TVixEventData& d) { play.OnEngineEvent(d); };
    // The engine stops before the application finalises: it waits for nothing else.
    app.AddHandler(TKyApplication::kApplicationEnds, [&](TCommonObject*, int32_t, TCommonObject*) {
        engine->Stop();
        app.RemovePendingObject(engine.get());
    });
    app.OnCloseRequest = [&] { play.Close(false); };

    app.AddPendingObject(engine.get());
    if (!engine->Start()) {
        app.RemovePendingObject(engine.get());
        std::fprintf(stderr, "vixplay: the engine thread did not start\n");
        return 1;
    }
    engine->RequestPause(false);
    SetCloseRequestHandler([&app] { app.RequestClose(); });
    if (ProgramCloseRequested()) app.RequestClose();
    const int rc = app.Run();
    SetCloseRequestHandler(nullptr);
    if (firstFrameWait) app.Timer().Remove(firstFrameWait);
    app.Timer().Remove(cursorTimer);
    engine = nullptr;
    app.Hooks().RemoveWindow(windows.Window().Id());
    app.Hooks().RemoveWindow(0);
    return rc;
}

}  // namespace vix
