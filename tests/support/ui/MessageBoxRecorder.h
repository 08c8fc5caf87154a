#pragma once
// Stands in for every message box while it lives: records each box's text and style and answers
// from a script (then the default button's answer when the script is used up).

#include <deque>
#include <functional>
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
  // Runs as each box comes up, before it is answered: what the user can see at that moment.
  void OnShow(std::function<void(const Box&)> look) { look_ = std::move(look); }
  const std::vector<Box>& Boxes() const { return boxes_; }

  int Show(const std::wstring& text, UINT type) override;

 private:
  IMessageBoxPresenter* previous_;
  std::deque<int> answers_;
  std::vector<Box> boxes_;
  std::function<void(const Box&)> look_;
};

}  // namespace quarnel::test
