// Editing through the document: what each insert, save and delete writes (rows, change numbers,
// counters, deletion records), the hints the views hear, and the input it refuses.

#include <sys/stat.h>

#include <map>

#include "configurator/database/TransactionOb.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

using EditingTest = DocumentFixture;

// The change number comes from the counter "$Ports", which holds the next number to give out. The
// insert takes 1 and leaves 2; the save without changes takes 2 and leaves 3, while the ID stays
// 1.
TEST_F(EditingTest, AFirstPortTakesIdOneAndAnUnchangedSaveStillWritesItsRow) {
  // The type numbers used throughout these tests are 200 for a port, 201 for a device, 203 for a
  // data item, 40502 for a folder and 40503 for a conversion. The mode is given as the text RTU
  // and is stored as the number 1.
  CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")}, {"TransmissionMode", CComVariant(L"RTU")}});
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(Rows("SELECT ID, Sequence, Name, TransmissionMode FROM Ports"), "1|1|Line|1;");
  EXPECT_EQ(Counter("$Ports"), "2;");
  // The log looks up the name when a hint arrives, so the list shows where the default NewPort
  // gives way to Line. The comparison is exact: an extra hint or a changed order fails here.
  EXPECT_EQ(log_.hints, (std::vector<std::string>{"3 NewPort", "9 NewPort", "9 Line", "4 Line"}));

  log_.hints.clear();
  EXPECT_TRUE(Edit(port, {}));
  EXPECT_EQ(Rows("SELECT ID, Sequence FROM Ports"), "1|2;");
  EXPECT_EQ(Counter("$Ports"), "3;");
  EXPECT_EQ(log_.Of(4), (std::vector<std::string>{"4 Line"}));
  EXPECT_TRUE(log_.Of(10).empty());
}

// Scopes nest: only the outermost one commits and tells the views. The inner scope closes first
// here, and neither its row nor a second pair of hints may appear because of that.
TEST_F(EditingTest, AScopeWritesItsCountersOnceAtItsEndBetweenHints13And14) {
  CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")}});
  ASSERT_NE(port, nullptr);
  log_.hints.clear();
  {
    // The braces matter: the scope ends with the destructor of outer, so the checks after the
    // block see the finished state and those inside it see the state before.
    CTransactionOb outer(&document_, CTransactionOb::kPaste);
    for (const wchar_t* name : {L"A", L"B"}) ASSERT_NE(AddLevel(port, 201, {{"Name", CComVariant(name)}}), nullptr);
    {
      CTransactionOb inner(&document_, CTransactionOb::kMultiply);
      ASSERT_NE(AddLevel(port, 201, {{"Name", CComVariant(L"C")}}), nullptr);
    }
    // Nothing of the scope is in the file yet, neither rows nor counters.
    EXPECT_EQ(Rows("SELECT count(*) FROM Devices"), "0;");
    // Three devices already carry the numbers 1 to 3 at this point, yet the stored counter still
    // shows its starting value.
    EXPECT_EQ(Counter("$Devices"), "1;");
  }
  // The numbers run on across the inner scope: A and B take 1 and 2, C takes 3, and the counter is
  // left at 4.
  EXPECT_EQ(Rows("SELECT ID, Sequence, Name FROM Devices"), "1|1|A;2|2|B;3|3|C;");
  EXPECT_EQ(Counter("$Devices"), "4;");
  EXPECT_EQ(log_.Of(13).size(), 1u);
  EXPECT_EQ(log_.Of(14).size(), 1u);
  // Every other hint of the inserts has to fall between the two, so a view can hold back its work
  // from 13 until 14.
  EXPECT_EQ(log_.hints.front(), "13");
  EXPECT_EQ(log_.hints.back(), "14");
}

