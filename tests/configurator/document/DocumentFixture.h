#pragma once
// The product document on a new database made from the template in a temporary folder, with the
// database layer's and the document's user services faked and a view that logs the hints.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "configurator/document/DocumentStrings.h"
#include "configurator/document/QuarnelConfiguratorDoc.h"
#include "tests/configurator/document/DocumentTestSupport.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {

// Column values by name, as display texts or raw values.
using Texts = std::vector<std::pair<std::string, CComVariant>>;

class DocumentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    AddDocumentStrings();
    path_ = folder_.File("Plant.mdb");
    database_.files.push_back(path_);
    ASSERT_TRUE(document_.CreateNewDatabase()) << services_.Shown() << database_.BoxTexts();
    document_.ResetDocument(FALSE);
    ASSERT_NE(document_.GetRoot(), nullptr);
  }

  // The row of a root table ("AddressSpaceRoot", "ConversionsRoot" ...).
  CTagLevel* RootRow(const std::string& table) {
    for (CTagLevel* level : document_.GetRoot()->GetChildLevels())
      if (level->GetTable()->TableName == table) return level;
    ADD_FAILURE() << "no root row " << table;
    return nullptr;
  }
  CTagLevel* AddressSpace() { return RootRow("AddressSpaceRoot"); }

  // A new object of the type below parent, the values set (display form unless raw), not saved.
  CTagItem* New(CTagLevel* parent, int type, const Texts& values = {}, BOOL raw = FALSE) {
    CTagItem* item = document_.InsertNewItem(parent, type);
    if (item == nullptr) {
      ADD_FAILURE() << "nothing inserted of type " << type;
      return nullptr;
    }
    for (const auto& [column, value] : values)
      EXPECT_TRUE(document_.SetItemValueByName(item, column, value, raw)) << column;
    return item;
  }
  // As New, then saved; null (the failure recorded) when the save fails.
  CTagItem* Add(CTagLevel* parent, int type, const Texts& values = {}, BOOL raw = FALSE) {
    CTagItem* item = New(parent, type, values, raw);
    if (item == nullptr) return nullptr;
    if (!document_.SaveItemEdit(item, nullptr, TRUE)) {
      ADD_FAILURE() << "not saved: " << document_.GetLastErrorText();
      return nullptr;
    }
    return item;
  }
  CTagLevel* AddLevel(CTagLevel* parent, int type, const Texts& values = {}) {
    return dynamic_cast<CTagLevel*>(Add(parent, type, values));
  }
  // Changes the values of a saved object and saves it; the save's answer.
  BOOL Edit(CTagItem* item, const Texts& values, BOOL raw = FALSE) {
    EXPECT_TRUE(document_.BeginItemEdit(item, nullptr));
    for (const auto& [column, value] : values)
      EXPECT_TRUE(document_.SetItemValueByName(item, column, value, raw)) << column;
    return document_.SaveItemEdit(item, nullptr, TRUE);
  }
  // The display text of a column.
  std::string Text(CTagItem* item, const std::string& column) {
    CComVariant value;
    EXPECT_TRUE(document_.GetItemValueByName(item, column, value, FALSE)) << column;
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) return "";
    if (value.vt != VT_BSTR) VariantChangeType(&value, &value, 0, VT_BSTR);
    return platform::text::ToUtf8(value.bstrVal);
  }
  // The raw value of a column as text.
  std::string Raw(CTagItem* item, const std::string& column) {
    CComVariant value;
    EXPECT_TRUE(document_.GetItemValueByName(item, column, value, TRUE)) << column;
    if (value.vt == VT_EMPTY) return "EMPTY";
    if (value.vt == VT_NULL) return "NULL";
    if (value.vt == VT_BOOL) return value.boolVal ? "true" : "false";
    VariantChangeType(&value, &value, 0, VT_BSTR);
    return platform::text::ToUtf8(value.bstrVal);
  }
  std::string Rows(const std::string& sql) { return quarnel::test::Rows(path_, sql); }
  // Writes behind the document's back, as another program would.
  void Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  std::string Counter(const std::string& name) {
    return Rows("SELECT ID FROM IDSequences WHERE SeqName = '" + name + "'");
  }
  // Every row of every table the document writes, to tell that nothing changed.
  std::string Everything() {
    std::string all;
    for (const char* table : {"Ports", "Devices", "Folders", "DataItemsRoot", "DataItems", "Conversions",
                              "SimulationSignals", "LimitAlarmDefinitions", "DigitalAlarmDefinitions",
                              "DeviceParameters", "IDSequences", "DeletedObjects"})
      all += std::string(table) + ":" + Rows(std::string("SELECT * FROM ") + table) + "\n";
    return all;
  }

  // The row of the simple templates' folders below the templates, made when the template has none.
  CTagLevel* SimpleTemplates() {
    CTagLevel* templates = RootRow("TemplatesRoot");
    if (templates == nullptr || !document_.LoadSubItems(templates)) return nullptr;
    for (CTagLevel* level : templates->GetChildLevels())
      if (level->GetTable()->TableName == "Template1FoldersRoot") return level;
    return AddLevel(templates, 1112, {{"Name", CComVariant(L"Simple")}});
  }
  // A port "Line" with a device "Plc", saved.
  CTagLevel* PortAndDevice() {
    CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")}});
    return port != nullptr ? AddLevel(port, 201, {{"Name", CComVariant(L"Plc")}}) : nullptr;
  }

  // A folder below the device and a subfolder below it, saved; the subfolder.
  CTagLevel* FolderAndSubfolder(CTagLevel* device, const wchar_t* folder = L"F", const wchar_t* subfolder = L"S") {
    CTagLevel* top = device != nullptr ? AddLevel(device, 40502, {{"Name", CComVariant(folder)}}) : nullptr;
    return top != nullptr ? AddLevel(top, 40502, {{"Name", CComVariant(subfolder)}}) : nullptr;
  }

  // For searching: xLine/xPlc with folder xF (subfolder xS holding xSI), xFI in xF, xDI below the device.
  CTagLevel* SearchPlant() {
    CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"xLine")}});
    CTagLevel* device = AddLevel(port, 201, {{"Name", CComVariant(L"xPlc")}});
    CTagLevel* folder = AddLevel(device, 40502, {{"Name", CComVariant(L"xF")}});
    CTagLevel* subfolder = AddLevel(folder, 40502, {{"Name", CComVariant(L"xS")}});
    Add(subfolder, 203, {{"Name", CComVariant(L"xSI")}, {"Description", CComVariant(L"x")}});
    Add(folder, 203, {{"Name", CComVariant(L"xFI")}});
    Add(device, 203, {{"Name", CComVariant(L"xDI")}});
    return device;
  }

  TempRegistry registry_;
  TempFolder folder_;
  CFakeUIServices database_;
  CFakeDocumentServices services_;
  std::string path_;
  CQuarnelConfiguratorDoc document_;
  CHintLog log_{document_};
};

}  // namespace quarnel::test
