#pragma once
// The "Templates" group that the device and folder forms share: whether the object uses a
// template, of which kind, which one of each kind, and the starting address base of a
// parameterized one. Flags are stored as 16-bit -1 (yes) and 0 (no).

class CDataExchange;
class CDBExchange;
class CTagView;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QWidget;

class CTemplateControls {
 public:
  enum : int {
    kUseTemplate = 1105,
    kSimple = 1102,
    kParameterized = 1103,
    kSimpleCombo = 1104,
    kParameterizedCombo = 1106,
    kBaseLabel = 1100,
    kBaseEdit = 1101,
  };

  // The group at row of the form's layout.
  void Build(CTagView& form, QGridLayout* layout, int row);
  void DBExchange(CDBExchange& dbx);
  // Refuses a template kind whose combo box offers no template (1116).
  void DoDataExchange(CDataExchange* pDX);
  void UpdateTemplateControls();
  void UpdateTemplateKindControls();

 private:
  short m_useSimple = 0;
  short m_useParameterized = 0;
  int m_startingAddressBase = 0;
  CTagView* m_pForm = nullptr;
  QCheckBox* m_pUse = nullptr;
  QComboBox* m_pSimpleCombo = nullptr;
  QComboBox* m_pParameterizedCombo = nullptr;
};
