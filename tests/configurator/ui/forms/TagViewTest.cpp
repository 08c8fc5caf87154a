// The form below the list, whatever the object: only the user's changes count, a row changes only
// on Apply, Reset and Add New, read-only databases, saves made elsewhere, the automatic apply on a
// selection change, and lookup combo boxes. The port and device forms stand for every form.

#include <sys/stat.h>

#include <QClipboard>

#include "configurator/ui/forms/DBExchange.h"
#include "configurator/ui/forms/DeviceView.h"
#include "configurator/ui/forms/PortView.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/core/CmdUI.h"
#include "tests/configurator/ui/forms/FormFixture.h"

namespace quarnel::test {
namespace {

// Helpers for tests around a port. The tests read Buttons() as three digits, 1 for enabled: Apply
// and Reset first, Add New last. "001" is a form with nothing pending, "110" one with an edit to
// apply or drop, and "000" a read-only database.
class TagViewTest : public FormFixture {
 protected:
  CTagLevel* AddPort(const wchar_t* name = L"Line") {
    return AddLevel(AddressSpace(), 200, {{"Name", CComVariant(name)}});
  }
  // Gives the row as text, ended by a semicolon. With "*" as the columns the whole row can be
  // compared before and after, so a write to any column shows.
  std::string PortRow(const std::string& columns, const std::string& name = "Line") {
    return Rows("SELECT " + columns + " FROM Ports WHERE Name = '" + name + "'");
  }
};

TEST_F(TagViewTest, AChangeWaitsForApplyAndResetPutsTheStoredValuesBack) {
  CTagLevel* port = AddPort();
  Show<CPortView>(port);
  EXPECT_EQ(Shown(CTagView::kNameControl), "Line");
  EXPECT_EQ(Buttons(), "001") << "loading is no change";
  EXPECT_FALSE(document_.IsModified());

  const std::string before = PortRow("*");
  // The box holds just the number of the port, while the column holds the device path: 12 is
  // stored as \\.\COM12 and shown as 12 again.
  Type(CPortView::kFileName, "12");
  EXPECT_EQ(PortRow("*"), before);
  EXPECT_EQ(Buttons(), "110");
  EXPECT_TRUE(document_.IsModified());
  EXPECT_EQ(port->GetState(), CTagItem::kEdited);

  Click(CTagView::kApplyButton);
  EXPECT_EQ(PortRow("FileName"), "\\\\.\\COM12;");
  EXPECT_EQ(Buttons(), "001");
  EXPECT_EQ(port->GetState(), CTagItem::kStored);
  EXPECT_TRUE(boxes_.Boxes().empty());

  const std::string applied = PortRow("*");
  // Two fields are changed, the name among them, to show that Reset puts back the whole form and
  // not just the control edited last.
  Type(CPortView::kFileName, "5");
  Type(CTagView::kNameControl, "Other");
  Click(CTagView::kResetButton);
  EXPECT_EQ(Shown(CPortView::kFileName), "12");
  EXPECT_EQ(Shown(CTagView::kNameControl), "Line");
  EXPECT_EQ(Buttons(), "001");
  EXPECT_EQ(port->GetState(), CTagItem::kStored);
  EXPECT_EQ(PortRow("*"), applied);
}

TEST_F(TagViewTest, ARefusedValueNamesItsLimitsFocusesItsControlAndSavesNothing) {
  CTagLevel* device = PortAndDevice();
  Show<CDeviceView>(device);
  // A snapshot from before the edit, compared after the refusal to show that nothing was written,
  // not even the valid new name.
  const std::string before = Everything();
  // One above the maximum of 247, which is accepted further down. The name typed next is valid,
  // yet it has to wait with the address: an edit is stored as a whole or not at all.
  Type(CDeviceView::kAddress, "248");
  Type(CTagView::kNameControl, "Renamed");
  Click(CTagView::kApplyButton);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(LastBox(), L"Enter an integer between 1 and 247.");
  EXPECT_EQ(FocusId(), CDeviceView::kAddress);
  EXPECT_EQ(Everything(), before);
  EXPECT_EQ(device->GetState(), CTagItem::kEdited);
  EXPECT_EQ(Buttons(), "110");
  EXPECT_EQ(Shown(CTagView::kNameControl), "Renamed") << "the form keeps what the user typed";

  // Correcting the refused field is enough. The name is still pending in the form, so this one
  // Apply stores both.
  Type(CDeviceView::kAddress, "247");
  Click(CTagView::kApplyButton);
  EXPECT_EQ(Rows("SELECT Name, Address FROM Devices"), "Renamed|247;");
}

TEST_F(TagViewTest, AReadOnlyDatabaseSaysSoOnceAndPutsTheStoredValueBack) {
  ASSERT_NE(AddPort(), nullptr);
  // Takes away the write permission, so that opening the file again leads to the question whether
  // to open it for reading only; the answer is set before the call that asks.
  chmod(path_.c_str(), 0444);
  database_.answers = {IDYES};  // open it for reading only
  ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str()));
  ASSERT_TRUE(document_.IsReadOnly());
  // Opening the database again replaces the document's contents, so the port is loaded and fetched
  // anew; a pointer kept from before would be stale.
  ASSERT_TRUE(document_.LoadSubItems(AddressSpace()));
  CTagLevel* port = AddressSpace()->GetChildLevels().at(0);
  Show<CPortView>(port);
  EXPECT_EQ(Buttons(), "000");

