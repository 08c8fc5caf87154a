// The server handle tables: handles count up from 1, wrap past 0xFFFFFFFF to 1, never 0.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/ComObject.h"
#include "runtime/da/ServerHandleTable.h"

namespace quarnel::test {
namespace {

// Checks how the server handle table numbers the objects it is given, finds them again and lets
// them go. A minimal counted object serves as content, so the value AddRef returns shows whether
// the table still holds a reference.
class CCountedObject : public CComObjectRootEx<CComMultiThreadModel>, public IUnknown {
 public:
  BEGIN_COM_MAP(CCountedObject)
  COM_INTERFACE_ENTRY(IUnknown)
  END_COM_MAP()
};

CComPtr<IUnknown> NewObject() {
  CComObject<CCountedObject>* object = nullptr;
  EXPECT_EQ(CComObject<CCountedObject>::CreateInstance(&object), S_OK);
  // The object starts with a count of zero; this pointer takes the first reference, so the caller
  // ends up as the sole owner.
  return CComPtr<IUnknown>(object->GetUnknown());
}

TEST(ServerHandleTableTest, HandlesCountUpAndWrapPastTheLastToOne) {
  // The argument is the number before the first handle: 0xFFFFFFFD gives 0xFFFFFFFE, then
  // 0xFFFFFFFF, then 1.
  CServerHandleTable table(0xFFFFFFFD);
  CComPtr<IUnknown> object = NewObject();
  DWORD handles[3] = {};
  for (DWORD& handle : handles) ASSERT_TRUE(table.Insert(object, &handle));
  EXPECT_EQ(handles[0], 0xFFFFFFFEu);
  EXPECT_EQ(handles[1], 0xFFFFFFFFu);
  EXPECT_EQ(handles[2], 1u);
  ASSERT_TRUE(table.Remove(handles[1]));
  EXPECT_FALSE(table.Remove(handles[1]));
  EXPECT_FALSE(table.Remove(0));
}

TEST(ServerHandleTableTest, FindAddsAReferenceAndRemoveDropsTheTables) {
  CServerHandleTable table;
  CComPtr<IUnknown> object = NewObject();
  DWORD handle = 0;
  ASSERT_TRUE(table.Insert(object, &handle));
  EXPECT_EQ(handle, 1u);
  CComPtr<IUnknown> found;
  ASSERT_TRUE(table.Find(handle, &found));
  EXPECT_EQ(found.p, object.p);
  // Gives back the reference Find added, so that the count below reflects just the test and the
  // table.
  found.Release();
  ASSERT_TRUE(table.Remove(handle));
  EXPECT_FALSE(table.Find(handle, &found));
  EXPECT_EQ(found.p, nullptr);
  // Two means the test's pointer and this call; three would mean Remove had kept the table's
  // reference.
  EXPECT_EQ(object.p->AddRef(), 2u);
  object.p->Release();
}

TEST(ServerHandleTableTest, HandlesAcrossManyPagesStayFoundAndCountingGoesOnAfterAllAreRemoved) {
  CServerHandleTable table;
  std::vector<CComPtr<IUnknown>> objects;
  std::vector<DWORD> handles;
  for (DWORD index = 0; index < 5000; ++index) {
    objects.push_back(NewObject());
    DWORD handle = 0;
    ASSERT_TRUE(table.Insert(objects.back(), &handle));
    ASSERT_EQ(handle, index + 1);
    handles.push_back(handle);
  }
  // Every other one goes first, so pages are thinned before they empty.
  for (size_t pass = 0; pass < 2; ++pass) {
    // The first pass removes handles 1, 3, 5 and so on, the second 2, 4, 6. After the first,
    // handle 2 is still found and handle 1 is not; after the second, none is.
    for (size_t index = pass; index < handles.size(); index += 2) ASSERT_TRUE(table.Remove(handles[index]));
    for (size_t index = 0; index < handles.size(); ++index) {
      CComPtr<IUnknown> found;
      const bool present = pass == 0 && index % 2 == 1;
      ASSERT_EQ(table.Find(handles[index], &found), present) << index;
      if (present) {
        EXPECT_EQ(found.p, objects[index].p);
      }
    }
  }
  EXPECT_EQ(objects.front().p->AddRef(), 2u);  // the test's reference and this one
  objects.front().p->Release();
  DWORD handle = 0;
  ASSERT_TRUE(table.Insert(objects.front(), &handle));
  // The table is empty again, yet numbering goes on after 5000 instead of reusing a removed
  // handle.
  EXPECT_EQ(handle, 5001u);
  CComPtr<IUnknown> found;
  EXPECT_TRUE(table.Find(handle, &found));
  EXPECT_FALSE(table.Find(0, &found));
}

}  // namespace
}  // namespace quarnel::test
