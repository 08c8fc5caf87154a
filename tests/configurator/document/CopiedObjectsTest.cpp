// Copied objects: the archive byte for byte, archives from outside refused whole when malformed,
// copies made from the tree, and their values fitted onto the tables of a destination.

#include "configurator/database/OleException.h"
#include "configurator/database/UserException.h"
#include "configurator/document/ArchiveOleSafeArray.h"
#include "configurator/document/DataStorage.h"
#include "configurator/document/DescDataStorage.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

// Archive bytes written by hand.
struct Bytes {
  std::vector<BYTE> data;
  Bytes& Byte(BYTE value) {
    data.push_back(value);
    return *this;
  }
  // Low byte first, whatever the machine: 0xFFFE becomes FE FF. Dword builds on this and writes
  // its low word first.
  Bytes& Word(WORD value) { return Byte(static_cast<BYTE>(value)).Byte(static_cast<BYTE>(value >> 8)); }
  Bytes& Dword(DWORD value) { return Word(static_cast<WORD>(value)).Word(static_cast<WORD>(value >> 16)); }
  // Writes the short form only, one length byte and then the characters without a terminator. The
  // text must stay below 255 bytes, since a length byte of 0xFF announces a longer prefix.
  Bytes& Str(const std::string& text) {
    Byte(static_cast<BYTE>(text.size()));
    data.insert(data.end(), text.begin(), text.end());
    return *this;
  }
  Bytes& Raw(std::initializer_list<BYTE> bytes) {
    data.insert(data.end(), bytes);
    return *this;
  }
  // An item record's head: marker (unless old), table, path, count, accessor, base table.
  Bytes& ItemHead(DWORD columns, bool marked = true, const std::string& table = "Ports") {
    // A record of the old form starts straight with the table name, so a reader can tell the two
    // apart only by comparing the first string with the marker.
    if (marked) Str(CDataItem::kFormatMarker);
    return Str(table).Str("\\\\Address Space\\Line").Dword(columns).Str("CPortsAccessor").Str(table);
  }
  // A level with no columns and no children, as deep as asked.
  Bytes& NestedLevels(int depth) {
    // After the head come the object type, the number of items, the number of child levels and a
    // closing DWORD. The recursion writes depth + 1 records, the last of them without a child.
    ItemHead(0).Dword(200).Dword(0).Dword(depth > 0 ? 1 : 0).Dword(1);
    return depth > 0 ? NestedLevels(depth - 1) : *this;
  }
};

// A storage with one item of three columns: ID 7 (I4), Name "Ä€𝄞" (BSTR), Values {1.5, -2} (R8 array).
Bytes SampleStorage() {
  Bytes bytes;
  bytes.ItemHead(0, true, "").Dword(0).Dword(1).Dword(0).Dword(0);  // the storage's own part, one item
  // Each column is stored value first and name last: here the type word, the number 7 and then
  // "ID".
  bytes.ItemHead(3).Word(VT_I4).Dword(7).Str("ID");
  // The length counts bytes, not characters. The eight bytes are four UTF-16 units, low byte
  // first: 00C4, 20AC and the pair D834 DD1E, which together form U+1D11E.
  bytes.Word(VT_BSTR).Dword(8).Raw({0xC4, 0x00, 0xAC, 0x20, 0x34, 0xD8, 0x1E, 0xDD}).Str("Name");
  // An array has the type, the number of elements (2), the size of one element (8) and the type
  // once more. Each element then repeats its own type word before its data.
  bytes.Word(VT_ARRAY | VT_R8).Dword(2).Dword(8).Word(VT_ARRAY | VT_R8);
  // The doubles are stored low byte first: 1.5 is 0x3FF8000000000000 and -2 is 0xC000000000000000.
  bytes.Word(VT_R8).Raw({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}).Word(VT_R8).Raw({0, 0, 0, 0, 0, 0, 0, 0xC0}).Str("Values");
  bytes.Dword(200);                                // the item's object type
  bytes.Dword(0).Dword(1).Str("/data/Plant.mdb");  // reserved, cut, source path
  return bytes;
}

