/*
 * Forwards file dialogs to one process-wide chooser and answers FALSE when none is installed. The
 * pointer is not owned, so the chooser must outlive its time as the installed one.
 */
#include "platform/ui/core/FileChooser.h"

#include <atomic>

namespace {

std::atomic<IFileChooser*> g_chooser{nullptr};

}  // namespace

IFileChooser* SetFileChooser(IFileChooser* chooser) { return g_chooser.exchange(chooser); }

IFileChooser* GetFileChooser() { return g_chooser.load(); }

BOOL ChooseFileToOpen(const std::wstring& title, const std::wstring& filter, std::wstring& path) {
  path.clear();
  IFileChooser* chooser = g_chooser.load();
  return chooser != nullptr ? chooser->ChooseFileToOpen(title, filter, path) : FALSE;
}

BOOL IFileChooser::ChooseFile(CFileDialogRequest& request) {
  if (request.save) return FALSE;
  // A local path keeps request.path unchanged on FALSE, even if the chooser wrote to its argument.
  std::wstring path;
  if (!ChooseFileToOpen(request.title, request.filter, path)) return FALSE;
  request.path = path;
  return TRUE;
}

BOOL ChooseFile(CFileDialogRequest& request) {
  IFileChooser* chooser = g_chooser.load();
  return chooser != nullptr ? chooser->ChooseFile(request) : FALSE;
}
