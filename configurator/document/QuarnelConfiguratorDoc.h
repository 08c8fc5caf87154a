#pragma once
// The product's document: the framework document fitted to the Modbus configuration. Names below
// "AddressSpaceRoot" are item-ID names (a letter or "_" first, then letters, digits, "_" and
// blanks); data items show their data format's image; the template-use flags of devices and
// folders read "Yes" and "No"; a data item keeps only the alarm definition its format can use;
// a new database starts without ports; the runtime's server classes name the clipboard formats.
// Its commands: Back and Forward through the history, and the CSV files of each object type and
// of the whole configuration, and the XML file of the configuration with its schema.

#include "configurator/document/OPCDocument.h"

class CQuarnelConfiguratorDoc : public COPCDocument {
 public:
  enum : UINT {
    kCommandBack = 32886,
    kCommandForward = 32887,
    kCommandExportFirst = 32794,
    kCommandImportFirst = 32803,
    kCommandExportAll = 32812,
    kCommandImportAll = 32813,
    kCommandXmlImport = 40048,
    kCommandXmlValidate = 40049,
    kCommandXmlExport = 40050,
    kCommandXmlExportSchema = 40051,
  };

  CQuarnelConfiguratorDoc();

  // Multiply of data items numbers their Modbus addresses: copy i gets first address + i x increment.
  std::unique_ptr<CMultiplyDlg> CreateMultiplyDialog(CTagItem* item) override;
  BOOL RunMultiplyDialog(CTagItem* item, CMultiplyDlg& dialog) override;
  void OnItemMultiplied(CTagItem* source, CTagItem* copy, CMultiplyDlg& dialog) override;

  BOOL ValidateItemName(CTagItem* item) override;
  void GetItemImages(CTagItem* item, int& image, int& selectedImage) override;
  void ValueToText(VARIANT& value, const std::string& column, CTagItem* item) override;
  void TextToValue(VARIANT& value, const std::string& column, CTagItem* item) override;
  BOOL ValidateItemBeforeSave(CTagItem* item, const CRowValues* oldValues, CRowValues& newValues) override;
  void PrepareNewDatabase() override;
  BOOL GetDAServerInfo(SServerInfo& info) override;
  BOOL GetAEServerInfo(SServerInfo& info) override;
  void FillTables() override;

  void OnCsvExportTable(UINT command);
  void OnCsvImportTable(UINT command);
  void OnCsvExportAll();
  void OnCsvImportAll();
  void OnXmlExport();
  void OnXmlExportSchema();
  void OnXmlValidate();
  void OnXmlImport();
};
