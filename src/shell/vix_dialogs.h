// The player's two dialogs worded by the show: the password dialog and the print dialog.
#pragma once

#include "shell/dialog.h"
#include "shell/dialog_texts.h"

namespace vix {

// Label, masked field, OK (1, default) and Cancel (2); 260 x 98 units.
class TVixPasswordDialog : public TDialog {
public:
    explicit TVixPasswordDialog(const TPasswordTexts& texts);
    TDialogItem& Field() { return *m_field; }

private:
    TDialogItem* m_field;
};

// The print dialog's commands.
constexpr int kPrintChangePrinter = 1000;
constexpr int kPrintPrint = 1001;
constexpr int kPrintSave = 1002;

// Print (1001), Save (1002, only when the show allows it), the main-image box, Change Printer
// (1000) and a line for what is happening; 282 x 86 units.
class TVixPrintDialog : public TDialog {
public:
    TVixPrintDialog(const TPrintTexts& texts, bool canSave);
    bool MainImageOnly() const { return m_mainImage->checked; }
    void SetStatus(const std::string& text) { m_status->text = text; }
    const std::string& Status() const { return m_status->text; }

private:
    TDialogItem* m_mainImage;
    TDialogItem* m_status;
};

}  // namespace vix
