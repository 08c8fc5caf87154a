// The database layer's dialogs as widgets: the connection properties of a real connection and of a
// provider that reports a password and a boolean, the compact/repair dialog's enabling rules and
// remembered settings, and the upgrade confirmation the application's services show.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "configurator/database/DBConnect.h"
#include "configurator/database/DBProperties.h"
#include "configurator/database/DatabaseStrings.h"
#include "configurator/ui/dialogs/CompactRepairDlg.h"
#include "configurator/ui/app/ConfiguratorUIServices.h"
#include "configurator/ui/dialogs/DBPropertiesDlg.h"
#include "platform/com/objbase.h"
#include "tests/configurator/database/DatabaseTestSupport.h"
#include "tests/configurator/ui/dialogs/DialogTestSupport.h"

namespace quarnel::test {
namespace {

// The list's rows as "name=value".
std::vector<std::string> ListRows(QWidget* dialog) {
  std::vector<std::string> rows;
  // The dialog must have its property list under id 1142, since the result is used without a
  // check.
  auto* list = Control<QTreeWidget>(dialog, 1142);
  // Reads top-level rows in the order shown, so a caller can check sorting as well as content.
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    rows.push_back((list->topLevelItem(i)->text(0) + "=" + list->topLevelItem(i)->text(1)).toStdString());
  return rows;
}

// A data source whose provider has no friendly name and reports a password and a boolean.
class CFakeDataSource : public IDBInitialize, public IDBProperties {
 public:
  virtual ~CFakeDataSource() = default;
  // Both bases derive from IUnknown, so a cast has to name one of them. IUnknown is answered
  // through IDBInitialize, which gives the same pointer at each request, as COM identity requires.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDBInitialize) *ppv = static_cast<IDBInitialize*>(this);
    if (riid == IID_IDBProperties) *ppv = static_cast<IDBProperties*>(this);
    if (*ppv == nullptr) return E_NOINTERFACE;
    // Each interface handed out counts as a reference that the receiver releases.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override { return --refs_; }  // lives on the test's stack
  STDMETHODIMP Initialize() override { return S_OK; }
  STDMETHODIMP Uninitialize() override { return S_OK; }
  STDMETHODIMP SetProperties(ULONG, DBPROPSET[]) override { return E_NOTIMPL; }

