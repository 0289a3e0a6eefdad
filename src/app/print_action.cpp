#include "app/print_action.h"

#include <sys/stat.h>

#include <optional>

#include "base/log.h"
#include "imaging/pdf_export.h"
#include "shell/print_target.h"
#include "shell/sdl/dialog_window.h"
#include "shell/sdl/message_box.h"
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

void SayError(const std::string& text) {
    LogWrite("Print dialog: " + text);
    TSDLMessageBoxes boxes(!DisplayAvailable());
    boxes.Show(MessageBoxKind::Error, "Slideshow Error", text);
}

void ChoosePrinter(TKyApplication& app, uint32_t ownerId) {
    TDialog dialog("Printer", 200, 100);
    TDialogItem& list = dialog.Add(TDialogItemKind::List, {8, 8, 192, 72}, "");
    list.rows = {kPrintToFile};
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
    dialog.onCommand = [&](int command) -> bool {
        switch (command) {
            case kPrintPrint: {
                TPictureResult picture;
                if (!PictureToPrint(pictures, dialog.MainImageOnly(), picture)) return true;
                const std::string proposed =
                    folder + "/Slide" + std::to_string(pictures.SlideIndex() + 1) + ".pdf";
                std::optional<std::string> path = AskForPath(app, dialogId, texts.print, proposed);
                if (!path) return false;
                TFilePrintTarget target(*path, DefaultPaper());
                std::string error;
                if (!PrintPicture(*picture.bitmap, target, error)) {
                    // The document was dropped; say why instead of pretending it printed.
                    dialog.SetStatus(error);
                    SayError(error);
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
                    dialog.SetStatus(e.what());
                    SayError(e.what());
                    return false;
                }
                return true;
            }
            case kPrintChangePrinter:
                ChoosePrinter(app, dialogId);
                return false;
            default:
                return true;
        }
    };
    // The buttons' dialogs open over the print dialog once its window is there.
    dialogId = window.Open() ? window.Id() : ownerId;
    window.RunModal(&app);
    dialog.onCommand = nullptr;
}

}  // namespace vix
