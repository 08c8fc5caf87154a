#pragma once
// A database error: its message and, on demand, the records the provider left (source,
// description, interface GUID). Whether the records show ("DispDetailsErr") is remembered for
// the next one.

#include <string>
#include <vector>

#include "configurator/database/OLEDBException.h"
#include "platform/ui/Dialog.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class CErrorsDialog : public CDialog {
 public:
  static constexpr UINT kTemplateId = 24601;
  static constexpr int kDescriptionId = 1155;
  static constexpr int kSourceId = 1156;
  static constexpr int kGuidId = 1157;
  static constexpr int kDetailsId = 1158;
  static constexpr int kMessageId = 1159;
  static constexpr UINT kIconId = 24580;

  CErrorsDialog(const std::string& message, std::vector<COleDBErrorInfo> records, QWidget* parent = nullptr);

  void ShowRecord(int index);
  void OnDetails();

 private:
  // Shows or hides the records; an expanded dialog that would leave the screen moves up.
  void ApplyDetailsState(BOOL shown, BOOL moving);

  std::vector<COleDBErrorInfo> m_records;
  QWidget* m_details = nullptr;
  QListWidget* m_source = nullptr;
  QLineEdit* m_description = nullptr;
  QLineEdit* m_guid = nullptr;
  QPushButton* m_detailsButton = nullptr;
};