  STDMETHODIMP GetPropertyInfo(ULONG, const DBPROPIDSET[], ULONG* count, DBPROPINFOSET** sets,
                               OLECHAR** descriptions) override {
    // One buffer holds all three descriptions, each closed by its own terminator. sizeof counts
    // the embedded terminators too, so the copy takes the whole block.
    static const wchar_t kText[] = L"Password\0Persist Security Info\0Prompt\0";
    *descriptions = static_cast<OLECHAR*>(CoTaskMemAlloc(sizeof kText));
    std::memcpy(*descriptions, kText, sizeof kText);
    *sets = static_cast<DBPROPINFOSET*>(CoTaskMemAlloc(sizeof(DBPROPINFOSET)));
    (*sets)->guidPropertySet = DBPROPSET_DBINIT;
    (*sets)->cPropertyInfos = 3;
    (*sets)->rgPropertyInfos = static_cast<DBPROPINFO*>(CoTaskMemAlloc(3 * sizeof(DBPROPINFO)));
    const DBPROPID ids[] = {DBPROP_AUTH_PASSWORD, kPersist, DBPROP_INIT_PROMPT};
    // Offsets in characters into the shared buffer, in the order of ids: "Password" takes 8 + 1,
    // so the second text starts at 9; "Persist Security Info" takes 21 + 1, so the third starts at
    // 31.
    const size_t offsets[] = {0, 9, 31};
    for (int i = 0; i < 3; ++i) {
      DBPROPINFO& info = (*sets)->rgPropertyInfos[i];
      // CoTaskMemAlloc leaves the memory uninitialised, so each entry is blanked before its fields
      // are set.
      info = DBPROPINFO{};
      info.pwszDescription = *descriptions + offsets[i];
      info.dwPropertyID = ids[i];
      info.dwFlags = DBPROPFLAGS_DBINIT | DBPROPFLAGS_READ;
    }
    *count = 1;
    return S_OK;
  }
  // Answers the requested sets in their own order, one value for each requested id. The value
  // depends on the property id alone; the set's GUID is only copied back. The arrays come from
  // CoTaskMemAlloc because in OLE DB the caller frees them.
  STDMETHODIMP GetProperties(ULONG count, const DBPROPIDSET sets[], ULONG* found, DBPROPSET** values) override {
    *found = count;
    *values = static_cast<DBPROPSET*>(CoTaskMemAlloc(count * sizeof(DBPROPSET)));
    for (ULONG s = 0; s < count; ++s) {
      DBPROPSET& set = (*values)[s];
      set.guidPropertySet = sets[s].guidPropertySet;
      set.cProperties = sets[s].cPropertyIDs;
      set.rgProperties = static_cast<DBPROP*>(CoTaskMemAlloc(set.cProperties * sizeof(DBPROP)));
      for (ULONG i = 0; i < set.cProperties; ++i) {
        DBPROP& property = set.rgProperties[i];
        // Blanking also leaves the value as VT_EMPTY, which is what an unsupported property keeps.
        property = DBPROP{};
        property.dwPropertyID = sets[s].rgPropertyIDs[i];
        property.dwStatus = DBPROPSTATUS_OK;
        switch (property.dwPropertyID) {
          case DBPROP_AUTH_PASSWORD:
            property.vValue.vt = VT_BSTR;
            // The text must be a real BSTR, because clearing the variant frees it with
            // SysFreeString.
            property.vValue.bstrVal = SysAllocString(L"secret");
            break;
          case kPersist:
            property.vValue.vt = VT_BOOL;
            // VARIANT_TRUE is -1, not 1; the dialog is expected to show it as "True".
            property.vValue.boolVal = VARIANT_TRUE;
            break;
          case DBPROP_INIT_PROMPT:
            // A readable value, so the missing row in the masking test comes from the dialog's
            // filter and not from a failed read.
            property.vValue.vt = VT_I2;
            property.vValue.iVal = 4;
            break;
          case DBPROP_PROVIDERNAME:
            property.vValue.vt = VT_BSTR;
            property.vValue.bstrVal = SysAllocString(L"fakeprovider.so");
            break;
          case DBPROP_PROVIDERVER:
            property.vValue.vt = VT_BSTR;
            property.vValue.bstrVal = SysAllocString(L"07.01.0001");
            break;
          default:
            // The call still returns S_OK, so a caller learns from dwStatus that a property has no
            // value. A request for a friendly name would end here, which leaves the file name to
            // identify the provider.
            property.dwStatus = DBPROPSTATUS_NOTSUPPORTED;
            break;
        }
      }
    }
    return S_OK;
  }