  // Three attempts on three controls, two edits and a radio button, but one message: the notice is
  // given once for the item shown. Each control goes back to its stored value, and the item never
  // becomes an edited one.
  Type(CTagView::kNameControl, "X");
  Type(CPortView::kFileName, "4");
  Click(CPortView::kParityEven);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(LastBox(), L"Configuration database is connected in READ ONLY mode.");
  EXPECT_EQ(Shown(CTagView::kNameControl), "Line");
  EXPECT_EQ(Shown(CPortView::kFileName), "1");
  EXPECT_TRUE(Checked(CPortView::kParityNo));
  EXPECT_EQ(Buttons(), "000");
  EXPECT_EQ(port->GetState(), CTagItem::kStored);

  // Another item, another notice.
  Select(port);
  // Selecting the item starts afresh, even though it is the same port, so the next attempt is told
  // again and the count rises to 2.
  Type(CTagView::kNameControl, "Y");
  EXPECT_EQ(boxes_.Boxes().size(), 2u);
}

TEST_F(TagViewTest, ASaveElsewhereAsksBeforeReloadingPendingEdits) {
  CTagLevel* port = AddPort();
  Show<CPortView>(port);
  Type(CPortView::kFileName, "9");

  // Queued before the save, because the question comes up while SaveItemEdit is still running.
  boxes_.Answer(IDNO);
  // The list saves the same item with a value of its own.
  ASSERT_TRUE(document_.SetItemValueByName(port, "BaudRate", CComVariant(LONG{19200}), TRUE));
  // It is this save that makes the form ask, since the 9 typed above is still pending. With No the
  // form keeps its 9 as an edit, which the Apply below then stores.
  ASSERT_TRUE(document_.SaveItemEdit(port, nullptr, TRUE));
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(LastBox(), L"Edited Item has been changed outside of dialog view. Do you want to reload new data?");
  EXPECT_EQ(Shown(CPortView::kFileName), "9");
  EXPECT_EQ(port->GetState(), CTagItem::kEdited) << "the form's values stay an edit";
  EXPECT_EQ(Buttons(), "110");
  Click(CTagView::kApplyButton);
  EXPECT_EQ(PortRow("FileName"), "\\\\.\\COM9;");

  // Nothing pending: a save elsewhere reloads without a question.
  ASSERT_TRUE(Edit(port, {{"FileName", CComVariant(L"\\\\.\\COM3")}}, TRUE));
  // Still the one box from before: without a pending edit the form takes over the new value, 3, in
  // silence.
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(Shown(CPortView::kFileName), "3");

  Type(CPortView::kFileName, "8");
  // With Yes the typed 8 is dropped and the value saved elsewhere, 4, is loaded, which leaves
  // nothing pending.
  boxes_.Answer(IDYES);
  ASSERT_TRUE(document_.SetItemValueByName(port, "FileName", CComVariant(L"\\\\.\\COM4"), TRUE));
  ASSERT_TRUE(document_.SaveItemEdit(port, nullptr, TRUE));
  EXPECT_EQ(Shown(CPortView::kFileName), "4");
  EXPECT_EQ(Buttons(), "001");
}

