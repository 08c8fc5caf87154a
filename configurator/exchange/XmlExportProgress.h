#pragma once
// The progress display of one XML export: operation kind 10, a line with each element's location.

#include "configurator/document/ProgressDlg.h"
#include "platform/kernel/types.h"

class COPCDocument;
class CTagItem;

class CXmlExportProgress {
 public:
  explicit CXmlExportProgress(COPCDocument& document) : document_(document) {}

  void Start(DWORD total);
  // One step forward; throws CUserException once the user has stopped the export.
  void Step(CTagItem* item);
  // The display stays up for the rest of its minimum time.
  void Close() { dialog_.Close(); }

 private:
  COPCDocument& document_;
  CProgressDlg dialog_;
};
