#include "app/window_player.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "app/cursor_state.h"
#include "app/launch_actions.h"
#include "app/print_action.h"
#include "app/render_mode.h"
#include "app/show_opening.h"
#include "app/slide_navigator.h"
#include "audio/sdl/sdl_audio.h"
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

// What the player reads from one show's project before the engine takes it over: its bindings,
// its time line and its window rules. The project is read as the engine will read it (a
// screen-saver start forces its settings in).
struct TShowRules {
    std::string path;    // the show's file
    std::string folder;  // its folder: where relative presentations are looked for
    std::u16string version;
    OwnPtr<TInputMappingClass> mapping;
    TSlideNavigator navigator{{}, 0, false};
    bool closeAtEnd = false;
    bool wheelEnabled = true;
    TExitSettings exit;
    TCursorState cursor{0, 0, false, 0};

    static TShowRules Read(TIniFile& project, const TVixSource::Options& options,
                           const std::string& path, std::u16string version) {
        TShowRules r;
        r.path = path;
        const size_t slash = path.find_last_of('/');
        r.folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
        r.version = std::move(version);
        TVixSource timeline(project, options);
        TIniSection& main = *timeline.MainSection();
        r.mapping = MakeOwn<TInputMappingClass>(main);
        r.navigator = TSlideNavigator::FromSource(timeline);
        r.closeAtEnd = timeline.RepeatMode() == TRepeatMode::Close;
        r.wheelEnabled = !main.ReadBool(u"opt_lockwheel", false);
        r.exit = TExitSettings::Read(main);
        r.cursor = TCursorState::Read(main, ProgramMs());
        return r;
    }
};

// The way back from a presentation started with "run presentation and return".
struct TReturnEntry {
    std::string path;
    bool separateFile = false;
    int32_t slide = 0;  // zero-based
};