TEST(CopiedObjectsArchiveTest, AStorageReadsFieldByFieldAndWritesTheSameBytes) {
  const Bytes bytes = SampleStorage();
  auto storage = CDataStorage::Read(bytes.data.data(), bytes.data.size());
  ASSERT_NE(storage, nullptr);
  EXPECT_TRUE(storage->IsCut());
  EXPECT_EQ(storage->GetSourcePath(), "/data/Plant.mdb");
  ASSERT_EQ(storage->GetItems().size(), 1u);
  const CDataItem& item = *storage->GetItems().front();
  EXPECT_EQ(item.GetTableName(), "Ports");
  EXPECT_EQ(item.GetLocationPath(), "\\\\Address Space\\Line");
  EXPECT_EQ(item.GetAccessorName(), "CPortsAccessor");
  EXPECT_EQ(item.GetObjectTypeId(), 200u);
  EXPECT_EQ(item.GetColumnNames(), (std::vector<std::string>{"ID", "Name", "Values"}));
  EXPECT_EQ(item.GetValues()[0].vt, VT_I4);
  EXPECT_EQ(item.GetValues()[0].lVal, 7);
  ASSERT_EQ(item.GetValues()[1].vt, VT_BSTR);
  EXPECT_EQ(std::wstring(item.GetValues()[1].bstrVal), L"\u00C4\u20AC\U0001D11E");
  ASSERT_EQ(item.GetValues()[2].vt, VT_ARRAY | VT_R8);
  // The array counts from 0, so index 1 is the second element.
  LONG index = 1;
  double second = 0;
  ASSERT_EQ(SafeArrayGetElement(item.GetValues()[2].parray, &index, &second), S_OK);
  EXPECT_EQ(second, -2.0);
  // The handle is not part of the archive, so an item read from bytes has none and answers 0.
  EXPECT_EQ(item.GetSourceHandle(), 0u);
  // Comparing whole byte sequences catches any change of the format, including one that reading
  // and writing would make alike.
  EXPECT_EQ(storage->Render(), bytes.data);
}

TEST(CopiedObjectsArchiveTest, ARecordWithoutTheMarkerHasNoObjectType) {
  Bytes bytes;
  // Only the item below lacks the marker; the storage's own part still has it, so both forms occur
  // in one archive.
  bytes.ItemHead(0, true, "").Dword(0).Dword(1).Dword(0).Dword(0);
  bytes.ItemHead(1, false).Word(VT_NULL).Str("Name");
  // No object type follows the column here. These are already the storage's closing fields:
  // reserved, cut and an empty source path.
  bytes.Dword(0).Dword(0).Str("");
  auto storage = CDataStorage::Read(bytes.data.data(), bytes.data.size());
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->GetItems().front()->GetObjectTypeId(), 0u);
  EXPECT_EQ(storage->GetItems().front()->GetValues()[0].vt, VT_NULL);
}

// A length up to 254 takes one byte. From 255 on comes FF and a WORD, and where the WORD is too
// small, FF, FF FF and a DWORD.
TEST(CopiedObjectsArchiveTest, LongStringsTakeTheLongerLengthPrefixes) {
  CDataArchive archive;
  archive.WriteString(std::string(254, 'a'));
  archive.WriteString(std::string(255, 'b'));
  archive.WriteString(std::string(0x10000, 'c'));
  const std::vector<BYTE>& bytes = archive.GetBytes();
  EXPECT_EQ(bytes[0], 254);
  // The first string takes 1 + 254 bytes, so the second starts at 255: FF, then its length 255 as
  // the word FF 00.
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 255, bytes.begin() + 258), (std::vector<BYTE>{0xFF, 0xFF, 0x00}));
  // The second string takes a three-byte prefix and 255 characters, which puts the third at 513.
  // Its length 0x10000 is stored as 00 00 01 00.
  const size_t third = 255 + 3 + 255;
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + third, bytes.begin() + third + 7),
            (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}));
  CDataArchive reader(bytes.data(), bytes.size());
  EXPECT_EQ(reader.ReadString().size(), 254u);
  EXPECT_EQ(reader.ReadString().size(), 255u);
  EXPECT_EQ(reader.ReadString().size(), 0x10000u);
  // Nothing left over shows that each prefix was read at its full width; a wrong one would have
  // shifted all that follows.
  EXPECT_EQ(reader.BytesLeft(), 0u);
}

