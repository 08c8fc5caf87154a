#pragma once
// The A&E server object: what an OPC Alarms and Events client creates, one per connection. It
// holds component 0 as an A&E client (and as a scan client) for as long as it lives, checks,
// counts and traces every call, and leaves the work to the A&E component, its condition states,
// and the subscriptions and area browsers it makes. It tells its clients, through its
// IOPCShutdown connection point, when the server is going down.
//
// Every IOPCEventServer call runs under the server lock (re-entrant: a new area browser asks the
// server for its component while CreateAreaBrowser holds it). The server lock comes before the
// A&E component's and the condition states' locks. The last-update time has a lock of its own,
// so subscriptions never wait for the server lock. Its last release removes its subscriptions
// from the A&E component at once.

#include "opc/opc_ae.h"
#include "opc/opccomn.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/kernel/sync.h"
#include "runtime/ae/IKeldaEventServer.h"
#include "runtime/ae/IKeldaEventSubscription.h"
#include "runtime/core/process/OPCServerObject.h"
#include "runtime/da/OPCCommon.h"

class COPCEventServer : public COPCServerObjectBase,
                        public IOPCEventServer,
                        public COPCCommon,
                        public IKeldaEventServer,
                        public IConnectionPointContainerImpl<COPCEventServer>,
                        public IConnectionPointImpl<COPCEventServer, &IOPCShutdown::kIid> {
 public:
  BEGIN_COM_MAP(COPCEventServer)
  COM_INTERFACE_ENTRY(IOPCEventServer)
  COM_INTERFACE_ENTRY(IOPCCommon)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(IKeldaEventServer)
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(COPCEventServer)
  CONNECTION_POINT_ENTRY(IOPCShutdown::kIid)
  END_CONNECTION_POINT_MAP()

  static constexpr DWORD kAvailableFilters = OPC_FILTER_BY_EVENT | OPC_FILTER_BY_CATEGORY | OPC_FILTER_BY_SEVERITY |
                                             OPC_FILTER_BY_AREA | OPC_FILTER_BY_SOURCE;

  COPCEventServer();
  ~COPCEventServer() override;

  HRESULT FinalConstruct();
  void FinalRelease();

  // IOPCEventServer
  STDMETHOD(GetStatus)(OPCEVENTSERVERSTATUS** ppEventServerStatus) override;
  STDMETHOD(CreateEventSubscription)(BOOL bActive, DWORD dwBufferTime, DWORD dwMaxSize,
                                     OPCHANDLE hClientSubscription, REFIID riid, LPUNKNOWN* ppUnk,
                                     DWORD* pdwRevisedBufferTime, DWORD* pdwRevisedMaxSize) override;
  STDMETHOD(QueryAvailableFilters)(DWORD* pdwFilterMask) override;
  STDMETHOD(QueryEventCategories)(DWORD dwEventType, DWORD* pdwCount, DWORD** ppdwEventCategories,
                                  LPWSTR** ppszEventCategoryDescs) override;
  STDMETHOD(QueryConditionNames)(DWORD dwEventCategory, DWORD* pdwCount, LPWSTR** ppszConditionNames) override;
  STDMETHOD(QuerySubConditionNames)(LPWSTR szConditionName, DWORD* pdwCount, LPWSTR** ppszSubConditionNames) override;
  STDMETHOD(QuerySourceConditions)(LPWSTR szSource, DWORD* pdwCount, LPWSTR** ppszConditionNames) override;
  STDMETHOD(QueryEventAttributes)(DWORD dwEventCategory, DWORD* pdwCount, DWORD** ppdwAttrIDs,
                                  LPWSTR** ppszAttrDescs, VARTYPE** ppvtAttrTypes) override;
  STDMETHOD(TranslateToItemIDs)(LPWSTR szSource, DWORD dwEventCategory, LPWSTR szConditionName,
                                LPWSTR szSubconditionName, DWORD dwCount, DWORD* pdwAssocAttrIDs,
                                LPWSTR** ppszAttrItemIDs, LPWSTR** ppszNodeNames, CLSID** ppCLSIDs) override;
  STDMETHOD(GetConditionState)(LPWSTR szSource, LPWSTR szConditionName, DWORD dwNumEventAttrs,
                               DWORD* pdwAttributeIDs, OPCCONDITIONSTATE** ppConditionState) override;
  STDMETHOD(EnableConditionByArea)(DWORD dwNumAreas, LPWSTR* pszAreas) override;
  STDMETHOD(EnableConditionBySource)(DWORD dwNumSources, LPWSTR* pszSources) override;
  STDMETHOD(DisableConditionByArea)(DWORD dwNumAreas, LPWSTR* pszAreas) override;
  STDMETHOD(DisableConditionBySource)(DWORD dwNumSources, LPWSTR* pszSources) override;
  STDMETHOD(AckCondition)(DWORD dwCount, LPWSTR szAcknowledgerID, LPWSTR szComment, LPWSTR* pszSource,
                          LPWSTR* pszConditionName, FILETIME* pftActiveTime, DWORD* pdwCookie,
                          HRESULT** ppErrors) override;
  STDMETHOD(CreateAreaBrowser)(REFIID riid, LPUNKNOWN* ppUnk) override;

  // IKeldaEventServer
  STDMETHOD(GetComponent)(IKeldaComponent** component) override;
  STDMETHOD(SetLastUpdateTime)(FILETIME time) override;
  STDMETHOD(RequestShutdown)(LPCWSTR reason) override;

  // The implementations, each counting its call before anything else.
  virtual HRESULT _AckCondition(DWORD count, LPWSTR acknowledgerID, LPWSTR comment, LPWSTR* sources,
                                LPWSTR* conditionNames, FILETIME* activeTimes, DWORD* cookies, HRESULT** errors);
  virtual HRESULT _CreateAreaBrowser(REFIID riid, LPUNKNOWN* browser);
  virtual HRESULT _CreateEventSubscription(BOOL active, DWORD bufferTime, DWORD maxSize, OPCHANDLE clientHandle,
                                           REFIID riid, LPUNKNOWN* subscription, DWORD* revisedBufferTime,
                                           DWORD* revisedMaxSize);
  // The four enable and disable operations and TranslateToItemIDs: counted, E_NOTIMPL.
  virtual HRESULT NotImplemented(DWORD counterId);
  virtual HRESULT _GetConditionState(LPWSTR source, LPWSTR conditionName, DWORD count, DWORD* attributeIDs,
                                     OPCCONDITIONSTATE** state);
  virtual HRESULT _GetStatus(OPCEVENTSERVERSTATUS** status);
  virtual HRESULT _QueryAvailableFilters(DWORD* filterMask);
  virtual HRESULT _QueryConditionNames(DWORD category, DWORD* count, LPWSTR** names);
  virtual HRESULT _QueryEventAttributes(DWORD category, DWORD* count, DWORD** ids, LPWSTR** names, VARTYPE** types);
  virtual HRESULT _QueryEventCategories(DWORD eventType, DWORD* count, DWORD** ids, LPWSTR** descriptions);
  virtual HRESULT _QuerySourceConditions(LPWSTR source, DWORD* count, LPWSTR** names);
  virtual HRESULT _QuerySubConditionNames(LPWSTR conditionName, DWORD* count, LPWSTR** names);
  DWORD GetComponentId() const { return 0; }
  // Sets a new subscription up: component, server, buffer time, max size, handle, active flag.
  virtual HRESULT InitSubscription(IKeldaEventSubscription* subscription, BOOL active, DWORD bufferTime,
                                   DWORD maxSize, OPCHANDLE clientHandle);

  HRESULT SendShutdownRequest(LPCWSTR reason) override { return RequestShutdown(reason); }
  IUnknown* GetIdentity() override { return GetUnknown(); }

 private:
  // The A&E subcomponent, the common part and the scan client; under the server lock.
  HRESULT AttachComponent();
  void CountCall(DWORD id);
  // E_INVALIDARG for a category the A&E component does not know.
  HRESULT FindCategory(DWORD id, IKeldaEventCategory** category);
  // The caller as the trace names it beside an acknowledger.
  static std::wstring DescribeCaller();

  CComPtr<IKeldaAEComponent> m_aeComponent;
  CComPtr<IKeldaScanner> m_scanner;
  bool m_scanClient = false;
  CRITICAL_SECTION m_serverLock;
  FILETIME m_lastUpdateTime{};
  CRITICAL_SECTION m_lastUpdateLock;
};
