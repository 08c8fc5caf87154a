#pragma once
// Message boxes as windows: a modal QMessageBox with the application's name as its caption, over
// the window the user works in.

#include "platform/ui/core/MessageBox.h"

class CWidgetMessageBoxPresenter : public IMessageBoxPresenter {
 public:
  int Show(const std::wstring& text, UINT type) override;
};