TEST(CopiedObjectsArchiveTest, ArraysOfNoElementsReadEmptyAndOfAnotherShapeAreNotWritten) {
  Bytes bytes;
  bytes.Word(VT_ARRAY | VT_I4).Dword(0).Dword(4).Word(VT_ARRAY | VT_I4);
  CDataArchive reader(bytes.data.data(), bytes.data.size());
  CComVariant value;
  // ReadVariant takes the type and Load continues with the array's body from the same position, so
  // the two calls belong together in this order.
  reader.ReadVariant(value);
  CArchiveOleSafeArray::Load(reader, value);
  EXPECT_EQ(value.vt, VT_EMPTY);

  // This vector starts at index 1. The format stores a count but no lower bound, so writing it
  // would lose the shift, and it is refused with an exception instead.
  SAFEARRAY* shifted = SafeArrayCreateVector(VT_I4, 1, 2);
  CComVariant array;
  array.vt = VT_ARRAY | VT_I4;
  // The variant owns the array from here on and frees it when it is destroyed.
  array.parray = shifted;
  CDataArchive writer;
  EXPECT_THROW(CArchiveOleSafeArray::Store(writer, array), COleException);
}

TEST(CopiedObjectsArchiveTest, MalformedArchivesAreRefusedWhole) {
  const Bytes sample = SampleStorage();
  // Every truncation of a valid archive.
  for (size_t size = 0; size < sample.data.size(); ++size)
    EXPECT_EQ(CDataStorage::Read(sample.data.data(), size), nullptr) << size;

  // Wraps a single value in an otherwise valid storage, so that a refusal can only be due to that
  // value.
  const auto storageWith = [](const std::function<void(Bytes&)>& value) {
    Bytes bytes;
    bytes.ItemHead(0, true, "").Dword(0).Dword(1).Dword(0).Dword(0).ItemHead(1);
    value(bytes);
    bytes.Str("Name").Dword(200).Dword(0).Dword(0).Str("");
    return bytes;
  };
  // In each case one detail is wrong. An I4 element has 4 bytes, for instance, so a stated size of
  // 8 is refused although the bytes that follow would make a valid I4.
  const std::pair<const char*, Bytes> cases[] = {
      {"by reference", storageWith([](Bytes& b) { b.Word(VT_BYREF | VT_I4).Dword(0); })},
      {"unknown type", storageWith([](Bytes& b) { b.Word(VT_DECIMAL).Dword(0).Dword(0).Dword(0).Dword(0); })},
      {"odd string length", storageWith([](Bytes& b) {
         // A length of 3 cannot hold whole UTF-16 units of two bytes.
         b.Word(VT_BSTR).Dword(3).Raw({0x41, 0, 0x42});
       })},
      {"string longer than the rest", storageWith([](Bytes& b) { b.Word(VT_BSTR).Dword(0x7FFFFFF0); })},
      {"element size unlike its type", storageWith([](Bytes& b) {
         b.Word(VT_ARRAY | VT_I4).Dword(1).Dword(8).Word(VT_ARRAY | VT_I4).Word(VT_I4).Dword(1);
       })},
      {"element of another type", storageWith([](Bytes& b) {
         b.Word(VT_ARRAY | VT_I4).Dword(1).Dword(4).Word(VT_ARRAY | VT_I4).Word(VT_I2).Word(1);
       })},
      {"body type unlike the value's", storageWith([](Bytes& b) {
         b.Word(VT_ARRAY | VT_I4).Dword(1).Dword(4).Word(VT_ARRAY | VT_I2).Word(VT_I4).Dword(1);
       })},
      {"array of an unknown type",
       storageWith([](Bytes& b) { b.Word(VT_ARRAY | VT_DISPATCH).Dword(0).Dword(8).Word(VT_ARRAY | VT_DISPATCH); })},
      {"element count beyond the bytes",
       storageWith([](Bytes& b) { b.Word(VT_ARRAY | VT_I4).Dword(0x40000000).Dword(4).Word(VT_ARRAY | VT_I4); })},
      {"wide string marker", storageWith([](Bytes& b) { b.Word(VT_NULL).Byte(0xFF).Word(0xFFFE); })},
      {"column count beyond the bytes",
       [] {
         // The head announces 0xFFFFFFFF columns and one follows. The count must be held against
         // the bytes left before it is relied on for memory or loops.
         Bytes b;
         b.ItemHead(0, true, "").Dword(0).Dword(1).Dword(0).Dword(0).ItemHead(0xFFFFFFFF).Word(VT_NULL).Str("Name");
         return b;
       }()},
      {"item count beyond the bytes",
       [] {
         // The same for items: 0x10000000 are announced and the archive ends right there.
         Bytes b;
         b.ItemHead(0, true, "").Dword(0).Dword(0x10000000).Dword(0).Dword(0);
         return b;
       }()},
  };
  for (const auto& [name, bytes] : cases)
    EXPECT_EQ(CDataStorage::Read(bytes.data.data(), bytes.data.size()), nullptr) << name;

  // 64 levels below the storage read; one more is refused.
  for (const auto& [depth, readable] : {std::pair{64, true}, std::pair{65, false}}) {
    // The outermost record stands for the storage itself, so depth 64 writes 65 records, 64 of
    // them below the storage. The limit bounds the recursion that bytes from outside can cause.
    Bytes bytes;
    bytes.NestedLevels(depth).Dword(0).Dword(0).Str("");
    EXPECT_EQ(CDataStorage::Read(bytes.data.data(), bytes.data.size()) != nullptr, readable) << depth;
  }
}

