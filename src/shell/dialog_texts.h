// The words of the player's own dialogs: each from the project's main section, with a default.
#pragma once

#include <string>

#include "project/ini_file.h"

namespace vix {

struct TPasswordTexts {
    std::string caption = "Password required";
    std::string label = "Enter password:";
    std::string ok = "OK";
    std::string cancel = "Cancel";
};

struct TPrintTexts {
    std::string caption = "Print";
    std::string print = "Print";
    std::string save = "Save";
    std::string mainImage = "Only Main Image";
    std::string changePrinter = "Change Printer";
};

// The texts of the project (defaults for missing values and without a project). Control
// characters are dropped: a caption or label is one line.
TPasswordTexts ReadPasswordTexts(TIniStorage* project);
TPrintTexts ReadPrintTexts(TIniStorage* project);

// The password step: the main section asks for one ("opt_usepass").
bool ProjectAsksForPassword(TIniStorage& project);
// The expected password; none when "opt_pass" is missing (then nothing typed is accepted).
bool ExpectedPassword(TIniStorage& project, std::u16string& out);

// Whether the print dialog offers Save ("CanRestore").
bool ProjectCanRestore(TIniStorage* project);

}  // namespace vix
