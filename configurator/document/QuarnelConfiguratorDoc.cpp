#include "configurator/document/QuarnelConfiguratorDoc.h"

#include <cstring>
#include <strings.h>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/document/CommonUtilities.h"
#include "configurator/document/ConfigurationExchange.h"
#include "opc/QuarnelClasses.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/CmdUI.h"

namespace {

constexpr int kPortType = 200;
constexpr int kDeviceType = 201;
constexpr int kDataItemType = 203;
constexpr int kTemplate2DataItemType = 1119;
constexpr int kFolderType = 40502;

// The object types of the CSV commands, in the order of their command ids.
constexpr int kCsvKinds[] = {40503, 207, 40504, kPortType, kDeviceType, kFolderType, kDataItemType, 40501, 40500};

bool IsDataItem(const CTagItem* item) {
  const int type = item != nullptr ? item->GetObjectType() : 0;
  return type == kDataItemType || type == kTemplate2DataItemType;
}

bool IsTemplateFlag(const std::string& column, const CTagItem* item) {
  const int type = item != nullptr ? item->GetObjectType() : 0;
  return (type == kDeviceType || type == kFolderType) && (column == "UseTemplateSimple" || column == "UseTemplateParam");
}

bool IsTrue(const CComVariant& value) {
  CComVariant number;
  return value.vt != VT_EMPTY && SUCCEEDED(VariantChangeType(&number, &value, 0, VT_I4)) && number.lVal != 0;
}

LONG IntegerOf(const CComVariant& value) {
  CComVariant number;
  return SUCCEEDED(VariantChangeType(&number, &value, 0, VT_I4)) ? number.lVal : -1;
}

// The Modbus codes and their texts.
constexpr CEnumConversions::SCodeText kLocationTypes[] = {{0, 421}, {1, 422}, {3, 423}, {4, 424}};
constexpr CEnumConversions::SCodeText kDataFormats[] = {{1, 428},  {3, 429},  {4, 431}, {7, 430},
                                                        {8, 432},  {10, 433}, {16, 434}};
constexpr CEnumConversions::SCodeText kStopBits[] = {{0, 468}, {1, 469}, {2, 470}};
constexpr CEnumConversions::SCodeText kRtsControl[] = {{0, 474}, {1, 475}, {2, 476}, {3, 477}};
constexpr CEnumConversions::SCodeText kParity[] = {{0, 471}, {2, 472}, {1, 473}};
constexpr CEnumConversions::SCodeText kTransmissionModes[] = {{0, 478}, {1, 479}};
constexpr CEnumConversions::SCodeText kDeviceModels[] = {{0, 400}, {1, 401}, {2, 402}, {3, 403},  {4, 404},  {5, 405},
                                                         {6, 406}, {9, 407}, {7, 408}, {10, 409}, {11, 410}, {8, 411}};
constexpr CEnumConversions::SCodeText kSignalTypes[] = {{0, 381}, {1, 388}, {2, 382}, {3, 383},
                                                        {4, 384}, {5, 385}, {6, 386}, {7, 387}};
constexpr CEnumConversions::SCodeText kConversionTypes[] = {{0, 390}, {1, 391}, {2, 392}};
constexpr CEnumConversions::SCodeText kClamping[] = {{0, 425}, {1, 426}, {2, 427}};

}  // namespace

CQuarnelConfiguratorDoc::CQuarnelConfiguratorDoc() {
  MapCommand(kCommandBack, [this] { GoBack(nullptr); });
  MapUpdate(kCommandBack, [this](CCmdUI& ui) { ui.Enable(CanGoBack()); });
  MapCommand(kCommandForward, [this] { GoForward(nullptr); });
  MapUpdate(kCommandForward, [this](CCmdUI& ui) { ui.Enable(CanGoForward()); });
  const auto connected = [this](CCmdUI& ui) { ui.Enable(IsConnected()); };
  MapCommandRange(kCommandExportFirst, kCommandExportFirst + std::size(kCsvKinds) - 1,
                  [this](UINT command) { OnCsvExportTable(command); });
  MapCommandRange(kCommandImportFirst, kCommandImportFirst + std::size(kCsvKinds) - 1,
                  [this](UINT command) { OnCsvImportTable(command); });
  for (UINT command = kCommandExportFirst; command <= kCommandImportAll; ++command) MapUpdate(command, connected);
  MapCommand(kCommandExportAll, [this] { OnCsvExportAll(); });
  MapCommand(kCommandImportAll, [this] { OnCsvImportAll(); });
  const auto always = [](CCmdUI& ui) { ui.Enable(TRUE); };
  MapCommand(kCommandXmlExport, [this] { OnXmlExport(); });
  MapUpdate(kCommandXmlExport, connected);
  MapCommand(kCommandXmlExportSchema, [this] { OnXmlExportSchema(); });
  MapUpdate(kCommandXmlExportSchema, always);
  MapCommand(kCommandXmlValidate, [this] { OnXmlValidate(); });
  MapUpdate(kCommandXmlValidate, always);
  MapCommand(kCommandXmlImport, [this] { OnXmlImport(); });
  MapUpdate(kCommandXmlImport, [this](CCmdUI& ui) { ui.Enable(IsConnected() && !IsReadOnly()); });
}

BOOL CQuarnelConfiguratorDoc::ValidateItemName(CTagItem* item) {
  if (item != nullptr && item->HasAncestorTable("AddressSpaceRoot")) {
    std::string name;
    GetItemName(item, name, TRUE);
    for (size_t i = 0; i < name.size(); ++i) {
      // Byte by byte: a byte of a character beyond ASCII is in neither set.
      const char* set = i == 0 ? GetNameFirstCharSet() : GetNameCharSet();
      if (name[i] == '\0' || std::strchr(set, name[i]) == nullptr) return FALSE;
    }
  }
  return COPCDocument::ValidateItemName(item);
}