TEST(CopiedObjectsArchiveTest, DescriptionsReadAndRefuseLikeStorages) {
  Bytes bytes;
  // A description is just a count followed by that many names.
  bytes.Dword(2).Str("CPortsAccessor").Str("CDevicesAccessor");
  auto description = CDescDataStorage::Read(bytes.data.data(), bytes.data.size());
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->GetNames(), (std::vector<std::string>{"CPortsAccessor", "CDevicesAccessor"}));
  EXPECT_EQ(description->Render(), bytes.data);
  Bytes oversized;
  // Announces 1000 names and holds one, so the whole description is refused, not cut down to the
  // name that is there.
  oversized.Dword(1000).Str("CPortsAccessor");
  EXPECT_EQ(CDescDataStorage::Read(oversized.data.data(), oversized.data.size()), nullptr);
}

class CopiedObjectsTest : public DocumentFixture {};

TEST_F(CopiedObjectsTest, ALevelIsCopiedWithItsSavedSubtreeAndReferencesAsPaths) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  // The conversion has to exist before the data item below, which refers to it by its name.
  CTagItem* conversion = Add(RootRow("ConversionsRoot"), 40503, {{"Name", CComVariant(L"Scale")}});
  ASSERT_NE(conversion, nullptr);
  CTagLevel* folder = AddLevel(device, 40502, {{"Name", CComVariant(L"F")}});
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(Add(folder, 203, {{"Name", CComVariant(L"Level")}, {"Conversion", CComVariant(L"Scale")}}), nullptr);
  ASSERT_NE(Add(folder, 203, {{"Name", CComVariant(L"Plain")}}), nullptr);
  // New leaves the object unsaved, unlike Add, so this item must not appear in the copy.
  ASSERT_NE(New(folder, 203, {{"Name", CComVariant(L"Unsaved")}}), nullptr);
  CTagLevel* port = device->GetParent();

  CDataStorage storage(&document_, FALSE, FALSE);
  // TRUE copies the subtree at once. With FALSE, as in the tests below, only the level itself is
  // taken and LoadSubtrees has to follow.
  ASSERT_TRUE(storage.AddLevel(port, TRUE, nullptr));
  CDescDataStorage description;
  // The description names the accessors of the top objects only. The device and the folder are
  // inside the port and add nothing, so there is one name.
  EXPECT_EQ(description.Build(storage), 1u);
  EXPECT_EQ(description.GetNames(), (std::vector<std::string>{"CPortsAccessor"}));
  EXPECT_TRUE(description.CanDropOn(AddressSpace()));
  EXPECT_FALSE(description.CanDropOn(device));
  EXPECT_EQ(storage.CountObjects(), 5u);  // port, device, folder, the two saved items

  const std::vector<BYTE> bytes = storage.Render();
  auto copy = CDataStorage::Read(bytes.data(), bytes.size());
  ASSERT_NE(copy, nullptr);
  const CDataLevel& copiedPort = *copy->GetLevels().front();
  EXPECT_TRUE(copiedPort.IsComplete());
  // Goes down from the port over its only device to the folder.
  const CDataLevel& copiedFolder = *copiedPort.GetLevels().front()->GetLevels().front();
  ASSERT_EQ(copiedFolder.GetItems().size(), 2u);
  const CDataItem& level = *copiedFolder.GetItems().front();
  const int conversionColumn = level.FindColumnIndex("Conversion");
  ASSERT_GE(conversionColumn, 0);
  // By the names as stored, so that the group root's text does not depend on the language.
  EXPECT_EQ(std::wstring(level.GetValues()[conversionColumn].bstrVal), L"\\\\%RESOURCE_ID%=40505\\Scale");

  // Fitted onto the same table: the reference resolves while its object exists, else stays empty.
  CDataAccessBase& items = *folder->GetChildItems().front()->GetTable();
  // IsSameStructure is not a const method, hence the cast.
  EXPECT_TRUE(const_cast<CDataItem&>(level).IsSameStructure(items));
  // In the copy the reference is a path. Fitting the values to a table looks the path up in this
  // document and puts the id of the object found in its place.
  CRowValues values = level.GetValuesForTable(items, document_);
  const CComVariant& id = conversion->GetValues()[static_cast<size_t>(conversion->GetIDColumn())];
  ASSERT_EQ(values[static_cast<size_t>(conversionColumn)].vt, VT_I4);
  EXPECT_EQ(values[static_cast<size_t>(conversionColumn)].lVal, id.lVal);
  // After the renaming the stored path leads nowhere. The value then becomes empty instead of
  // keeping an id that the path no longer confirms.
  ASSERT_EQ(Edit(conversion, {{"Name", CComVariant(L"Renamed")}}), TRUE);
  values = level.GetValuesForTable(items, document_);
  EXPECT_EQ(values[static_cast<size_t>(conversionColumn)].vt, VT_EMPTY);
  // A table of other columns, or of the same in another order, is not the same structure.
  EXPECT_FALSE(const_cast<CDataItem&>(level).IsSameStructure(*port->GetTable()));
}

