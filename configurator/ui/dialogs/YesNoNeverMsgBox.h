#pragma once
// A question with Yes (6), No (7), Never (4) and Cancel (2, also Esc and closing).

#include "configurator/ui/dialogs/YesToAllMsgBox.h"

class CYesNoNeverMsgBox : public CYesToAllMsgBox {
 public:
  static constexpr UINT kTemplateId = 30101;

  CYesNoNeverMsgBox(const std::string& caption, const std::string& message, QWidget* parent = nullptr);
};

// Runs the question with the caption and message strings; 6, 7, 4 or 2.
int ShowYesNoNeverMessageBox(UINT captionId, UINT messageId, QWidget* parent = nullptr);
