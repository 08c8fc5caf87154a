/*
 * Relays a client's DA 1.0 data object calls on a group to the subscription, which does the actual
 * work. Each method packs its arguments into a lambda and gives it to Forward with a trace name
 * and a counter; Forward makes the checks and runs the lambda. The object has no state of its own:
 * it reads the group's private members as a friend class.
 */
#include "runtime/da/OPCGroupAsIDataObject.h"

#include "runtime/core/process/CallTrace.h"
#include "runtime/core/util/ReadLock.h"

namespace {

// Passed as plain DWORDs to COPCGroup::Count, so a method given another's value still compiles and
// merely counts the wrong call.
enum EDataObjectCounter : DWORD {
  kCountDAdvise = 109,
  kCountDUnadvise = 110,
  kCountEnumDAdvise = 111,
  kCountGetData = 112,
  kCountQueryGetData = 113,
  kCountGetDataHere = 114,
  kCountGetCanonicalFormatEtc = 115,
  kCountSetData = 116,
  kCountEnumFormatEtc = 117,
};

}  // namespace

// Counting comes before the removed test, so refused calls are counted too. Unlike
// COPCGroup::Forward, this one keeps the state lock during the call, so the subscription's data
// object must not wait for a thread that needs that lock.
template <class Call>
HRESULT COPCGroupAsIDataObject::Forward(LPCWSTR traceName, DWORD counter, Call&& call) {
  COPCGroup* group = m_pOwner;
  return TracedCall(group->m_component, traceName, [&]() -> HRESULT {
    group->Count(counter);
    CReadLock state(&group->m_stateLock);
    if (group->m_removed) return E_FAIL;
    // The query yields null when the group is detached or the subscription offers no IDataObject;
    // both give E_FAIL. Declared after the lock, the pointer is released before the lock is.
    CComQIPtr<IDataObject> data(group->m_subscription);
    return data ? call(data.p) : E_FAIL;
  });
}

STDMETHODIMP COPCGroupAsIDataObject::GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) {
  return Forward(L"IDataObject::GetData", kCountGetData,
                 [&](IDataObject* data) { return data->GetData(pformatetcIn, pmedium); });
}

STDMETHODIMP COPCGroupAsIDataObject::GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) {
  return Forward(L"IDataObject::GetDataHere", kCountGetDataHere,
                 [&](IDataObject* data) { return data->GetDataHere(pformatetc, pmedium); });
}

STDMETHODIMP COPCGroupAsIDataObject::QueryGetData(FORMATETC* pformatetc) {
  return Forward(L"IDataObject::QueryGetData", kCountQueryGetData,
                 [&](IDataObject* data) { return data->QueryGetData(pformatetc); });
}

STDMETHODIMP COPCGroupAsIDataObject::GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) {
  return Forward(L"IDataObject::GetCanonicalFormatEtc", kCountGetCanonicalFormatEtc,
                 [&](IDataObject* data) { return data->GetCanonicalFormatEtc(pformatectIn, pformatetcOut); });
}

// When Forward refuses, pmedium is untouched even with fRelease TRUE, so the caller still owns the
// medium.
STDMETHODIMP COPCGroupAsIDataObject::SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) {
  return Forward(L"IDataObject::SetData", kCountSetData,
                 [&](IDataObject* data) { return data->SetData(pformatetc, pmedium, fRelease); });
}

STDMETHODIMP COPCGroupAsIDataObject::EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) {
  return Forward(L"IDataObject::EnumFormatEtc", kCountEnumFormatEtc,
                 [&](IDataObject* data) { return data->EnumFormatEtc(dwDirection, ppenumFormatEtc); });
}

STDMETHODIMP COPCGroupAsIDataObject::DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink,
                                             DWORD* pdwConnection) {
  return Forward(L"IDataObject::DAdvise", kCountDAdvise,
                 [&](IDataObject* data) { return data->DAdvise(pformatetc, advf, pAdvSink, pdwConnection); });
}

// The connection number goes back to the object that issued it in DAdvise; no table is kept here.
STDMETHODIMP COPCGroupAsIDataObject::DUnadvise(DWORD dwConnection) {
  return Forward(L"IDataObject::DUnadvise", kCountDUnadvise,
                 [&](IDataObject* data) { return data->DUnadvise(dwConnection); });
}

STDMETHODIMP COPCGroupAsIDataObject::EnumDAdvise(IEnumSTATDATA** ppenumAdvise) {
  return Forward(L"IDataObject::EnumDAdvise", kCountEnumDAdvise,
                 [&](IDataObject* data) { return data->EnumDAdvise(ppenumAdvise); });
}
