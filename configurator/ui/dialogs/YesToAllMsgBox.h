#pragma once
// A question whose buttons end it with their own ids: Yes (6), Yes to All (4), No (7); Esc and
// closing answer 2. The base of the other three-way questions.

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Dialog.h"

class CYesToAllMsgBox : public CDialog {
 public:
  static constexpr UINT kTemplateId = 24605;
  static constexpr int kMessageId = 1008;
  static constexpr int kIconId = 1009;

  CYesToAllMsgBox(const std::string& caption, const std::string& message, QWidget* parent = nullptr);

 protected:
  using Buttons = std::vector<std::pair<const char*, int>>;
  CYesToAllMsgBox(UINT templateId, const std::string& caption, const std::string& message, const Buttons& buttons,
                  QWidget* parent);
};

// Runs the question with the caption and message strings; 6, 4, 7 or 2.
int ShowYesToAllMessageBox(UINT captionId, UINT messageId, QWidget* parent = nullptr);
