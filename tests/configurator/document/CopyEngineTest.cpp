// The copy and move engine: copied subtrees inserted within a database and into another, with new
// IDs, free names and references found again by location path; its refusals and questions.

#include "configurator/database/TransactionOb.h"
#include "configurator/document/DataStorage.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

// Each test builds a small plant through the fixture, renders part of it to bytes and reads those
// back as a storage, then gives the storage to InsertStorage and checks the rows, the message
// boxes and the progress. The storage is separate from the tree it was taken from, so one copy can
// be inserted several times, or after the document has moved to another database.
class CopyEngineTest : public DocumentFixture {
 protected:
  // A copy of the object (a level with its subtree) as another process reads it.
  std::unique_ptr<CDataStorage> Copied(CTagItem* object, BOOL cut = FALSE) {
    // The storage made here ends with this function. What the caller gets is a second one read
    // from the rendered bytes, so each test also covers the round trip through the byte format.
    CDataStorage storage(&document_, cut, FALSE);
    // The static_cast is valid only behind this check; an object that is not a level goes in as a
    // single item.
    if (object->IsLevel())
      storage.AddLevel(static_cast<CTagLevel*>(object), TRUE, nullptr);
    else
      storage.AddItem(object, nullptr);
    const std::vector<BYTE> bytes = storage.Render();
    return CDataStorage::Read(bytes.data(), bytes.size());
  }
  // The data item "Level" of the device "Plc", saved.
  CTagItem* DeviceItem() {
    CTagLevel* device = PortAndDevice();
    return device != nullptr ? Add(device, 203, {{"Name", CComVariant(L"Level")}}) : nullptr;
  }
  // Compares the exact name among the direct children only, and gives null when none has it.
  CTagLevel* Child(CTagLevel* level, const std::string& name) {
    for (CTagLevel* child : level->GetChildLevels())
      if (child->GetNameText(false) == name) return child;
    return nullptr;
  }
  // The device "Plc" with folders F0..F9 of 100 items each; item 0 of each folder refers to the
  // conversion "Scale", item 1 to "Gone".
  CTagLevel* LargeDevice() {
    CTagLevel* device = PortAndDevice();
    if (device == nullptr) return nullptr;
    // Both conversions must exist before the items, which refer to them by display name.
    Add(RootRow("ConversionsRoot"), 40503, {{"Name", CComVariant(L"Scale")}});
    Add(RootRow("ConversionsRoot"), 40503, {{"Name", CComVariant(L"Gone")}});
    // The scope spans both loops and ends when the function returns, on the early null returns
    // too.
    CTransactionOb scope(&document_, CTransactionOb::kPaste);
    for (int f = 0; f < 10; ++f) {
      CTagLevel* folder =
          AddLevel(device, 40502, {{"Name", CComVariant(platform::text::ToWide("F" + std::to_string(f)).c_str())}});
      if (folder == nullptr) return nullptr;
      for (int i = 0; i < 100; ++i) {
        Texts values = {{"Name", CComVariant(platform::text::ToWide("I" + std::to_string(i)).c_str())}};
        // Items 2 to 99 get no value here and keep the template's default conversion. Over ten
        // folders that makes 10 items with "Scale", 10 with "Gone" and 980 with the default.
        if (i < 2) values.push_back({"Conversion", CComVariant(i == 0 ? L"Scale" : L"Gone")});
        if (Add(folder, 203, values) == nullptr) return nullptr;
      }
    }
    return device;
  }
};

