#pragma once
// The group enumerator of a server object (IOPCServer::CreateGroupEnumerator): a snapshot of the
// server's groups, without the hidden ones whose names begin with "$$", answered as IEnumUnknown
// (the groups) or IEnumString (their names). Both interfaces are cached tear-offs over the one
// state, so each counts and traces under its own name. One lock, held for each call; a group's
// own locks are taken under it while its name is read.

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/enumerators.h"
#include "platform/kernel/sync.h"
#include "runtime/core/process/IKeldaComponent.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaEnumGroup.h"
#include "runtime/da/IKeldaServer.h"

class COPCEnumGroupAsIEnumUnknown;
class COPCEnumGroupAsIEnumString;

class COPCEnumGroup : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaEnumGroup {
 public:
  BEGIN_COM_MAP(COPCEnumGroup)
  COM_INTERFACE_ENTRY(IKeldaEnumGroup)
  COM_INTERFACE_ENTRY_CACHED_TEAR_OFF(IID_IEnumUnknown, COPCEnumGroupAsIEnumUnknown, m_asEnumUnknown)
  COM_INTERFACE_ENTRY_CACHED_TEAR_OFF(IID_IEnumString, COPCEnumGroupAsIEnumString, m_asEnumString)
  END_COM_MAP()

  COPCEnumGroup();
  ~COPCEnumGroup() override;
  void FinalRelease();

  // IKeldaEnumGroup
  STDMETHOD(SetServer)(IKeldaServer* server) override;
  STDMETHOD(SetGroups)(DWORD count, IKeldaDAGroup* const* groups) override;
  STDMETHOD(SetPosition)(DWORD position) override;
  STDMETHOD(SetScope)(DWORD scope) override;
  STDMETHOD_(COPCEnumGroup*, GetObject)() override { return this; }

  // The bodies of both tear-offs.
  HRESULT NextGroups(ULONG count, IUnknown** groups, ULONG* fetched);
  HRESULT NextNames(ULONG count, LPOLESTR* names, ULONG* fetched);
  HRESULT SkipBody(ULONG count);
  HRESULT ResetBody();
  HRESULT CloneBody(REFIID riid, void** clone);
  // Counts a call when a component is known.
  void Count(DWORD counterId);
  IKeldaComponent* Component();

  CComPtr<IUnknown> m_asEnumUnknown;
  CComPtr<IUnknown> m_asEnumString;

 private:
  // The checks that open both Next bodies, under the lock: fetched cleared, the array given, the
  // scope valid; *available is how many groups a Next may take.
  HRESULT BeginNext(const void* array, ULONG* fetched, ULONG count, DWORD* available);
  bool IsPublicScope() const;

  CComPtr<IKeldaServer> m_server;
  CComPtr<IKeldaComponent> m_component;
  std::vector<CComPtr<IKeldaDAGroup>> m_groups;
  DWORD m_scope = 0;
  DWORD m_position = 0;
  CRITICAL_SECTION m_lock;
};

class COPCEnumGroupAsIEnumUnknown : public CComTearOffObjectBase<COPCEnumGroup>, public IEnumUnknown {
 public:
  BEGIN_COM_MAP(COPCEnumGroupAsIEnumUnknown)
  COM_INTERFACE_ENTRY(IEnumUnknown)
  END_COM_MAP()

  STDMETHOD(Next)(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) override;
  STDMETHOD(Skip)(ULONG celt) override;
  STDMETHOD(Reset)() override;
  STDMETHOD(Clone)(IEnumUnknown** ppenum) override;
};

class COPCEnumGroupAsIEnumString : public CComTearOffObjectBase<COPCEnumGroup>, public IEnumString {
 public:
  BEGIN_COM_MAP(COPCEnumGroupAsIEnumString)
  COM_INTERFACE_ENTRY(IEnumString)
  END_COM_MAP()

  STDMETHOD(Next)(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) override;
  STDMETHOD(Skip)(ULONG celt) override;
  STDMETHOD(Reset)() override;
  STDMETHOD(Clone)(IEnumString** ppenum) override;
};