// The tree is Plc with folder F and item DI, F with subfolder S and item FI, and S with item SI.
// Only the device is deleted by name; the rest goes with it.
TEST_F(EditingTest, DeletingADeviceWritesOneRecordAndRemovesItsLoadedSubtreeDeepestFirst) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  CTagLevel* folder = AddLevel(device, 40502, {{"Name", CComVariant(L"F")}});
  ASSERT_NE(folder, nullptr);
  CTagLevel* subfolder = AddLevel(folder, 40502, {{"Name", CComVariant(L"S")}});
  ASSERT_NE(subfolder, nullptr);
  ASSERT_NE(Add(subfolder, 203, {{"Name", CComVariant(L"SI")}}), nullptr);
  ASSERT_NE(Add(folder, 203, {{"Name", CComVariant(L"FI")}}), nullptr);
  ASSERT_NE(Add(device, 203, {{"Name", CComVariant(L"DI")}}), nullptr);
  // Both folders have the device as ParentID. RecursiveParentID is what tells them apart: NULL for
  // F directly under the device, and 1, the ID of F, for S.
  EXPECT_EQ(Rows("SELECT ID, ParentID, RecursiveParentID, Name FROM Folders"), "1|1|NULL|F;2|1|1|S;");
  log_.hints.clear();

  EXPECT_TRUE(document_.DeleteItem(device, nullptr, TRUE));
  EXPECT_EQ(Rows("SELECT count(*) FROM Devices"), "0;");
  EXPECT_EQ(Rows("SELECT count(*) FROM Folders"), "0;");  // by the database's cascade
  // The single record stands for the whole subtree. Its Sequence 1 is taken from "$Del$Devices",
  // which moves on to 2, while "$Del$Folders" stays at 1 because the cascaded folders get no
  // records of their own.
  EXPECT_EQ(Rows("SELECT Sequence, TableID, ID FROM DeletedObjects"), "1|6|1;");
  EXPECT_EQ(Counter("$Del$Devices"), "2;");
  EXPECT_EQ(Counter("$Del$Folders"), "1;");
  // In each level the sublevels go before the items, and the level itself goes last: S empties
  // before FI, F before DI, and Plc ends the list. The names are still there because each hint is
  // sent while its object can still be asked for one.
  EXPECT_EQ(log_.Of(5), (std::vector<std::string>{"5 SI", "5 S", "5 FI", "5 F", "5 DI", "5 Plc"}));
  EXPECT_EQ(log_.hints.front(), "13");
  EXPECT_EQ(log_.hints.back(), "14");
}

// A new object lives only in memory until its first save. Deleting it must therefore take no ID or
// change number and leave no deletion record, but the views still hear hint 5 and the parent still
// loses the child.
TEST_F(EditingTest, ANeverSavedObjectLeavesWithoutTouchingTheDatabase) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  const std::string before = Everything();
  CTagItem* item = New(device, 203, {{"Name", CComVariant(L"Draft")}});
  ASSERT_NE(item, nullptr);
  log_.hints.clear();
  EXPECT_TRUE(document_.DeleteItem(item, nullptr, TRUE));
  EXPECT_EQ(Everything(), before);
  EXPECT_EQ(log_.Of(5), (std::vector<std::string>{"5 Draft"}));
  EXPECT_TRUE(device->GetChildItems().empty());
}

TEST_F(EditingTest, ADeleteDropsThePendingEditOnlyOfTheLevelItTakesAlong) {
  // The shown folder F has a pending edit of its form. Deleting something below F keeps the edit,
  // and leaving F still asks to save it; deleting F or the device above it takes the edit along.
  struct Case {
    const char* deleted;
    bool pending;
  };
  const Case cases[] = {{"I", true}, {"S", true}, {"F", false}, {"D", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted);
    // The port is named after the case, which keeps the four rounds from colliding on a port name
    // in the same database.
    CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(platform::text::ToWide(c.deleted).c_str())}});
    CTagLevel* device = port != nullptr ? AddLevel(port, 201, {{"Name", CComVariant(L"D")}}) : nullptr;
    CTagLevel* folder = device != nullptr ? AddLevel(device, 40502, {{"Name", CComVariant(L"F")}}) : nullptr;
    CTagLevel* subfolder = folder != nullptr ? AddLevel(folder, 40502, {{"Name", CComVariant(L"S")}}) : nullptr;
    CTagItem* item = folder != nullptr ? Add(folder, 203, {{"Name", CComVariant(L"I")}}) : nullptr;
    ASSERT_NE(subfolder, nullptr);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(document_.SetCurrentLevel(folder->GetHandle(), nullptr, FALSE));
    ASSERT_TRUE(document_.BeginItemEdit(folder, nullptr));
    ASSERT_TRUE(document_.SetItemValueByName(folder, "Name", CComVariant(L"Edited"), FALSE));
    document_.SetModifiedFlag(TRUE);  // as the form marks a pending edit
    const std::map<std::string, CTagItem*> objects = {{"I", item}, {"S", subfolder}, {"F", folder}, {"D", device}};
    ASSERT_TRUE(document_.DeleteItem(objects.at(c.deleted), nullptr, TRUE));
    // IsModified returns a BOOL, so it is compared with FALSE before it meets the bool of the
    // case.
    EXPECT_EQ(document_.IsModified() != FALSE, c.pending);

    services_.boxes.clear();
    // The answer is queued for every case, although only the pending ones ask. An unused answer
    // would stay in the queue, which is why it is cleared at the end of the round.
    services_.answers = {IDYES};
    // The port is the target because it lies above everything deleted and so exists in all four
    // cases.
    ASSERT_TRUE(document_.SetCurrentLevel(port->GetHandle(), nullptr, TRUE));
    if (c.pending) {
      ASSERT_EQ(services_.boxes.size(), 1u);
      EXPECT_EQ(services_.boxes[0].text, "The data (Folder) has been changed.\n\nDo you want to save the changes?");
      EXPECT_EQ(Rows("SELECT Name FROM Folders WHERE ID = " + std::to_string(document_.GetItemID(folder))), "Edited;");
    } else {
      EXPECT_TRUE(services_.boxes.empty()) << services_.Shown();
    }
    services_.answers.clear();
  }
}