TEST_F(TagViewTest, MovingAwayAppliesWithoutAQuestionWhenAutoApplyIsOn) {
  CTagLevel* port = AddPort();
  CTagLevel* other = AddPort(L"Other");
  // With this setting on, leaving an edited item applies it instead of asking. The test therefore
  // expects no box in services_ after the first move.
  services_.settings[EDocumentSetting::kAutoApplyChanges] = 1;
  Show<CPortView>(port);

  Type(CPortView::kFileName, "6");
  EXPECT_TRUE(Select(other));
  EXPECT_EQ(PortRow("FileName"), "\\\\.\\COM6;");
  EXPECT_TRUE(services_.boxes.empty());
  EXPECT_EQ(Shown(CTagView::kNameControl), "Other");

  // A refused value keeps the selection and the edit.
  Type(CPortView::kFileName, "1000");
  // Moving away runs the same checks as Apply. 1000 is above the maximum of 999, so Select fails,
  // the current item stays, and the stored row still has its COM1.
  EXPECT_FALSE(Select(port));
  EXPECT_EQ(LastBox(), L"Enter an integer between 1 and 999.");
  EXPECT_EQ(document_.GetCurrentItem(), other);
  EXPECT_EQ(other->GetState(), CTagItem::kEdited);
  EXPECT_EQ(PortRow("FileName", "Other"), "\\\\.\\COM1;");
}

TEST_F(TagViewTest, AddNewSelectsANewObjectReadyToBeNamedAndResetDropsIt) {
  CTagLevel* port = AddPort();
  Show<CPortView>(port);
  Click(CTagView::kAddNewButton);
  // The new object is current after the click; this lets the form catch up with it before its
  // controls are examined.
  Arrange();
  CTagItem* created = document_.GetCurrentItem();
  ASSERT_NE(created, port);
  EXPECT_EQ(created->GetState(), CTagItem::kNew);
  EXPECT_EQ(form_->GetShownItem(), created->GetHandle());
  // A new object counts as pending before anything is typed: it can be applied or dropped, and no
  // further one can be added until then.
  EXPECT_EQ(Buttons(), "110");
  EXPECT_EQ(FocusId(), CTagView::kNameControl);
  // The proposed name is selected, so the first key typed replaces it.
  EXPECT_TRUE(ControlAs<QLineEdit>(CTagView::kNameControl)->hasSelectedText());
  // The new port is already a child in the document while the database has no row for it. Reset
  // removes the child again, and the count of one row shows that nothing was stored meanwhile.
  EXPECT_EQ(AddressSpace()->GetChildLevels().size(), 2u);

  Click(CTagView::kResetButton);
  EXPECT_EQ(AddressSpace()->GetChildLevels().size(), 1u);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM Ports"), "1;");
}

TEST_F(TagViewTest, EditCommandsWorkOnTheFocusedEditsText) {
  CTagLevel* port = AddPort();
  Show<CPortView>(port);
  // Asks the form for the state of a command and returns whether it came out enabled.
  const auto enabled = [this](UINT id) {
    CCmdUI ui(id);
    ui.DoUpdate(form_.get(), TRUE);
    return ui.m_bEnabled;
  };
  auto* name = ControlAs<QLineEdit>(CTagView::kNameControl);
  name->setFocus();
  // Copy depends on a selection, so the edit has the focus but no selected text here. Selecting
  // the first two characters of "Line" then enables it and copies "Li".
  name->deselect();
  EXPECT_FALSE(enabled(ID_EDIT_COPY)) << "nothing selected";
  name->setSelection(0, 2);
  EXPECT_TRUE(enabled(ID_EDIT_COPY));
  form_->OnCmdMsg(ID_EDIT_COPY, CCmdTarget::Call::Execute, nullptr);
  EXPECT_EQ(QApplication::clipboard()->text(), "Li");
  ControlAs<QLineEdit>(CPortView::kFileName)->setFocus();
  ControlAs<QLineEdit>(CPortView::kFileName)->selectAll();
  EXPECT_TRUE(enabled(ID_EDIT_PASTE));
  // The paste replaces the selected number with "Li", which is no port number. The box takes it
  // and counts it as an edit, since values are checked when they are applied.
  form_->OnCmdMsg(ID_EDIT_PASTE, CCmdTarget::Call::Execute, nullptr);
  EXPECT_EQ(Shown(CPortView::kFileName), "Li");
  EXPECT_EQ(Buttons(), "110") << "a paste is the user's change";

  // Elsewhere the commands are the object's, as the tree has them.
  Control(CPortView::kSimulate)->setFocus();
  // With the focus on a control that is no edit, the answer must match what the document says
  // about copying the port itself.
  EXPECT_EQ(enabled(ID_EDIT_COPY), document_.CanCopyItem(port));
}

