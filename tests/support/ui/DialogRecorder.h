#pragma once
// Stands in for every modal dialog while it lives: records each dialog's template id, title and
// the texts of its numbered controls, and answers from a script (then IDCANCEL, as closing it
// would). A scripted step may work the dialog before it answers.

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"

namespace quarnel::test {

class DialogRecorder : public IDialogPresenter {
 public:
  struct Shown {
    UINT templateId;
    std::wstring title;
    // Labels, edits and buttons by control id; a list's entries joined by '\n'.
    std::map<int, std::wstring> texts;
  };

  DialogRecorder();
  ~DialogRecorder() override;
  DialogRecorder(const DialogRecorder&) = delete;
  DialogRecorder& operator=(const DialogRecorder&) = delete;

  void Answer(int result);
  void Answer(std::function<int(CDialog&)> step) { steps_.push_back(std::move(step)); }
  const std::vector<Shown>& Dialogs() const { return dialogs_; }

  int Run(CDialog& dialog) override;

 private:
  IDialogPresenter* previous_;
  std::deque<std::function<int(CDialog&)>> steps_;
  std::vector<Shown> dialogs_;
};

}  // namespace quarnel::test
