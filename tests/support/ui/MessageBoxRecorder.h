#pragma once
// Stands in for every message box while it lives: records each box's text and style and answers
// from a script (then the default button's answer when the script is used up).

#include <deque>
#include <string>
#include <vector>

#include "platform/ui/core/MessageBox.h"

namespace quarnel::test {

class MessageBoxRecorder : public IMessageBoxPresenter {
 public:
  struct Box {
    std::wstring text;
    UINT type;
  };

  MessageBoxRecorder();
  ~MessageBoxRecorder() override;
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  void Answer(int result) { answers_.push_back(result); }
  const std::vector<Box>& Boxes() const { return boxes_; }

  int Show(const std::wstring& text, UINT type) override;

 private:
  IMessageBoxPresenter* previous_;
  std::deque<int> answers_;
  std::vector<Box> boxes_;
};

}  // namespace quarnel::test
