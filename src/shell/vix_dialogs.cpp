/*
 * Lays out the two show dialogs in dialog units. Each constructor keeps pointers to the items that
 * are read or changed later.
 */
#include "shell/vix_dialogs.h"

namespace vix {

TVixPasswordDialog::TVixPasswordDialog(const TPasswordTexts& texts) : TDialog(texts.caption, 260, 98) {
    Add(TDialogItemKind::Static, {10, 14, 250, 26}, texts.label);
    m_field = &Add(TDialogItemKind::Edit, {10, 30, 250, 44}, "");
    // The field is masked and starts empty. It takes the focus, so typing goes into it at once.
    m_field->masked = true;
    m_field->SetValue("");
    TDialogItem& ok = Add(TDialogItemKind::Button, {142, 72, 192, 86}, texts.ok, kDialogOk);
    ok.isDefault = true;
    Add(TDialogItemKind::Button, {200, 72, 250, 86}, texts.cancel, kDialogCancel);
    SetFocus(m_field);
}

TVixPrintDialog::TVixPrintDialog(const TPrintTexts& texts, bool canSave) : TDialog(texts.caption, 282, 86) {
    TDialogItem& print = Add(TDialogItemKind::Button, {10, 10, 100, 26}, texts.print, kPrintPrint);
    print.isDefault = true;
    TDialogItem& save = Add(TDialogItemKind::Button, {10, 32, 100, 48}, texts.save, kPrintSave);
    // One flag drives both visibility and enabling, so a Save the show forbids is neither shown
    // nor usable.
    save.visible = save.enabled = canSave;
    m_mainImage = &Add(TDialogItemKind::CheckBox, {112, 14, 272, 24}, texts.mainImage);
    Add(TDialogItemKind::Button, {10, 54, 100, 70}, texts.changePrinter, kPrintChangePrinter);
    m_status = &Add(TDialogItemKind::Static, {112, 56, 272, 76}, "");
    // Focus starts on Print, which is also the default button.
    SetFocus(&print);
}

}  // namespace vix