TEST_F(EditingTest, AReadOnlyDatabaseRefusesEveryWriteBeforeAnySql) {
  ASSERT_NE(PortAndDevice(), nullptr);
  chmod(path_.c_str(), 0444);
  // The question comes up while the document opens, so the answer has to be queued before that
  // call.
  database_.answers = {IDYES};  // open it for reading only
  ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str())) << database_.BoxTexts();
  ASSERT_TRUE(document_.IsReadOnly());
  const std::string before = Everything();
  // Opening again replaces the loaded tree, so the port and device are fetched anew, one level at
  // a time, instead of being kept from the setup.
  ASSERT_TRUE(document_.LoadSubItems(AddressSpace()));
  CTagLevel* port = AddressSpace()->GetChildLevels().at(0);
  ASSERT_TRUE(document_.LoadSubItems(port));

  ASSERT_TRUE(document_.BeginItemEdit(port, nullptr));
  ASSERT_TRUE(document_.SetItemName(port, "Renamed"));
  // The message names the object as edited, Renamed, while the buffer is back at Line afterwards.
  // The text is therefore built before the buffer is reset.
  EXPECT_FALSE(document_.SaveItemEdit(port, nullptr, TRUE));
  EXPECT_EQ(Raw(port, "Name"), "Line") << "the edit buffer is back at the stored values";
  EXPECT_EQ(services_.boxes.back().text,
            "Can't update Port '\\\\Address Space\\Renamed'. Configuration database is connected in READ ONLY mode.");
  document_.CancelItemEdit(port, nullptr);

  CTagItem* device = port->GetChildLevels().at(0);
  EXPECT_FALSE(document_.DeleteItem(device, nullptr, TRUE));
  EXPECT_EQ(services_.boxes.back().text,
            "Can't delete Item '\\\\Address Space\\Line\\Plc'. Configuration database is connected in READ ONLY "
            "mode.");
  EXPECT_EQ(Everything(), before);
}

// Each refused save: the box (or errors dialog) and every table as it was.
TEST_F(EditingTest, BadNamesAreRefusedWithTheMessageAndNothingWritten) {
  // The names are checked when the object is saved, not when the value is set: New accepts each of
  // them into the buffer.
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  ASSERT_NE(AddLevel(device, 40502, {{"Name", CComVariant(L"F")}}), nullptr);
  // The type name fills the first and third place, the full path the second. For the first case
  // this gives "Can't insert Folder '\\Address Space\Line\Plc\a-b'. Folder name contain invalid
  // character(s)."
  const std::string invalid = "Can't insert %s '%s'. %s name contain invalid character(s).";
  struct Case {
    const char* name;
    CTagLevel* parent;
    int type;
    const char* typeName;
    const char* path;  // of the parent
  };
  CTagLevel* conversions = RootRow("ConversionsRoot");
  // The cases cover a hyphen, a dot, a leading digit, a leading space and a letter outside ASCII,
  // all in the address space. The last one is a backslash, which separates the parts of a path and
  // is refused for a conversion too.
  const Case cases[] = {
      {"a-b", device, 40502, "Folder", "\\\\Address Space\\Line\\Plc"},
      {"a.b", device, 203, "Data Item", "\\\\Address Space\\Line\\Plc"},
      {"1abc", AddressSpace(), 200, "Port", "\\\\Address Space"},
      {" abc", AddressSpace(), 200, "Port", "\\\\Address Space"},
      {"\xC3\xA9", device, 40502, "Folder", "\\\\Address Space\\Line\\Plc"},
      {"a\\b", conversions, 40503, "Conversion", "\\\\Conversions"},
  };
  const std::string before = Everything();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTagItem* item = New(c.parent, c.type, {{"Name", CComVariant(platform::text::ToWide(c.name).c_str())}});
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(document_.SaveItemEdit(item, nullptr, TRUE));
    char expected[512];
    std::snprintf(expected, sizeof expected, invalid.c_str(), c.typeName,
                  (std::string(c.path) + "\\" + c.name).c_str(), c.typeName);
    EXPECT_EQ(services_.boxes.back().text, expected);
    // A refused insert leaves the object new, not stored, so it has to be cancelled before the
    // next case.
    EXPECT_EQ(item->GetState(), CTagItem::kNew);
    document_.CancelItemEdit(item, nullptr);
  }
  EXPECT_EQ(Everything(), before);
  // Outside the address space only the backslash counts: a conversion may begin with a digit.
  EXPECT_NE(Add(conversions, 40503, {{"Name", CComVariant(L"1st stage")}}), nullptr);
}