TEST_F(CopiedObjectsTest, ALevelWithoutItsSubtreeIsIncompleteUntilLoaded) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  // The second argument marks the objects as cut. The mark is written to the archive and read back
  // by IsCut below.
  CDataStorage storage(&document_, TRUE, FALSE);
  ASSERT_TRUE(storage.AddLevel(device->GetParent(), FALSE, nullptr));
  std::vector<BYTE> bytes = storage.Render();
  auto incomplete = CDataStorage::Read(bytes.data(), bytes.size());
  ASSERT_NE(incomplete, nullptr);
  EXPECT_FALSE(incomplete->GetLevels().front()->IsComplete());
  EXPECT_TRUE(incomplete->GetLevels().front()->GetLevels().empty());
  EXPECT_TRUE(incomplete->IsCut());
  EXPECT_EQ(incomplete->GetSourcePath(), platform::text::ToUtf8(document_.GetPathName()));

  CProgressDlg progress;
  storage.StartProgress(&progress);
  // Fills in the storage that was built from the document; the one read from bytes above is a
  // separate copy and stays incomplete.
  storage.LoadSubtrees(&progress);
  EXPECT_TRUE(storage.GetLevels().front()->IsComplete());
  EXPECT_EQ(storage.CountObjects(), 2u);  // the port and its device
  EXPECT_EQ(services_.progress.starts.back().kind, COPCDocument::kProgressReadCopiedData);
  // The last line names the device, the deepest level that was read.
  EXPECT_EQ(services_.progress.lines.back(), "Reading '\\\\Address Space\\Line\\Plc'");
}

TEST_F(CopiedObjectsTest, ACancelWhileCopyingASubtreeFreesWhatWasCopied) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  for (const wchar_t* name : {L"A", L"B", L"C"}) ASSERT_NE(Add(device, 203, {{"Name", CComVariant(name)}}), nullptr);
  // Cancels at the third progress line, so the copying is stopped on its way and not before it
  // starts.
  services_.progress.cancelAtLine = 3;
  CDataStorage storage(&document_, FALSE, FALSE);
  ASSERT_TRUE(storage.AddLevel(device, FALSE, nullptr));
  CProgressDlg progress;
  storage.StartProgress(&progress);
  // The cancel arrives as an exception, so callers of LoadSubtrees have to expect a
  // CUserException.
  EXPECT_THROW(storage.LoadSubtrees(&progress), CUserException);
  EXPECT_FALSE(storage.GetLevels().front()->IsComplete());
  // The level must not keep a part of its items: it goes back to empty and incomplete and cannot
  // pass for a whole copy.
  EXPECT_TRUE(storage.GetLevels().front()->GetItems().empty());
}

}  // namespace
}  // namespace quarnel::test
