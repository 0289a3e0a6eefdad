#include "app/print_action.h"

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "base/exceptions.h"
#include "base/log.h"
#include "base/threads.h"
#include "imaging/pdf_export.h"
#include "shell/cups/cups_printer.h"
#include "shell/print_target.h"
#include "shell/sdl/dialog_window.h"
#include "shell/vix_dialogs.h"

namespace vix {

const char kPrintToFile[] = "Print to file (PDF)";

namespace {

constexpr int kYes = 6;
constexpr int kNo = 7;

// The printer chosen for this run of the program.
std::string& ChosenPrinter() {
    static std::string chosen = kPrintToFile;
    return chosen;
}

SDL_Window* WindowOf(uint32_t id) { return id ? SDL_GetWindowFromID(id) : nullptr; }

// A file name, proposed and editable; none when cancelled.
std::optional<std::string> AskForPath(TKyApplication& app, uint32_t ownerId, const std::string& caption,
                                      const std::string& proposed) {
    TDialog dialog(caption, 300, 62);
    dialog.Add(TDialogItemKind::Static, {8, 8, 292, 18}, "File name:");
    TDialogItem& field = dialog.Add(TDialogItemKind::Edit, {8, 20, 292, 34}, proposed);
    TDialogItem& ok = dialog.Add(TDialogItemKind::Button, {180, 42, 232, 56}, caption, kDialogOk);
    ok.isDefault = true;
    dialog.Add(TDialogItemKind::Button, {240, 42, 292, 56}, "Cancel", kDialogCancel);
    dialog.SetFocus(&field);
    TSdlDialogWindow window(dialog, WindowOf(ownerId));
    if (window.RunModal(&app) != kDialogOk || field.Value().empty()) return std::nullopt;
    return std::string(field.Value());
}

bool AskYesNo(TKyApplication& app, uint32_t ownerId, const std::string& caption, const std::string& text) {
    TDialog dialog(caption, 240, 56);
    dialog.Add(TDialogItemKind::Static, {8, 8, 232, 28}, text);
    dialog.Add(TDialogItemKind::Button, {120, 36, 172, 50}, "Yes", kYes);
    TDialogItem& no = dialog.Add(TDialogItemKind::Button, {180, 36, 232, 50}, "No", kNo);
    no.isDefault = true;
    dialog.SetFocus(&no);
    TSdlDialogWindow window(dialog, WindowOf(ownerId));
    return window.RunModal(&app) == kYes;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The box is a dialog window of our own: SDL's message box runs in a forked copy of this
// threaded process and blocks the loop until it closes, and a copy forked from threads may hang.
void SayError(TKyApplication& app, uint32_t ownerId, const std::string& text) {
    LogWrite("Print dialog: " + text);
    RunErrorDialog(app, WindowOf(ownerId), "Slideshow Error", text);
}

// A failed file names the file; the reason follows.
std::string FailureText(const std::exception& e) {
    std::string text = e.what();
    if (const auto* file = dynamic_cast<const EFileError*>(&e); file && file->Code() != 0)
        text += std::string(": ") + std::strerror(file->Code());
    return text;
}

// A call to the print server, on a thread of its own so that the dialogs stay live meanwhile.
class TPrintWorker : public TThread {
public:
    explicit TPrintWorker(std::function<void()> job) : m_job(std::move(job)) { SetName("printing"); }

protected:
    void Execute() override { m_job(); }

private:
    std::function<void()> m_job;
};

// Runs job off the main thread while the print dialog shows status with its buttons and box
// greyed; the application loop (notifications, timers, the dialog's own window) keeps running.
// False when the thread cannot start (the job did not run).
bool RunBusy(TKyApplication& app, TVixPrintDialog& dialog, TSdlDialogWindow& window, const std::string& status,
             std::function<void()> job) {
    std::vector<std::pair<TDialogItem*, bool>> greyed;
    for (size_t i = 0; i < dialog.ItemCount(); ++i) {
        TDialogItem& item = dialog.Item(i);
        if (item.kind == TDialogItemKind::Static) continue;
        greyed.emplace_back(&item, item.enabled);
        item.enabled = false;
    }
    dialog.SetStatus(status);
    window.Repaint();
    OwnPtr<TPrintWorker> worker = MakeOwn<TPrintWorker>(std::move(job));
    const bool started = worker->Start();
    if (started) {
        while (!worker->WaitFor(0)) {
            app.ProcessMessages();
            app.Timer().Tick();
            SDL_Delay(10);
        }
    }
    for (auto& [item, enabled] : greyed) item->enabled = enabled;
    dialog.SetStatus("");
    window.Repaint();
    return started && worker->ExitCode() == 0;
}

void ChoosePrinter(TKyApplication& app, uint32_t ownerId, std::vector<TCupsDestination> printers) {
    TDialog dialog("Printer", 200, 100);
    TDialogItem& list = dialog.Add(TDialogItemKind::List, {8, 8, 192, 72}, "");
    list.rows = {kPrintToFile};
    for (const TCupsDestination& printer : printers) list.rows.push_back(printer.name);
    for (size_t i = 0; i < list.rows.size(); ++i)
        if (list.rows[i] == ChosenPrinter()) list.selected = int(i);
    TDialogItem& ok = dialog.Add(TDialogItemKind::Button, {84, 80, 136, 94}, "OK", kDialogOk);
    ok.isDefault = true;
    dialog.Add(TDialogItemKind::Button, {140, 80, 192, 94}, "Cancel", kDialogCancel);
    dialog.SetFocus(&list);
    TSdlDialogWindow window(dialog, WindowOf(ownerId));
    if (window.RunModal(&app) == kDialogOk && list.selected >= 0)
        ChosenPrinter() = list.rows[size_t(list.selected)];
}

}  // namespace

TPrintSource ReadPrintSource(const TFileAccessor& accessor, TIniStorage& project) {
    TPrintSource source;
    source.accessor = accessor.Clone();
    source.pictures = SlidePictureNames(project);
    source.texts = ReadPrintTexts(&project);
    source.canSave = ProjectCanRestore(&project);
    return source;
}

void RunPrintDialog(TKyApplication& app, uint32_t ownerId, const TPrintTexts& texts, bool canSave,
                    TCallBackClass& pictures) {
    TVixPrintDialog dialog(texts, canSave);
    TSdlDialogWindow window(dialog, WindowOf(ownerId));
    const std::string folder = PicturesFolder();
    uint32_t dialogId = 0;
    bool busy = false;
    dialog.onCommand = [&](int command) -> bool {
        // Nothing closes the dialog under a running call to the print server.
        if (busy) return false;
        switch (command) {
            case kPrintPrint: {
                TPictureResult picture;
                if (!PictureToPrint(pictures, dialog.MainImageOnly(), picture)) return true;
                const std::string printer = ChosenPrinter();
                if (printer != kPrintToFile) {
                    std::string error;
                    busy = true;
                    const bool ran = RunBusy(app, dialog, window, "Printing\u2026", [&] {
                        TCupsPrinter target(printer);
                        PrintPicture(*picture.bitmap, target, error);
                    });
                    busy = false;
                    if (!ran && error.empty()) error = "the printing could not start";
                    if (!error.empty()) {
                        dialog.SetStatus(error);
                        SayError(app, dialogId, error);
                        return false;
                    }
                    LogWrite("Printed on " + printer);
                    return true;
                }
                const std::string proposed =
                    folder + "/Slide" + std::to_string(pictures.SlideIndex() + 1) + ".pdf";
                std::optional<std::string> path = AskForPath(app, dialogId, texts.print, proposed);
                if (!path) return false;
                TFilePrintTarget target(*path, DefaultPaper());
                std::string error;
                if (!PrintPicture(*picture.bitmap, target, error)) {
                    // The document was dropped; say why instead of pretending it printed.
                    dialog.SetStatus(error);
                    SayError(app, dialogId, error);
                    return false;
                }
                LogWrite("Printed to " + *path);
                return true;
            }
            case kPrintSave: {
                TSavePlan plan;
                if (!PlanSave(pictures, dialog.MainImageOnly(), plan)) return true;
                std::optional<std::string> path = AskForPath(app, dialogId, texts.save, folder + "/" + plan.proposedName);
                // Cancelling the main picture's save keeps the dialog; the frame's closes it.
                if (!path) return !plan.mainPicture;
                std::string target = *path;
                if (plan.picture.bytes.empty()) SaveFormatFor(target);
                if (Exists(target) &&
                    !AskYesNo(app, dialogId, texts.save, target + " already exists. Replace it?"))
                    return false;
                try {
                    const std::string written = WriteSavedPicture(*path, plan.picture);
                    LogWrite("Saved " + written);
                } catch (const std::exception& e) {
                    const std::string text = FailureText(e);
                    dialog.SetStatus(text);
                    SayError(app, dialogId, text);
                    return false;
                }
                return true;
            }
            case kPrintChangePrinter: {
                std::vector<TCupsDestination> printers;
                std::string error;
                busy = true;
                RunBusy(app, dialog, window, "Looking for printers\u2026",
                        [&] { printers = CupsDestinations(error); });
                busy = false;
                // Without a print server the file remains to print to.
                if (!error.empty()) LogWrite("Print dialog: no printers listed: " + error);
                ChoosePrinter(app, dialogId, std::move(printers));
                return false;
            }
            default:
                return true;
        }
    };
    // The buttons' dialogs open over the print dialog once its window is there.
    dialogId = window.Open() ? window.Id() : ownerId;
    if (window.Created()) LogWrite("Print dialog shown at " + std::to_string(ProgramMs()) + " ms");
    window.RunModal(&app);
    dialog.onCommand = nullptr;
}

}  // namespace vix