TEST_F(EditingTest, DuplicateNamesAreRefusedTopFoldersBeforeTheDatabaseOthersAfterIt) {
  CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")}});
  ASSERT_NE(port, nullptr);
  CTagLevel* device = AddLevel(port, 201, {{"Name", CComVariant(L"Dev")}});
  ASSERT_NE(device, nullptr);
  ASSERT_NE(AddLevel(device, 40502, {{"Name", CComVariant(L"F")}}), nullptr);
  // Only the device rows are compared, not their counters, because this duplicate is found by the
  // database after the save has begun. The folder snapshot includes both counters, as that check
  // comes first.
  const std::string devices = Rows("SELECT * FROM Devices");
  const std::string folders = Rows("SELECT * FROM Folders") + Counter("Folders") + Counter("$Folders");

  // The names differ only in case, dev against Dev and f against F, so both checks have to ignore
  // case.
  CTagItem* second = New(port, 201, {{"Name", CComVariant(L"dev")}});
  EXPECT_FALSE(document_.SaveItemEdit(second, nullptr, TRUE));
  EXPECT_EQ(services_.boxes.back().text,
            "Can't insert Device '\\\\Address Space\\Line\\dev'. Device with the name you specified already exists. "
            "Specify a different Device name.");
  EXPECT_EQ(Rows("SELECT * FROM Devices"), devices);

  CTagItem* folder = New(device, 40502, {{"Name", CComVariant(L"f")}});
  EXPECT_FALSE(document_.SaveItemEdit(folder, nullptr, TRUE));
  EXPECT_EQ(services_.boxes.back().text,
            "Can't insert Folder '\\\\Address Space\\Line\\Dev\\f'. Folder with the name you specified already "
            "exists. Specify a different Folder name.");
  // Refused before the database: no ID and no change number was taken.
  EXPECT_EQ(Rows("SELECT * FROM Folders") + Counter("Folders") + Counter("$Folders"), folders);
  // Even the duplicate that the database refuses appears as a plain message and not as the errors
  // dialog.
  EXPECT_TRUE(services_.errors.empty());
}

TEST_F(EditingTest, TheDatabasesRefusalIsShownOverItsOwnText) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  const std::string before = Everything();
  // The name consists of letters only and passes the document's own check. Its 51 characters are
  // what the CHECK constraint of the table refuses.
  const std::string name(51, 'x');
  CTagItem* item = New(device, 203, {{"Name", CComVariant(platform::text::ToWide(name).c_str())}});
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(document_.SaveItemEdit(item, nullptr, TRUE));
  ASSERT_EQ(services_.errors.size(), 1u);
  EXPECT_TRUE(services_.errors[0].message.starts_with("Can't insert Data Item '\\\\Address Space\\Line\\Plc\\" +
                                                      name + "'."))
      << services_.errors[0].message;
  ASSERT_FALSE(services_.errors[0].records.empty());
  EXPECT_NE(services_.errors[0].records[0].description.find("CHECK constraint failed"), std::string::npos);
  EXPECT_EQ(document_.GetLastErrorText().find("Can't insert Data Item"), 0u);
  // The buffer falls back to the defaults of a new row, as there is no stored row to return to.
  // The typed name is lost, and a second attempt has to set it again.
  EXPECT_EQ(Raw(item, "Name"), "NewDataItem") << "a failed new object keeps its defaults";
  EXPECT_EQ(item->GetState(), CTagItem::kNew);
  document_.CancelItemEdit(item, nullptr);
  // The failed insert's ID and change number stay taken; nothing else changed.
  EXPECT_EQ(Counter("DataItemsRoot") + Counter("$DataItemsRoot"), "2;2;");
  // Setting the two counters back from 2 to 1 lets the snapshot show that nothing else differs.
  RunDirect(path_, "UPDATE IDSequences SET ID = 1 WHERE SeqName IN ('DataItemsRoot', '$DataItemsRoot')");
  EXPECT_EQ(Everything(), before);
}