TEST_F(CopyEngineTest, ADeviceOfAThousandItemsIsCopiedWithinTheDatabaseAndIntoAnother) {
  CTagLevel* device = LargeDevice();
  ASSERT_NE(device, nullptr);
  CTagLevel* port = device->GetParent();
  // Rows puts a ";" after the value, as in "1000;". In the query further down this also ends the
  // SQL statement, so the text can be appended as it is.
  const std::string sourceIDs = Rows("SELECT MAX(ID) FROM DataItems");
  auto copy = Copied(device);
  ASSERT_NE(copy, nullptr);
  // One device, 10 folders and 10 * 100 items make 1011 objects.
  ASSERT_EQ(copy->CountObjects(), 1011u);

  // Building the plant logged hints of its own; clearing them leaves only those of the paste to be
  // counted.
  log_.hints.clear();
  ASSERT_TRUE(document_.InsertStorage(*copy, port)) << services_.Shown();
  CTagLevel* pasted = Child(port, "Copy_of_Plc");
  ASSERT_NE(pasted, nullptr);
  // One hint of each kind for the whole paste, not one for each of the 1011 objects.
  EXPECT_EQ(log_.Of(13).size(), 1u);
  EXPECT_EQ(log_.Of(14).size(), 1u);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM DataItems"), "2000;");
  EXPECT_EQ(Rows("SELECT COUNT(DISTINCT ID) FROM DataItems"), "2000;");
  // All 1000 pasted items lie above the highest source ID, so no source ID was used again.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM DataItems WHERE ID > " + sourceIDs), "1000;");
  // Ten "Scale" items in the source and ten in the copy: within one database the copy refers to
  // the same conversion.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM DataItems d JOIN Conversions c ON d.Conversion = c.ID WHERE c.Name = 'Scale'"),
            "20;");
  EXPECT_EQ(services_.progress.starts.back().kind, COPCDocument::kProgressCopy);
  EXPECT_EQ(services_.progress.starts.back().total, 1011u);

  // Another database, where "Gone" does not exist: that reference stays empty.
  database_.files.push_back(folder_.File("Other.mdb"));
  // CreateNewDatabase takes its file from the names queued in database_.files, as in SetUp, and
  // ResetDocument then builds the tree on it. Pointers into the first tree, such as port and
  // device, are not used from here on.
  ASSERT_TRUE(document_.CreateNewDatabase());
  document_.ResetDocument(FALSE);
  ASSERT_NE(Add(RootRow("ConversionsRoot"), 40503, {{"Name", CComVariant(L"Scale")}}), nullptr);
  CTagLevel* otherPort = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")}});
  ASSERT_NE(otherPort, nullptr);
  ASSERT_TRUE(document_.InsertStorage(*copy, otherPort)) << services_.Shown();
  const std::string other = folder_.File("Other.mdb");
  // The fixture's own Rows reads path_, which is still Plant.mdb, so the checks from here on call
  // the free function with the other file.
  EXPECT_EQ(quarnel::test::Rows(other, "SELECT Name FROM Devices"), "Plc;");
  EXPECT_EQ(quarnel::test::Rows(other, "SELECT COUNT(*) FROM DataItems"), "1000;");
  // The IDs come from the new database's own numbering and start at 1; none is carried over from
  // the source.
  EXPECT_EQ(quarnel::test::Rows(other, "SELECT MIN(ID) || ' ' || MAX(ID) FROM DataItems"), "1 1000;");
  // "Scale" and the template's default conversion are found again by their paths.
  EXPECT_EQ(quarnel::test::Rows(other, "SELECT COUNT(*) FROM DataItems WHERE Conversion IS NULL"), "10;");
  EXPECT_EQ(quarnel::test::Rows(other,
                                "SELECT COUNT(*) FROM DataItems d JOIN Conversions c ON d.Conversion = c.ID "
                                "WHERE c.Name = 'Scale'"),
            "10;");
  // The 1000 items less the 10 whose "Gone" was not found: 10 with "Scale" and 980 with the
  // default conversion.
  EXPECT_EQ(quarnel::test::Rows(other, "SELECT COUNT(*) FROM DataItems d JOIN Conversions c ON d.Conversion = c.ID"),
            "990;");
}

