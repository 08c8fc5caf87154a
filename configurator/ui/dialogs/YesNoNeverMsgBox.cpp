/*
 * Supplies the four buttons of a question to CYesToAllMsgBox, which builds and ends it; Never
 * answers 4, the id Yes to All has there, so a caller must know which question it ran.
 */
#include "configurator/ui/dialogs/YesNoNeverMsgBox.h"

#include "configurator/database/DatabaseStrings.h"
#include "platform/ui/core/framework.h"

CYesNoNeverMsgBox::CYesNoNeverMsgBox(const std::string& caption, const std::string& message, QWidget* parent)
    : CYesToAllMsgBox(kTemplateId, caption, message, {{"&Yes", IDYES}, {"&No", IDNO}, {"N&ever", 4}, {"&Cancel", IDCANCEL}},
                      parent) {}

int ShowYesNoNeverMessageBox(UINT captionId, UINT messageId, QWidget* parent) {
  CYesNoNeverMsgBox box(DatabaseString(captionId), DatabaseString(messageId), parent);
  return box.DoModal();
}
