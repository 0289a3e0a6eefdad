// The print action's dialogs: the print dialog over the main window with the captured frame,
// and what its buttons open (the file name of a save or a print to file, the replace question,
// the printer chooser). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/print_slide.h"
#include "shell/application.h"
#include "shell/dialog_texts.h"

namespace vix {

// The printers the chooser offers: "Print to file (PDF)" always, first.
extern const char kPrintToFile[];

// What printing needs of the show being played, read when it opens (the engine owns the project
// afterwards).
struct TPrintSource {
    OwnPtr<TFileAccessor> accessor;
    std::vector<std::u16string> pictures;
    TPrintTexts texts;
    bool canSave = false;
};
TPrintSource ReadPrintSource(const TFileAccessor& accessor, TIniStorage& project);

// Runs the print dialog modally over the window ownerId until it closes.
void RunPrintDialog(TKyApplication& app, uint32_t ownerId, const TPrintTexts& texts, bool canSave,
                    TCallBackClass& pictures);

}  // namespace vix