TEST_F(CopyEngineTest, NamesTakenAreGivenCopyNamesInTurn) {
  CTagItem* item = DeviceItem();
  ASSERT_NE(item, nullptr);
  CTagLevel* device = item->GetParent();
  auto copy = Copied(item);
  // The same storage is inserted three times, so each paste meets the names left by the one
  // before. The first takes "Copy_of_", the later ones add a number that starts at 1.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(document_.InsertStorage(*copy, device)) << services_.Shown();
  // Items directly below a device are rows of DataItemsRoot; those within folders, as in the large
  // device, are in DataItems.
  EXPECT_EQ(Rows("SELECT Name FROM DataItemsRoot ORDER BY ID"), "Level;Copy_of_Level;Copy_1_of_Level;Copy_2_of_Level;");
}

TEST_F(CopyEngineTest, AMoveOntoItselfOrIntoItsSubtreeIsRefusedWithTheQuestion) {
  CTagLevel* device = PortAndDevice();
  CTagLevel* subfolder = FolderAndSubfolder(device);
  ASSERT_NE(subfolder, nullptr);
  CTagLevel* folder = subfolder->GetParent();
  auto cut = Copied(folder, TRUE);
  const std::string folders = "SELECT * FROM Folders";
  const std::string before = Rows(folders);

  // The device is already the parent of folder F, so this move would change nothing, and it is
  // reported as source and destination being the same. The second destination, S, lies inside F.
  EXPECT_FALSE(document_.InsertStorage(*cut, device));
  EXPECT_FALSE(document_.InsertStorage(*cut, subfolder));
  ASSERT_EQ(services_.boxes.size(), 2u);
  EXPECT_EQ(services_.boxes[0].text,
            "Source: '\\\\Address Space\\Line\\Plc\\F'\nDestination: '\\\\Address Space\\Line\\Plc'\n\n"
            "Can't move source to destination. The destination item is the same as the source item.");
  EXPECT_EQ(services_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONSTOP));
  EXPECT_EQ(services_.boxes[1].text,
            "Source: '\\\\Address Space\\Line\\Plc\\F'\nDestination: '\\\\Address Space\\Line\\Plc\\F\\S'\n\n"
            "Can't move source to destination. The destination item is a subitem of source item.");
  // IDs reserved for the paste may be spent; no row changes.
  EXPECT_EQ(Rows(folders), before);
  EXPECT_EQ(services_.progress.starts.back().kind, COPCDocument::kProgressMove);
}

