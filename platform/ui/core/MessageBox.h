#pragma once
// Message boxes. Every box of the program goes through one presenter: the application installs
// the one that shows windows, tests install a recorder that answers from a script. Without a
// presenter a box answers what its default button would (a program without a user).

#include <string>

#include "platform/kernel/types.h"

class IMessageBoxPresenter {
 public:
  virtual ~IMessageBoxPresenter() = default;
  // Shows text with the buttons, icon and default button of type (MB_...); answers the button
  // chosen (IDOK, IDCANCEL, IDYES, IDNO). Closing a box that has Cancel answers IDCANCEL.
  virtual int Show(const std::wstring& text, UINT type) = 0;
};

// Installs presenter (null: none) and answers the one it replaces.
IMessageBoxPresenter* SetMessageBoxPresenter(IMessageBoxPresenter* presenter);
IMessageBoxPresenter* GetMessageBoxPresenter();

int AfxMessageBox(const std::wstring& text, UINT type);
// The text of a string id.
int AfxMessageBox(UINT idPrompt, UINT type);

// What the default button of type answers.
int DefaultMessageBoxAnswer(UINT type);