 private:
  // Used both to describe the property and to answer it, so the two calls agree on the id.
  static constexpr DBPROPID kPersist = 0x0B;
  // Starts at one for the test's own hold on the object.
  ULONG refs_ = 1;
};

// The tests use services_ in two ways: they preset its compact settings and chosen files, and
// afterwards read back the settings and the file dialogs it was asked for.
class MaintenanceDialogsTest : public ::testing::Test {
 protected:
  TempRegistry registry_;
  TempFolder folder_;
  CFakeUIServices services_;
};

TEST_F(MaintenanceDialogsTest, PropertiesOfARealConnection) {
  const std::string path = folder_.File("plant.mdb");
  CopyTemplateFile(path);
  CDBConnect connection;
  ASSERT_TRUE(connection.OpenFileWithDefaultLogin(path)) << services_.BoxTexts();
  CDBPropertiesDlg dialog;
  // Set up before ShowForDataSource, which blocks while the dialog runs.
  WhenDialogRuns([&](QDialog* shown) {
    EXPECT_EQ(shown, &dialog);
    EXPECT_EQ(Control<QLabel>(shown, 1140)->text().toStdString(), path);
    // rfind with position 0 is a starts-with test, so the rest of the version number stays open.
    EXPECT_EQ(Control<QLabel>(shown, 1141)->text().toStdString().rfind("SQLite, 3.", 0), 0u);
    const std::vector<std::string> rows = ListRows(shown);
    EXPECT_EQ(rows.front(), "Data Source=" + path);  // in name order
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Mode=16"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "User ID=Admin"), rows.end());
    for (const std::string& row : rows) {
      // These properties must not be listed. Matching at the start of the row checks the name
      // only, so the same word inside a value does no harm.
      for (const char* hidden : {"Prompt=", "Window Handle=", "OLE DB Services="}) EXPECT_NE(row.rfind(hidden, 0), 0u) << row;
    }
    // Ends the modal loop; without it ShowForDataSource would not return.
    QTest::mouseClick(Control<QPushButton>(shown, 2), Qt::LeftButton);
  });
  dialog.ShowForDataSource(connection.GetDataSource().m_spInit, path);
}

TEST_F(MaintenanceDialogsTest, PasswordsAreMaskedAndBooleansNamed) {
  CFakeDataSource source;
  EXPECT_EQ(GetProviderName(&source), "fakeprovider.so, 07.01.0001");
  CDBPropertiesDlg dialog;
  // Load fills the list without running the dialog, so the rows can be read directly.
  dialog.Load(&source, "elsewhere");
  // The source describes three properties, but Prompt is left out. The password value "secret"
  // appears only as asterisks.
  EXPECT_EQ(ListRows(&dialog), (std::vector<std::string>{"Password=******", "Persist Security Info=True"}));
}

TEST_F(MaintenanceDialogsTest, CompactRepairEnablesWhatTheChoiceNeeds) {
  CCompactRepairDlg dialog;
  // Set before LoadRemembered, because the choice that comes up selected depends on whether a
  // database is connected.
  dialog.m_connected = false;
  dialog.LoadRemembered();
  auto* connected = Control<QRadioButton>(&dialog, 1210);
  auto* other = Control<QRadioButton>(&dialog, 1211);
  auto* blank = Control<QCheckBox>(&dialog, 1218);
  auto* password = Control<QLineEdit>(&dialog, 1216);
  EXPECT_TRUE(other->isChecked());
  EXPECT_FALSE(connected->isEnabled());
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(blank->isChecked());  // remembered default
  // While the blank password box is ticked, the password field and its label 1217 are both
  // disabled; unticking it below enables both.
  EXPECT_FALSE(password->isEnabled());
  EXPECT_FALSE(Control<QLabel>(&dialog, 1217)->isEnabled());
  QTest::mouseClick(blank, Qt::LeftButton);
  EXPECT_TRUE(password->isEnabled());
  EXPECT_TRUE(Control<QLabel>(&dialog, 1217)->isEnabled());

  CCompactRepairDlg attached;
  attached.m_connected = true;
  attached.LoadRemembered();
  EXPECT_TRUE(Control<QRadioButton>(&attached, 1210)->isChecked());
  // With the connected database chosen, the controls for picking another file and logging in are
  // all disabled.
  for (int id : {1212, 1213, 1214, 1215, 1216, 1217, 1218}) EXPECT_FALSE(Control<QWidget>(&attached, id)->isEnabled()) << id;
  QTest::mouseClick(Control<QRadioButton>(&attached, 1211), Qt::LeftButton);
  // 1216 and 1217 are missing from this list because the blank password box is still ticked, which
  // keeps the password field and its label disabled.
  for (int id : {1212, 1213, 1214, 1215, 1218}) EXPECT_TRUE(Control<QWidget>(&attached, id)->isEnabled()) << id;
}

TEST_F(MaintenanceDialogsTest, CompactRepairRemembersItsSettingsButNeverThePassword) {
  // The values are mode, database, user name, blank password and compact original. Mode 1 is the
  // choice of another file, so the fields can be edited although a database is connected.
  services_.compact = SCompactSettings{1, "/data/old.mdb", "Operator", true, false};
  const SCompactSettings before = services_.compact;
  {
    CCompactRepairDlg dialog;
    dialog.m_connected = true;
    WhenDialogRuns([](QDialog* shown) {
      EXPECT_EQ(Control<QLineEdit>(shown, 1212)->text(), "/data/old.mdb");
      // Changes the user name before Cancel, so that a wrongly stored edit would show in the
      // comparison after the run.
      QTest::keyClicks(Control<QLineEdit>(shown, 1214), "X");
      QTest::mouseClick(Control<QPushButton>(shown, 2), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.DoModalRemembered(), IDCANCEL);
  }
  EXPECT_EQ(services_.compact.userName, before.userName);

  const std::string chosen = folder_.File("other.mdb");
  // The answer for the file dialog has to be in place before button 1213 opens it.
  services_.files = {chosen};
  CCompactRepairDlg dialog;
  dialog.m_connected = true;
  WhenDialogRuns([](QDialog* shown) {
    QTest::mouseClick(Control<QPushButton>(shown, 1213), Qt::LeftButton);  // the file dialog answers
    // The box starts ticked from the settings above. Unticking it must come before typing the
    // password, since a disabled field ignores keys.
    QTest::mouseClick(Control<QCheckBox>(shown, 1218), Qt::LeftButton);
    QTest::keyClicks(Control<QLineEdit>(shown, 1216), "secret");
    QTest::mouseClick(Control<QCheckBox>(shown, 1219), Qt::LeftButton);
    QTest::mouseClick(Control<QPushButton>(shown, 1), Qt::LeftButton);
  });
  EXPECT_EQ(dialog.DoModalRemembered(), IDOK);
  // One file dialog over both runs, as the cancelled run never opened one.
  ASSERT_EQ(services_.dialogs.size(), 1u);
  EXPECT_TRUE(services_.dialogs[0].mustExist);
  EXPECT_EQ(services_.dialogs[0].title, "Compact/Repair Configuration Database");
  EXPECT_EQ(services_.dialogs[0].filters.size(), 2u);
  // The password is read from the dialog object; the remembered settings say only whether a blank
  // one is used.
  EXPECT_EQ(dialog.Password(), "secret");
  EXPECT_EQ(services_.compact.mode, 1);
  EXPECT_EQ(services_.compact.database, chosen);
  // Still without the "X" typed in the cancelled run.
  EXPECT_EQ(services_.compact.userName, "Operator");
  EXPECT_FALSE(services_.compact.useBlankPassword);
  EXPECT_TRUE(services_.compact.compactOriginal);
}

TEST_F(MaintenanceDialogsTest, UpgradeConfirmationOffersOkOnlyWhileProceedIsTicked) {
  // The calls go to this object directly, so the real confirmation dialog runs and not the answer
  // of the fixture's fake services.
  CConfiguratorUIServices services;
  const std::string path = folder_.File("old.mdb");
  WhenDialogRuns([&](QDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle().toStdString(), services.GetApplicationName());
    EXPECT_EQ(Control<QPlainTextEdit>(dialog, 1059)->toPlainText().toStdString(), FormatDatabaseString(50415, {path}));
    // The confirmation starts unticked with OK disabled, so this first run can only be cancelled
    // and the call answers false.
    EXPECT_FALSE(Control<QPushButton>(dialog, 1)->isEnabled());
    QTest::mouseClick(Control<QPushButton>(dialog, 2), Qt::LeftButton);
  });
  EXPECT_FALSE(services.ConfirmDatabaseUpgrade(path));

  WhenDialogRuns([](QDialog* dialog) {
    auto* proceed = Control<QCheckBox>(dialog, 1058);
    auto* ok = Control<QPushButton>(dialog, 1);
    // This run relies on the box being unticked again, whatever the previous confirmation did.
    QTest::mouseClick(proceed, Qt::LeftButton);
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(proceed, Qt::LeftButton);
    EXPECT_FALSE(ok->isEnabled());
    // The third click is needed because the second left OK disabled; a click on a disabled button
    // does nothing, and the dialog would stay open.
    QTest::mouseClick(proceed, Qt::LeftButton);
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  EXPECT_TRUE(services.ConfirmDatabaseUpgrade(path));
}

}  // namespace
}  // namespace quarnel::test