TEST_F(CopyEngineTest, AFailureAsksToProceedUnlessItWasTheLastObject) {
  CTagItem* item = DeviceItem();
  ASSERT_NE(item, nullptr);
  CTagLevel* device = item->GetParent();
  CDataStorage source(&document_, FALSE, FALSE);
  ASSERT_TRUE(source.AddItem(item, nullptr));
  // Two top-level entries, the item and then its device, give the paste two separate failures
  // below.
  ASSERT_TRUE(source.AddLevel(device, TRUE, nullptr));
  const std::vector<BYTE> bytes = source.Render();
  auto copy = CDataStorage::Read(bytes.data(), bytes.size());
  // Below the conversions root neither a data item nor a device fits.
  CTagLevel* conversions = RootRow("ConversionsRoot");
  // One answer is enough: only the first failure asks. The second is the last object, with nothing
  // left to proceed to, so its box has just an OK button.
  services_.answers = {IDYES};
  // Proceeding does not turn the result into a success; the answer stays FALSE when objects
  // failed.
  EXPECT_FALSE(document_.InsertStorage(*copy, conversions));
  ASSERT_EQ(services_.boxes.size(), 2u);
  EXPECT_EQ(services_.boxes[0].text,
            "Source: '\\\\Address Space\\Line\\Plc\\Level'\nDestination: '\\\\Conversions'\n\n"
            "Can't copy source to destination. Can't create whole source structure in the destination."
            "\n\nDo you want to proceed with copying?");
  EXPECT_EQ(services_.boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(services_.boxes[1].type, static_cast<UINT>(MB_OK | MB_ICONSTOP));

  // No ends at the first failure.
  services_.boxes.clear();
  services_.answers = {IDNO};
  EXPECT_FALSE(document_.InsertStorage(*copy, conversions));
  EXPECT_EQ(services_.boxes.size(), 1u);
}

TEST_F(CopyEngineTest, ACopyFromAnotherDatabaseNamesItAndAnOldRecordFindsItsTableByAccessor) {
  CTagItem* item = DeviceItem();
  ASSERT_NE(item, nullptr);
  CTagLevel* device = item->GetParent();
  CDataStorage source(&document_, FALSE, FALSE);
  ASSERT_TRUE(source.AddItem(item, nullptr));
  std::vector<BYTE> bytes = source.Render();
  // As an older writer put it: no marker, no object type; from another file.
  const std::string marker = CDataItem::kFormatMarker;
  // A string is stored as one length byte followed by its characters, so the marker takes
  // marker.size() + 1 bytes.
  const std::vector<BYTE> markerBytes = [&] {
    std::vector<BYTE> b{static_cast<BYTE>(marker.size())};
    b.insert(b.end(), marker.begin(), marker.end());
    return b;
  }();
  // The storage itself starts with the same marker. The search begins behind that one, so that it
  // finds the item's marker and not the storage's.
  auto at = std::search(bytes.begin() + 1 + static_cast<long>(marker.size()), bytes.end(), markerBytes.begin(),
                        markerBytes.end());
  // Erasing from the end iterator would be undefined, so the test must stop here when no second
  // marker is found.
  ASSERT_NE(at, bytes.end());
  bytes.erase(at, at + static_cast<long>(markerBytes.size()));
  const std::string path = platform::text::ToUtf8(document_.GetPathName());
  // Counted from the end: the path's characters and its length byte, two flags of 4 bytes and the
  // item's type of 4 bytes. The tail below writes back the flags and another path but no type. The
  // single length byte holds only for a short path.
  bytes.resize(bytes.size() - 4 - 4 - 4 - 1 - path.size());  // the item's type, the storage's flags and path
  CDataArchive tail;
  tail.WriteDword(0);
  tail.WriteDword(1);
  tail.WriteString("/elsewhere/Plant.mdb");
  bytes.insert(bytes.end(), tail.GetBytes().begin(), tail.GetBytes().end());
  auto copy = CDataStorage::Read(bytes.data(), bytes.size());
  ASSERT_NE(copy, nullptr);
  // Type 0 shows that the record carries none, so the insertion below has to find the table
  // without it.
  ASSERT_EQ(copy->GetItems().front()->GetObjectTypeId(), 0u);
  // A cut from another database is a copy here: the source stays, the new one is named.
  ASSERT_TRUE(document_.InsertStorage(*copy, device)) << services_.Shown();
  EXPECT_EQ(Rows("SELECT Name FROM DataItemsRoot ORDER BY ID"), "Level;Copy_of_Level;");
}

TEST_F(CopyEngineTest, AReadOnlyDatabaseTakesNothing) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  // The copy is taken while the database can still be written; the reopening below replaces the
  // tree that device belongs to.
  auto copy = Copied(device);
  chmod(path_.c_str(), 0444);
  database_.answers = {IDYES};  // open it for reading only
  ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str())) << database_.BoxTexts();
  ASSERT_TRUE(document_.IsReadOnly());
  // Taken after the reopening, so that only the refused paste lies between the two snapshots.
  const std::string before = Everything();
  // AddressSpace() looks the row up again in the rebuilt tree.
  EXPECT_FALSE(document_.InsertStorage(*copy, AddressSpace()));
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text, "Configuration database is connected in READ ONLY mode.");
  EXPECT_EQ(Everything(), before);
}

}  // namespace
}  // namespace quarnel::test
