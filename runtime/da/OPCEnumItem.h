#pragma once
// The item-attribute enumerator of a group (IOPCItemMgt::CreateEnumerator): a snapshot of the
// group's items, so later changes of the group do not reach it. One lock, held for each call;
// the items' own locks are taken under it while their attributes are read.

#include <vector>

#include "opc/opcda.h"
#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"
#include "runtime/core/process/IKeldaComponent.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaDAItem.h"
#include "runtime/da/IKeldaEnumItem.h"

class COPCEnumItem : public CComObjectRootEx<CComMultiThreadModel>,
                     public IEnumOPCItemAttributes,
                     public IKeldaEnumItem {
 public:
  BEGIN_COM_MAP(COPCEnumItem)
  COM_INTERFACE_ENTRY(IEnumOPCItemAttributes)
  COM_INTERFACE_ENTRY(IKeldaEnumItem)
  END_COM_MAP()

  COPCEnumItem();
  ~COPCEnumItem() override;

  // IEnumOPCItemAttributes. Next allocates no more elements than remain, whatever the count asked.
  STDMETHOD(Next)(ULONG celt, OPCITEMATTRIBUTES** ppItemArray, ULONG* pceltFetched) override;
  STDMETHOD(Skip)(ULONG celt) override;
  STDMETHOD(Reset)() override;
  STDMETHOD(Clone)(IEnumOPCItemAttributes** ppEnumItemAttributes) override;

  // IKeldaEnumItem
  STDMETHOD(SetItems)(DWORD count, IKeldaDAItem* const* items) override;
  STDMETHOD(SetPosition)(DWORD position) override;
  STDMETHOD(SetGroup)(IKeldaDAGroup* group) override;
  STDMETHOD(SetComponent)(IKeldaComponent* component) override;

 private:
  HRESULT _Next(ULONG count, OPCITEMATTRIBUTES** attributes, ULONG* fetched);
  HRESULT _Skip(ULONG count);
  HRESULT _Reset();
  HRESULT _Clone(IEnumOPCItemAttributes** clone);
  void Count(DWORD counterId);
  IKeldaComponent* Component();

  CComPtr<IKeldaComponent> m_component;
  CComPtr<IKeldaDAGroup> m_group;
  std::vector<CComPtr<IKeldaDAItem>> m_items;
  DWORD m_position = 0;
  CRITICAL_SECTION m_lock;
};
