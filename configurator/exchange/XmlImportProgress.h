#pragma once
// The progress display of one XML import: operation kind 9, the bar running once over the file's
// elements per pass, a line with the pass and the element.

#include <string>

#include "configurator/document/ProgressDlg.h"
#include "platform/kernel/types.h"

class COPCDocument;

class CXmlImportProgress {
 public:
  explicit CXmlImportProgress(COPCDocument& document) : document_(document) {}

  // total: the elements of the file.
  void Start(DWORD total);
  // The next pass: the bar goes back by the total (not below its start). Throws CUserException
  // once the user has stopped the import, as Step does.
  void NewPass();
  // One element forward.
  void Step(const std::string& elementName);
  // The display stays up for the rest of its minimum time.
  void Close() { dialog_.Close(); }

  DWORD Pass() const { return pass_; }
  DWORD Handled() const { return handled_; }

 private:
  COPCDocument& document_;
  DWORD pass_ = 0;
  DWORD total_ = 0;
  DWORD handled_ = 0;
  CProgressDlg dialog_;
};
