/*
 * Takes over as message box presenter until destroyed; a box is recorded before the observer runs,
 * so Boxes() already includes it by then.
 */
#include "tests/support/ui/MessageBoxRecorder.h"

namespace quarnel::test {

MessageBoxRecorder::MessageBoxRecorder() : previous_(SetMessageBoxPresenter(this)) {}

MessageBoxRecorder::~MessageBoxRecorder() { SetMessageBoxPresenter(previous_); }

int MessageBoxRecorder::Show(const std::wstring& text, UINT type) {
  boxes_.push_back({text, type});
  if (look_) look_(boxes_.back());
  if (answers_.empty()) return DefaultMessageBoxAnswer(type);
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

}  // namespace quarnel::test