// A form that names a column its table lacks.
class CMisnamedForm : public CPortView {
 public:
  // Puts two names the Ports table lacks ahead of the port form's own fields. The test expects a
  // single box, for NoSuchColumn, so the lookup before it brings up none.
  void DBExchange(CDBExchange& dbx) override {
    int value = 0;
    DBX_LookupCombo(&dbx, "NoSuchLookup", nullptr);
    DBX_Int(&dbx, "NoSuchColumn", value, TRUE);
    CPortView::DBExchange(dbx);
  }
};

TEST_F(TagViewTest, AColumnTheTableLacksIsNamedAndTheFormLoadsNothing) {
  ASSERT_NE(AddPort(), nullptr);
  Show<CMisnamedForm>(AddressSpace()->GetChildLevels().at(0));
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(LastBox(), L"Can't find field 'NoSuchColumn' in the table 'Ports'.");
  // The name is exchanged by the base class, after the missing column, and stays empty: the load
  // ends at the error instead of filling in the rest.
  EXPECT_EQ(Shown(CTagView::kNameControl), "");
}

// Adds two parameter objects, Fast and Slow, for the combo box to offer, and one device that
// refers to neither. They are added before the device, and the queries on Devices need no
// condition because it is the sole row.
class LookupComboTest : public TagViewTest {
 protected:
  void SetUp() override {
    TagViewTest::SetUp();
    for (const wchar_t* name : {L"Fast", L"Slow"})
      Add(RootRow("DeviceParametersRoot"), 207, {{"Name", CComVariant(name)}});
    device_ = PortAndDevice();
    ASSERT_NE(device_, nullptr);
  }
  // Turns a null into the word none, so that a cleared reference can be told from a stored 0.
  std::string Parameters() { return Rows("SELECT IFNULL(Parameters, 'none') FROM Devices"); }
  // Keeps the semicolon that ends a row, so the result can be compared directly with that of
  // Parameters().
  std::string IdOf(const std::string& name) {
    return Rows("SELECT ID FROM DeviceParameters WHERE Name = '" + name + "'");
  }

  CTagLevel* device_ = nullptr;
};

TEST_F(LookupComboTest, NoReferenceShowsNotAssignedAndChoosingItClearsTheReference) {
  Show<CDeviceView>(device_);
  auto* combo = ControlAs<QComboBox>(CDeviceView::kParameters);
  ASSERT_GE(combo->findText("Slow"), 0);
  // The entry for no reference comes first and carries 0 as its data. That 0 stays inside the
  // combo box: once applied, the column is null, which reads as "none;".
  EXPECT_EQ(combo->itemText(0), "<Not Assigned>");
  EXPECT_EQ(combo->itemData(0).toInt(), 0);
  EXPECT_EQ(Shown(CDeviceView::kParameters), "<Not Assigned>");

  Click(CDeviceView::kCustom);
  ASSERT_TRUE(Choose(CDeviceView::kParameters, "Slow"));
  EXPECT_EQ(Buttons(), "110");
  Click(CTagView::kApplyButton);
  EXPECT_EQ(Parameters(), IdOf("Slow"));
  EXPECT_EQ(Shown(CDeviceView::kParameters), "Slow");

  ASSERT_TRUE(Choose(CDeviceView::kParameters, "<Not Assigned>"));
  Click(CTagView::kApplyButton);
  EXPECT_EQ(Parameters(), "none;");
}

TEST_F(LookupComboTest, AReferenceToAnUnknownObjectShowsNoChoiceAndSurvivesApply) {
  // Written past the document, which then reads the device again.
  Write("UPDATE Devices SET Type = 0, Parameters = 9999");
  // The device read before the update still has its old values, so device_ is replaced by the one
  // loaded again.
  device_ = ReloadFirstDevice();
  ASSERT_NE(device_, nullptr);
  Show<CDeviceView>(device_);
  // In Qt an index of -1 means that no entry is chosen. It differs from entry 0, "<Not Assigned>",
  // which would clear the reference on Apply.
  EXPECT_EQ(ControlAs<QComboBox>(CDeviceView::kParameters)->currentIndex(), -1);
  // Changes another field so that Apply has something to store. The 9999 must come through as it
  // was, although the combo box has no entry for it.
  Type(CDeviceView::kAddress, "17");
  Click(CTagView::kApplyButton);
  EXPECT_EQ(Rows("SELECT Address, Parameters FROM Devices"), "17|9999;");
  EXPECT_EQ(ControlAs<QComboBox>(CDeviceView::kParameters)->currentIndex(), -1);
}

}  // namespace
}  // namespace quarnel::test
