#pragma once
// The form of a Modbus data item: where its value lives in the device, how its registers are read,
// simulation and manual values, conversion and alarms. The enable rules keep the combinations the
// server can poll: bit locations hold only BOOL values, a bit field comes from a register read as
// BOOL, UINT or UDINT, vectors and conversions need a numeric type, strings raise no alarms.

#include <string>

#include "configurator/ui/forms/TagView.h"

class QComboBox;

class CDataItemView : public CTagView {
 public:
  enum : int {
    kDescription = 1043,
    kSimulate = 1083,
    kCoil = 1014,
    kInput = 1030,
    kInputRegister = 1031,
    kHoldingRegister = 1032,
    kBool = 1034,
    kInt = 1035,
    kDint = 1036,
    kUint = 1037,
    kUdint = 1038,
    kReal = 1039,
    kString = 1040,
    kDataLength = 1041,
    kVector = 1075,
    kVectorElements = 1051,
    kSignal = 1029,
    kManual = 1028,
    kManualValue = 1068,
    kAddress = 1069,
    kBitField = 1073,
    kBitNumber = 1070,
    kBitCount = 1072,
    kUseConversion = 1044,
    kConversion = 1045,
    kGenerateAlarms = 1042,
    kMessagePrefix = 1048,
    kLimitAlarm = 1047,
    kDigitalAlarm = 1049,
    kAdditionalProperties = 1046,
  };

  CDataItemView();
  const char* GetFormClassName() const override { return "CDataItemView"; }
  void DBExchange(CDBExchange& dbx) override;
  BOOL UseLargeIcons() override { return TRUE; }
  void Refresh() override;

  virtual void UpdateBitFieldCheck();
  virtual void UpdateBitFieldEdits();
  virtual void UpdateLocationRules();
  virtual void UpdateManualValue();
  virtual void UpdateTypeRules();
  virtual void UpdateConversionCombo();
  void UpdateVectorCount();
  void UpdateAlarmControls();
  void UpdateStringAlarmRule();

 protected:
  // The address field: the starting address, or the offset from a template user's base.
  struct SAddressField {
    UINT templateId;
    const char* column;
    const char* label;
    int minimum, maximum;
  };
  explicit CDataItemView(const SAddressField& address);
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  bool IsNumericType() const;
  void OnBitFieldClicked();
  void OnVectorClicked();
  void OnAdditionalProperties();

  SAddressField m_addressField;
  std::wstring m_name;
  std::wstring m_description;
  int m_simulate = 0;
  int m_locationType = 0;
  int m_modbusType = 0;
  int m_dataLength = 0;
  int m_vector = 0;
  int m_vectorElements = 0;
  int m_manual = 0;
  std::wstring m_manualValue;
  int m_address = 0;
  int m_bitField = 0;
  int m_bitNumber = 0;
  int m_bitCount = 0;
  int m_useConversion = 0;
  int m_generateAlarms = 0;
  std::wstring m_messagePrefix;
  // Edited in the additional-properties dialog.
  std::wstring m_euUnits;
  std::wstring m_closeLabel;
  std::wstring m_openLabel;
  std::wstring m_defDisplay;
  std::wstring m_bmpFile;
  std::wstring m_htmlFile;
  std::wstring m_soundFile;
  std::wstring m_aviFile;
  QComboBox* m_pSignal = nullptr;
  QComboBox* m_pConversion = nullptr;
  QComboBox* m_pLimitAlarm = nullptr;
  QComboBox* m_pDigitalAlarm = nullptr;
};