TEST_F(EditingTest, AValueTheColumnCannotTakeIsRefusedAndTheBufferKept) {
  CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")}});
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(document_.BeginItemEdit(port, nullptr));
  ASSERT_TRUE(document_.SetItemValueByName(port, "BaudRate", CComVariant(L"19200"), FALSE));
  // The texts are no number, a number beyond the 2147483647 of a 32-bit integer, and an empty
  // text. None of them may become 0 or a cut-off value; the 19200 set before has to remain.
  for (const wchar_t* text : {L"abc", L"99999999999", L""}) {
    SCOPED_TRACE(platform::text::ToUtf8(text));
    EXPECT_FALSE(document_.SetItemValueByName(port, "BaudRate", CComVariant(text), FALSE));
    EXPECT_EQ(Raw(port, "BaudRate"), "19200");
  }
  EXPECT_TRUE(services_.boxes.empty()) << "no message for a refused value";
  // A stored object takes no values at all.
  document_.CancelItemEdit(port, nullptr);
  // The value itself would fit the column. It is refused because the cancel ended the edit, and
  // values are taken only between BeginItemEdit and the save or cancel. The buffer shows the
  // stored 9600, not the dropped 19200.
  EXPECT_FALSE(document_.SetItemValueByName(port, "BaudRate", CComVariant(LONG{4800}), TRUE));
  EXPECT_EQ(Raw(port, "BaudRate"), "9600");
}

TEST_F(EditingTest, AConversionInUseStaysAndAReferenceToADeletedOneIsRefused) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  CTagLevel* conversions = RootRow("ConversionsRoot");
  CTagItem* used = Add(conversions, 40503, {{"Name", CComVariant(L"Tank Level")}});
  CTagItem* spare = Add(conversions, 40503, {{"Name", CComVariant(L"Spare")}});
  ASSERT_NE(used, nullptr);
  ASSERT_NE(spare, nullptr);
  // The reference is given by the conversion's name, and Text shows it as a name again.
  CTagItem* item = Add(device, 203, {{"Name", CComVariant(L"Level")}, {"Conversion", CComVariant(L"Tank Level")}});
  ASSERT_NE(item, nullptr);
  const std::string rows = Rows("SELECT ID, Name FROM Conversions") + Rows("SELECT Conversion FROM DataItemsRoot");

  EXPECT_FALSE(document_.DeleteItem(used, nullptr, TRUE));
  ASSERT_EQ(services_.errors.size(), 1u);
  EXPECT_TRUE(services_.errors[0].message.starts_with("Can't delete Item '\\\\Conversions\\Tank Level'."))
      << services_.errors[0].message;
  EXPECT_EQ(Rows("SELECT ID, Name FROM Conversions") + Rows("SELECT Conversion FROM DataItemsRoot"), rows);
  EXPECT_EQ(Text(item, "Conversion"), "Tank Level");
  // The refused delete must leave no deletion record either, or the record would announce an
  // object that still exists.
  EXPECT_EQ(Rows("SELECT count(*) FROM DeletedObjects"), "0;");

  // The ID is read before the delete because the object must not be used after it.
  const LONG spareID = document_.GetItemID(spare);
  ASSERT_TRUE(document_.DeleteItem(spare, nullptr, TRUE));
  // The old ID no longer has a row, so the save is refused and the item goes back to Tank Level.
  EXPECT_FALSE(Edit(item, {{"Conversion", CComVariant(spareID)}}, TRUE));
  ASSERT_EQ(services_.errors.size(), 2u);
  EXPECT_TRUE(services_.errors[1].message.starts_with("Can't update Data Item '\\\\Address Space\\Line\\Plc\\Level'."))
      << services_.errors[1].message;
  EXPECT_EQ(Text(item, "Conversion"), "Tank Level");
}

