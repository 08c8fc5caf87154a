/*
 * Passes message boxes to the installed presenter, or answers at once with the default button when
 * there is none. The presenter is not owned and must stay alive while it is installed.
 */
#include "platform/ui/core/MessageBox.h"

#include <atomic>

#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

std::atomic<IMessageBoxPresenter*> g_presenter{nullptr};

}  // namespace

IMessageBoxPresenter* SetMessageBoxPresenter(IMessageBoxPresenter* presenter) { return g_presenter.exchange(presenter); }

IMessageBoxPresenter* GetMessageBoxPresenter() { return g_presenter.load(); }

int DefaultMessageBoxAnswer(UINT type) {
  // The zero-based position of the default button; anything but the second or third counts as the
  // first. MB_YESNOCANCEL with MB_DEFBUTTON2 gives 1, hence IDNO.
  const UINT button = (type & MB_DEFMASK) == MB_DEFBUTTON3 ? 2 : (type & MB_DEFMASK) == MB_DEFBUTTON2 ? 1 : 0;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return button == 0 ? IDOK : IDCANCEL;
    case MB_YESNOCANCEL:
      return button == 0 ? IDYES : button == 1 ? IDNO : IDCANCEL;
    case MB_YESNO:
      return button == 0 ? IDYES : IDNO;
    default:
      return IDOK;
  }
}

int AfxMessageBox(const std::wstring& text, UINT type) {
  IMessageBoxPresenter* presenter = g_presenter.load();
  return presenter != nullptr ? presenter->Show(text, type) : DefaultMessageBoxAnswer(type);
}

int AfxMessageBox(UINT idPrompt, UINT type) { return AfxMessageBox(LoadResString(idPrompt), type); }