// The state of one play, on the main thread.
class TWindowPlay {
public:
    TWindowPlay(TKyApplication& app, TVixEngine& engine, TSDLWindowAllocator& windows,
                TShowRules rules, TLauncher& launcher,
                bool startWindow, const TServices& services, TVixSource::Options options)
        : m_app(app),
          m_engine(engine),
          m_windows(windows),
          m_rules(std::move(rules)),
          m_launcher(launcher),
          m_startWindow(startWindow),
          m_services(services),
          m_options(options) {}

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
        switch (DecideClose(m_rules.exit, byShow, m_endedAtLastSlide, m_returns.empty())) {
            case TCloseStep::RunProgram:
                PerformLaunchAction(m_launcher, {action_RunApp, -1, m_rules.exit.file}, ShowFolder());
                break;
            case TCloseStep::RunPresentation:
                // A presentation that starts keeps the window open.
                if (StartPresentation(m_rules.exit.file, false)) {
                    m_inCloseQuery = false;
                    return;
                }
                break;
            case TCloseStep::Return: {
                TReturnEntry back = std::move(m_returns.back());
                m_returns.pop_back();
                if (OpenShow(back.path, back.separateFile, back.slide)) {
                    m_inCloseQuery = false;
                    return;
                }
                break;
            }
            case TCloseStep::Quit:
                break;
        }
        m_inCloseQuery = false;
        Finish(code);
    }

    void OnPosition(int32_t ms, bool atEnd) {
        m_position = ms;
        m_launcher.ReapFinished();
        if (atEnd && m_rules.closeAtEnd) {
            LogWrite("The show ended: closing");
            m_endedAtLastSlide = true;
            Close(true);
        }
    }

    void OnEngineEvent(TVixEventData& d) {
        if (d.kind == notify_Action) {
            auto* text = dynamic_cast<TStrValue*>(d.object);
            Perform({uint8_t(d.Integer(0)), d.Integer(1), text ? text->text : std::u16string()});
        } else if (d.kind == notify_Image && m_printPending) {
            PrintCaptured(dynamic_cast<TBitmap*>(d.object));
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
                if (m_engine.dialogOpen.load()) {
                    m_engine.RequestCloseDialog();
                    return;
                }
                // No dialog of the overlay is open: the show (or its start window) ends saying
                // "go on" to whoever started it.
                Close(true, 1);
                return;
            case action_Help:
                m_engine.RequestDialog(u"help");
                return;
            case action_OpenDialog:
                m_engine.RequestDialog(a.text);
                return;
            case action_NextSlide:
                if (held) {
                    m_engine.ClearHeld();
                    return;
                }
                SeekTo(m_rules.navigator.NextTime(m_position, m_paused));
                return;
            case action_PrevSlide:
                SeekTo(m_rules.navigator.PreviousTime(m_position));
                return;
            case action_GotoSlide:
                SeekTo(m_rules.navigator.SlideTime(a.value == -1 ? m_rules.navigator.SlideOfId(a.text)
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
                PerformLaunchAction(m_launcher, a, ShowFolder());
                return;
            case action_RunPresentation:
            case action_RunPresentationAndReturn:
                // A plain presentation that does not open ends the program.
                if (!StartPresentation(a.text, a.action == action_RunPresentationAndReturn) &&
                    a.action == action_RunPresentation)
                    Close(true);
                return;
            case action_Print:
                StartPrint();
                return;
            case action_RunAppAndExit:
                // The show ends whatever becomes of the program.
                Close(true);
                PerformLaunchAction(m_launcher, a, ShowFolder());
                return;
            default:
                LogWrite("Action not performed in this player yet: " + std::to_string(a.action) +
                         (a.text.empty() ? "" : " " + ToUtf8(a.text)));
                return;
        }
    }

    // Starts another presentation named by an action text; with `andReturn`, "exit" there comes
    // back here at the current slide. False when it did not open (said in a box).
    bool StartPresentation(const std::u16string& text, bool andReturn) {
        std::optional<TPresentationTarget> target = ParsePresentationText(text, m_rules.folder);
        if (!target) {
            LogWrite("No presentation named in: " + ToUtf8(text));
            return false;
        }
        std::optional<TReturnEntry> back;
        if (andReturn)
            back = TReturnEntry{m_rules.path, m_separateFile,
                                std::max(m_rules.navigator.SlideAtTime(m_position), 0)};
        if (!OpenShow(target->path, target->separateFile, target->startSlide, true)) return false;
        if (back) m_returns.push_back(std::move(*back));
        return true;
    }

    // Opens a show in place of the current one, at a slide. With `checkVersion`, a package made
    // by another version of the authoring tool than the first show is refused.
    bool OpenShow(const std::string& path, bool separateFile, int32_t slide,
                  bool checkVersion = false) {
        TSDLMessageBoxes boxes(!DisplayAvailable());
        std::u16string why;
        OwnPtr<TVixShowLocator> show = LocateShowAt(m_services, path, separateFile, false, why);
        if (!show) {
            struct stat st;
            const bool exists = ::stat(path.c_str(), &st) == 0;
            boxes.Show(MessageBoxKind::Warning, "Slideshow Error",
                       (exists ? "Not VixShow Executable File or File Corrupted:\n"
                               : "VixShow File not Found:\n") + path);
            return false;
        }
        if (checkVersion && show->Version() != m_rules.version) {
            boxes.Show(MessageBoxKind::Warning, "Slideshow Error",
                       "VixShow ExeFile Version Mismatch:\n" + path);
            return false;
        }
        if (!PasswordAllows(*show->Project(), PasswordAskForWindow(m_windows.Window().Id(), &m_app)))
            return false;
        OwnPtr<TIniFile> project = show->TakeProject();
        m_print = ReadPrintSource(*show->Accessor(), *project);
        TShowRules rules = TShowRules::Read(*project, m_options, path, show->Version());
        const double start = slide > 0 ? rules.navigator.SlideTime(slide) : 0;
        m_engine.RequestOpen(show->Accessor()->Clone(), OwnPtr<TIniStorage>(project.release()),
                             int32_t(std::lround(start)));
        m_rules = std::move(rules);
        m_separateFile = separateFile;
        m_position = start;
        m_endedAtLastSlide = false;
        m_paused = false;
        m_engine.RequestPause(false);
        LogWrite("Presentation opened: " + path);
        return true;
    }

    void SetFirstShow(bool separateFile) { m_separateFile = separateFile; }
    void SetPrintSource(TPrintSource source) { m_print = std::move(source); }

    // The print action: the frame is captured (logo in, bar out) with the show paused; the
    // dialog opens when the picture arrives.
    void StartPrint() {
        if (!DisplayAvailable()) {
            LogWrite("Print: no display to show the print dialog on; skipped");
            return;
        }
        if (m_printPending) return;
        LogWrite("Print asked at " + std::to_string(ProgramMs()) + " ms");
        m_printPending = true;
        m_pausedBeforePrint = m_paused;
        m_engine.RequestPause(true);
        m_engine.RequestImage();
    }

    void PrintCaptured(TBitmap* frame) {
        m_printPending = false;
        try {
            OwnPtr<TBitmap> copy = frame ? frame->CloneAs(FormatA8R8G8B8(), &TSysBitmap::Class) : nullptr;
            TCallBackClass pictures(m_print.accessor.get(), m_print.pictures, std::move(copy),
                                    m_rules.navigator.SlideAtTime(m_position));
            RunPrintDialog(m_app, m_windows.Window().Id(), m_print.texts, m_print.canSave, pictures);
        } catch (const std::exception& e) {
            LogWrite(std::string("Print dialog failed: ") + e.what());
        }
        // The play state before the action, whatever became of the dialog.
        m_engine.RequestPause(m_pausedBeforePrint);
    }

    // Where a program a show names is tried again when it is not found: the running show's
    // folder (the program's own folder means nothing to a show).
    std::string ShowFolder() const {
        std::string folder = m_rules.folder;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }

    // Wheel notches (positive away from the user): with Ctrl alone a slide at a time, otherwise
    // 700 ms a notch, back for a turn away.
    void OnWheel(int32_t notches, uint8_t mods) {
        if (notches == 0 || !m_rules.wheelEnabled) return;
        if ((mods & TInputMappingClass::kBindingMask) == kModCtrl)
            SeekTo(notches < 0 ? m_rules.navigator.NextTime(m_position, m_paused)
                               : m_rules.navigator.PreviousTime(m_position));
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
                m_rules.cursor.Moved(e.motion.x, e.motion.y, ProgramMs());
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
        m_windows.RequestRepaint();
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
        m_rules.cursor.Tick(ProgramMs());
        ApplyCursor();
    }

    ~TWindowPlay() {
        if (m_hand) SDL_FreeCursor(m_hand);
    }

private:
    void ApplyCursor() {
        const TCursorShape shape = m_rules.cursor.Shape(m_engine.hover.load());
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
        // While a dialog of the show is up, Esc closes it and every other key but F1 waits.
        if (m_engine.dialogOpen.load() && vk != kVkF1) {
            if (vk == kVkEscape && kind == kKeyDown) m_engine.RequestCloseDialog();
            return;
        }
        if (m_rules.mapping) {
            if (const TKeyMap* b = m_rules.mapping->FindKey(mods, vk, uint8_t(kind))) {
                Perform(b->action);
                return;
            }
            if (m_rules.mapping->ScreenSaver()) return;
            // A show that keeps its stops for itself still lets the forward keys end a hold.
            if (!m_rules.mapping->NavigationKeys() && kind == kKeyDown && m_engine.HeldAtStop() &&
                IsHoldReleaseKey(vk)) {
                m_engine.ClearHeld();
                return;
            }
        }
        // Keys the show leaves free: q closes (Esc too when there are no bindings at all); F11
        // and Alt+Enter switch full screen on and off (once per press, not per repeat).
        const uint8_t held = mods & TInputMappingClass::kBindingMask;
        if (kind != kKeyDown) return;
        if (held == 0 && vk == kVkF1) {
            m_engine.RequestDialog(u"help");
        } else if (held == 0 && (vk == kVkQ || (!m_rules.mapping && vk == kVkEscape))) {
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
        if (m_rules.mapping && !IsMouseOutside(x, y)) {
            // The mouse options' action rides along: the engine performs it when no object took
            // the click.
            TMouseMapping m = m_rules.mapping->MouseEvent(mods, x, y, kind, button);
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
                m_windows.RequestRepaint();
                return;
            case SDL_WINDOWEVENT_EXPOSED:
                m_windows.RequestRepaint();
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
    TShowRules m_rules;
    TLauncher& m_launcher;
    bool m_startWindow;
    const TServices& m_services;
    TVixSource::Options m_options;
    bool m_separateFile = false;
    std::vector<TReturnEntry> m_returns;
    bool m_endedAtLastSlide = false;
    bool m_inCloseQuery = false;
    TCursorShape m_shape = TCursorShape::Arrow;
    SDL_Cursor* m_hand = nullptr;
    double m_position = 0;
    bool m_paused = false;
    bool m_firstFrameLogged = false;
    TPrintSource m_print;
    bool m_printPending = false;
    bool m_pausedBeforePrint = false;
};

}  // namespace

int PlayInWindow(TProgramContext& ctx) {
    TSDLMessageBoxes boxes(!DisplayAvailable());
    OwnPtr<TVixShowLocator> show = LocateShowOrSay(ctx, &boxes, PasswordAskForWindow());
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
    // OpenGL when there is a device for it ("-gl": even a software rasteriser); never with -gdi.
    if (ctx.commands)
        windows.SetDrawerChoice(ctx.commands->SwitchExists(u"gl"), ctx.commands->SwitchExists(u"gdi"));
    const TPixelSize display = TSDLVideo::DisplaySize();
    TEngineSetup setup;
    setup.allocator = windows.Callback();
    setup.display = [display] { return display; };
    setup.screenDpi = TSDLVideo::DisplayDpi();
    setup.cover = ctx.commands && ctx.commands->SwitchExists(u"cover");
    setup.sourceOptions.screenSaver = ScreenSaverStart(ctx);
    if (ctx.services) setup.objectFactories = ctx.services->objectFactories;
    setup.music.soundPlayer = [] {
        auto device = MakeOwn<TSDLAudioDevice>();
        if (!device->IsAvailable()) throw std::runtime_error(device->Failure());
        return OwnPtr<TMusicPlayer>(new TMusicPlayerClass(std::move(device)));
    };

    // Read before the engine takes the project over; both read it with one seed, so a shuffled
    // show agrees on "-slide".
    if (!setup.sourceOptions.seed) setup.sourceOptions.seed = TRandom::FreshSeed();
    const TVixSource::Options sourceOptions = setup.sourceOptions;
    const TShowChoice choice = ChooseShow(ctx);
    OwnPtr<TIniFile> project = show->TakeProject();
    TPrintSource printSource = ReadPrintSource(*show->Accessor(), *project);
    TShowRules rules =
        TShowRules::Read(*project, sourceOptions, ResolveShowPath(choice.path), show->Version());
    double start = 0;
    if (const int32_t slide = ctx.commands ? ctx.commands->StartSlide() : 0; slide > 0) {
        start = rules.navigator.SlideTime(slide);
        LogWrite("Starting at slide " + std::to_string(slide + 1));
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

    TWindowPlay play(app, *engine, windows, std::move(rules), launcher,
                     ctx.commands && ctx.commands->TokenGiven(u"-startup"), *ctx.services,
                     sourceOptions);
    play.SetFirstShow(choice.separateFile);
    play.SetPrintSource(std::move(printSource));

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
