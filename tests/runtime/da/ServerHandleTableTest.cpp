// The server handle tables: handles count up from 1, wrap past 0xFFFFFFFF to 1, never 0.
#include <gtest/gtest.h>

#include "platform/com/ComObject.h"
#include "runtime/da/ServerHandleTable.h"

namespace quarnel::test {
namespace {

class CCountedObject : public CComObjectRootEx<CComMultiThreadModel>, public IUnknown {
 public:
  BEGIN_COM_MAP(CCountedObject)
  COM_INTERFACE_ENTRY(IUnknown)
  END_COM_MAP()
};

CComPtr<IUnknown> NewObject() {
  CComObject<CCountedObject>* object = nullptr;
  EXPECT_EQ(CComObject<CCountedObject>::CreateInstance(&object), S_OK);
  return CComPtr<IUnknown>(object->GetUnknown());
}

TEST(ServerHandleTableTest, HandlesCountUpAndWrapPastTheLastToOne) {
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
  found.Release();
  ASSERT_TRUE(table.Remove(handle));
  EXPECT_FALSE(table.Find(handle, &found));
  EXPECT_EQ(found.p, nullptr);
  EXPECT_EQ(object.p->AddRef(), 2u);
  object.p->Release();
}

}  // namespace
}  // namespace quarnel::test