void CQuarnelConfiguratorDoc::GetItemImages(CTagItem* item, int& image, int& selectedImage) {
  if (!IsDataItem(item)) return;
  CComVariant format;
  if (!GetItemValueByName(item, "ModbusType", format, TRUE)) return;
  switch (IntegerOf(format)) {
    case 1:
      image = selectedImage = 16;
      break;
    case 3:
    case 4:
    case 7:
    case 8:
    case 10:
      image = selectedImage = 3;
      break;
    case 16:
      image = selectedImage = 15;
      break;
    default:
      break;
  }
}

void CQuarnelConfiguratorDoc::ValueToText(VARIANT& value, const std::string& column, CTagItem* item) {
  if (IsTemplateFlag(column, item) && value.vt == VT_I2) {
    const SHORT flag = value.iVal;
    const std::string text = flag == -1 ? DatabaseString(50210) : flag == 0 ? DatabaseString(50211) : std::string();
    VariantClear(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(platform::text::ToWide(text).c_str());
  }
  COPCDocument::ValueToText(value, column, item);
}

void CQuarnelConfiguratorDoc::TextToValue(VARIANT& value, const std::string& column, CTagItem* item) {
  COPCDocument::TextToValue(value, column, item);
  if (!IsTemplateFlag(column, item) || value.vt != VT_BSTR) return;
  const std::string text = platform::text::ToUtf8(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
  const bool yes = strcasecmp(text.c_str(), DatabaseString(50210).c_str()) == 0;
  VariantClear(&value);
  value.vt = VT_I2;
  value.iVal = yes ? -1 : 0;
}

BOOL CQuarnelConfiguratorDoc::ValidateItemBeforeSave(CTagItem* item, const CRowValues*, CRowValues&) {
  if (!IsDataItem(item)) return TRUE;
  CComVariant generate, format;
  GetItemValueByName(item, "GenerateAlarms", generate, TRUE);
  if (IsTrue(generate)) {
    GetItemValueByName(item, "ModbusType", format, TRUE);
    // A Boolean keeps only its digital definition, every other format only its limit one.
    SetItemValueByName(item, IntegerOf(format) == 1 ? "LimitAlarmDefinition" : "DigitalAlarmDefinition", CComVariant(),
                       TRUE);
  } else {
    SetItemValueByName(item, "LimitAlarmDefinition", CComVariant(), TRUE);
    SetItemValueByName(item, "DigitalAlarmDefinition", CComVariant(), TRUE);
  }
  return TRUE;
}

void CQuarnelConfiguratorDoc::PrepareNewDatabase() { ExecuteStatement("DELETE FROM Ports", nullptr, 2003); }

BOOL CQuarnelConfiguratorDoc::GetDAServerInfo(SServerInfo& info) {
  info.clsid = CLSID_QuarnelServer;
  info.name = "Ardentis";
  return TRUE;
}

BOOL CQuarnelConfiguratorDoc::GetAEServerInfo(SServerInfo& info) {
  info.clsid = CLSID_QuarnelEventServer;
  info.name = "Ardentis";
  return TRUE;
}

void CQuarnelConfiguratorDoc::FillTables() {
  for (const int type : {kDataItemType, kTemplate2DataItemType}) {
    AddTable("LocationType", type, kLocationTypes);
    AddTable("ModbusType", type, kDataFormats);
  }
  AddTable("StopBits", kPortType, kStopBits);
  AddTable("RtsControl", kPortType, kRtsControl);
  AddTable("ParityScheme", kPortType, kParity);
  AddTable("TransmissionMode", kPortType, kTransmissionModes);
  AddTable("Type", kDeviceType, kDeviceModels);
  AddTable("Type", 40504, kSignalTypes);
  AddTable("Type", 40503, kConversionTypes);
  AddTable("Clamping", 40503, kClamping);
  COPCDocument::FillTables();
}

void CQuarnelConfiguratorDoc::OnCsvExportTable(UINT command) {
  if (IConfigurationExchange* exchange = GetConfigurationExchange())
    exchange->ExportTable(*this, kCsvKinds[command - kCommandExportFirst]);
}

void CQuarnelConfiguratorDoc::OnCsvImportTable(UINT command) {
  if (IConfigurationExchange* exchange = GetConfigurationExchange())
    exchange->ImportTable(*this, kCsvKinds[command - kCommandImportFirst]);
}

void CQuarnelConfiguratorDoc::OnCsvExportAll() {
  if (IConfigurationExchange* exchange = GetConfigurationExchange()) exchange->ExportAll(*this, DatabaseString(2006));
}

void CQuarnelConfiguratorDoc::OnCsvImportAll() {
  if (IConfigurationExchange* exchange = GetConfigurationExchange()) exchange->ImportAll(*this, DatabaseString(2005));
}

void CQuarnelConfiguratorDoc::OnXmlExport() {
  if (IConfigurationExchange* exchange = GetConfigurationExchange()) exchange->ExportXml(*this);
}

void CQuarnelConfiguratorDoc::OnXmlExportSchema() {
  if (IConfigurationExchange* exchange = GetConfigurationExchange()) exchange->ExportXmlSchema(*this);
}

void CQuarnelConfiguratorDoc::OnXmlValidate() {
  if (IConfigurationExchange* exchange = GetConfigurationExchange()) exchange->ValidateXml(*this);
}

void CQuarnelConfiguratorDoc::OnXmlImport() {
  if (IConfigurationExchange* exchange = GetConfigurationExchange()) exchange->ImportXml(*this);
}