TEST_F(EditingTest, AnObjectReferringToARemovedOneIsRedrawnAndKeepsItsEdits) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  CTagItem* spare = Add(RootRow("ConversionsRoot"), 40503, {{"Name", CComVariant(L"Spare")}});
  CTagItem* item = Add(device, 203, {{"Name", CComVariant(L"Level")}});
  ASSERT_NE(spare, nullptr);
  ASSERT_NE(item, nullptr);
  // A pending edit refers to the conversion; the stored row does not, so the database lets it go.
  ASSERT_TRUE(document_.BeginItemEdit(item, nullptr));
  ASSERT_TRUE(document_.SetItemValueByName(item, "Conversion", CComVariant(L"Spare"), FALSE));
  log_.hints.clear();
  ASSERT_TRUE(document_.DeleteItem(spare, nullptr, TRUE));
  // The item hears its redraw, hint 4, after the conversion is removed and still inside the scope,
  // so a view that draws it then already finds the reference broken.
  EXPECT_EQ(log_.hints, (std::vector<std::string>{"13", "5 Spare", "4 Level", "14"}));
  ASSERT_EQ(device->GetChildItems().size(), 1u);
  EXPECT_EQ(item->GetState(), CTagItem::kEdited);
  // The edit keeps its reference, but no conversion answers to it any more, so the text shows the
  // failed lookup instead of a name.
  EXPECT_EQ(Text(item, "Conversion"), "Lookup Error");
  EXPECT_EQ(Rows("SELECT Name FROM DataItemsRoot"), "Level;");
}

TEST_F(EditingTest, AChangeNumberThatCannotBeReadFailsTheSaveWithTheSequencesName) {
  CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")}});
  ASSERT_NE(port, nullptr);
  // Without the table under its old name no counter can be read, so the save fails before it
  // writes the port. The message ends with the name of the sequence it needed.
  RunDirect(path_, "ALTER TABLE IDSequences RENAME TO Gone");
  EXPECT_FALSE(Edit(port, {{"Name", CComVariant(L"Renamed")}}));
  ASSERT_EQ(services_.boxes.size(), 1u) << services_.Shown();
  EXPECT_EQ(services_.boxes[0].text, "Can't update Port '\\\\Address Space\\Renamed'. Details: $Ports");
  EXPECT_EQ(Rows("SELECT Name, Sequence FROM Ports"), "Line|1;") << "no row with the number -1";
}

TEST_F(EditingTest, ADefaultThatIsNoLiteralIsNeverRun) {
  // Run as SQL, the first default would give 19200, so an empty BaudRate shows that the text was
  // not executed. The plain 4800 for ByteSize shows that changed literals are still used.
  RunDirect(path_, "UPDATE QuarnelColumnDefaults SET DefaultText = '(SELECT 19200)' WHERE TableName = 'Ports' AND "
                   "ColumnName = 'BaudRate'; UPDATE QuarnelColumnDefaults SET DefaultText = '4800' WHERE TableName = "
                   "'Ports' AND ColumnName = 'ByteSize'");
  ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str()));
  CTagItem* port = New(AddressSpace(), 200);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(Raw(port, "BaudRate"), "EMPTY");
  EXPECT_EQ(Raw(port, "ByteSize"), "4800");
}

TEST_F(EditingTest, ASaveRestoresTheInteractiveFlagItFound) {
  CTagItem* port = New(AddressSpace(), 200, {{"Name", CComVariant(L"a-b")}});
  ASSERT_NE(port, nullptr);
  // The last argument of SaveItemEdit rules for that one call: TRUE shows a box although the
  // document is set to FALSE, and the document's own setting is back afterwards.
  document_.SetInteractive(FALSE);
  EXPECT_FALSE(document_.SaveItemEdit(port, nullptr, TRUE));
  EXPECT_EQ(services_.boxes.size(), 1u) << "the save itself was interactive";
  EXPECT_FALSE(document_.IsInteractive());
  ASSERT_TRUE(document_.SetItemName(port, "a-b"));  // the failed save reset the buffer
  // With FALSE the same refusal shows no box, so the count stays at 1 and the message can be read
  // only through GetLastErrorText.
  EXPECT_FALSE(document_.SaveItemEdit(port, nullptr, FALSE));
  EXPECT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(document_.GetLastErrorText(), "Can't insert Port '\\\\Address Space\\a-b'. Port name contain invalid "
                                          "character(s).");
}

}  // namespace
}  // namespace quarnel::test
