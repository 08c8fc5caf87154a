#pragma once
// "Data Item - Additional Properties": the eight display properties of a data item (labels, units
// and the files a client may show), edited apart from the item's form and handed back to it.

#include <string>

#include "platform/ui/Dialog.h"

class CDataExchange;

class CDataItemAP : public CDialog {
 public:
  enum : int {
    kCloseLabel = 1035,
    kOpenLabel = 1036,
    kEUUnits = 1037,
    kDefDisplay = 1038,
    kBMPFile = 1039,
    kHTMLFile = 1042,
    kSoundFile = 1041,
    kAVIFile = 1040,
    kBrowseDefDisplay = 1047,
    kBrowseBMPFile = 1043,
    kBrowseHTMLFile = 1044,
    kBrowseSoundFile = 1045,
    kBrowseAVIFile = 1046,
  };

  explicit CDataItemAP(QWidget* parent = nullptr);

  // Shows the members, runs the dialog and, on OK, takes the texts back; the dialog's answer.
  int DoModalWithMembers();

  std::wstring m_closeLabel;
  std::wstring m_openLabel;
  std::wstring m_euUnits;
  std::wstring m_defDisplay;
  std::wstring m_bmpFile;
  std::wstring m_htmlFile;
  std::wstring m_soundFile;
  std::wstring m_aviFile;

 protected:
  void accept() override;

 private:
  void DoDataExchange(CDataExchange* pDX);
  BOOL UpdateData(BOOL save);
  // Puts the chosen existing file into the edit of id.
  void Browse(int id, const wchar_t* filter);
};
