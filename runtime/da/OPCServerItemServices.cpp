// The server object's services that need no group of the client's own: browsing with a browse
// position, item properties, the configuration's persistence and reads and writes by item ID.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/com/objbase.h"
#include "platform/kernel/text.h"
#include "runtime/addressspace/OPCAddressSpace.h"
#include "runtime/addressspace/OPCEnumItemID.h"
#include "runtime/core/process/CallTrace.h"
#include "runtime/core/process/CallerAccess.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/da/ClientArray.h"
#include "runtime/da/OPCServer.h"

namespace {

// The numbers these methods hand to CountCall. They run without a gap from 57 to 74, grouped by
// interface, and are all that tells one counted method from another there, so a number must stay
// with its method when methods are added or moved.
enum EServicesCounter : DWORD {
  kCountQueryOrganization = 57,
  kCountChangeBrowsePosition = 58,
  kCountBrowseOPCItemIDs = 59,
  kCountGetItemID = 60,
  kCountBrowseAccessPaths = 61,
  kCountGetClassID = 62,
  kCountIsDirty = 63,
  kCountLoad = 64,
  kCountSave = 65,
  kCountSaveCompleted = 66,
  kCountGetCurFile = 67,
  kCountQueryAvailableProperties = 68,
  kCountGetItemProperties = 69,
  kCountLookupItemIDs = 70,
  kCountGetProperties = 71,
  kCountBrowse = 72,
  kCountRead = 73,
  kCountWriteVQT = 74,
};

// The bit in a branch position's flags that stops a client from moving there. BrowseDown and
// BrowseTo both test it before they change the position.
constexpr DWORD kBranchNotEntered = 0x1;

// Item IDs, names and filters longer than an item ID may be are refused before any matching.
bool IsTooLong(LPCWSTR text) {
  // Null counts as short enough, so a caller that cannot use a null must test for it itself. A
  // text whose measured length is exactly kMaxItemIDLength still passes; the first one refused is
  // one longer.
  return text != nullptr && IKeldaAddressSpace::MeasureItemID(text).size() > IKeldaAddressSpace::kMaxItemIDLength;
}

// A path that exists but is no regular file (after symbolic links): a device, FIFO or directory
// would block or mislead the loader, so it is never opened.
bool IsExistingNonRegularFile(LPCOLESTR path) {
  struct stat status {};
  // A path that stat cannot examine, such as one that does not exist, is not refused here. It goes
  // on to the configuration's Load, which gives the answer for it.
  if (::stat(platform::text::ToUtf8(path).c_str(), &status) != 0) return false;
  return !S_ISREG(status.st_mode);
}

}  // namespace

// IOPCBrowseServerAddressSpace

STDMETHODIMP COPCInternalServer::QueryOrganization(OPCNAMESPACETYPE* pNameSpaceType) {
  // The pattern of the public methods here: TracedCall gets the component, the interface method's
  // name and a lambda that does the work. The call is counted inside that lambda or in the body it
  // calls, before any argument is checked, so refused calls are counted too.
  return TracedCall(m_client.Component(), L"IOPCBrowseServerAddressSpace::QueryOrganization",
                    [&] { return _QueryOrganization(pNameSpaceType); });
}

STDMETHODIMP COPCInternalServer::ChangeBrowsePosition(OPCBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) {
  return TracedCall(m_client.Component(), L"IOPCBrowseServerAddressSpace::ChangeBrowsePosition",
                    [&] { return _ChangeBrowsePosition(dwBrowseDirection, szString); });
}

STDMETHODIMP COPCInternalServer::BrowseOPCItemIDs(OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria,
                                                  VARTYPE vtDataTypeFilter, DWORD dwAccessRightsFilter,
                                                  LPENUMSTRING* ppIEnumString) {
  return TracedCall(m_client.Component(), L"IOPCBrowseServerAddressSpace::BrowseOPCItemIDs", [&] {
    return _BrowseOPCItemIDs(dwBrowseFilterType, szFilterCriteria, vtDataTypeFilter, dwAccessRightsFilter,
                             ppIEnumString);
  });
}

STDMETHODIMP COPCInternalServer::GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID) {
  return TracedCall(m_client.Component(), L"IOPCBrowseServerAddressSpace::GetItemID", [&] {
    // Counted here because GetItemIDAtPosition, unlike the bodies whose names start with an
    // underscore, does not count itself.
    m_client.Component()->CountCall(kCountGetItemID);
    return GetItemIDAtPosition(szItemDataID, szItemID);
  });
}

STDMETHODIMP COPCInternalServer::BrowseAccessPaths(LPCWSTR, LPENUMSTRING* ppIEnumString) {
  return TracedCall(m_client.Component(), L"IOPCBrowseServerAddressSpace::BrowseAccessPaths", [&] {
    m_client.Component()->CountCall(kCountBrowseAccessPaths);
    // The output is cleared even though the method is not implemented, so that a client that
    // ignores the result does not use a stray pointer.
    if (ppIEnumString != nullptr) *ppIEnumString = nullptr;
    CReadLock server(&m_serverLock);
    CWriteLock browse(&m_browseLock);
    return E_NOTIMPL;
  });
}

HRESULT COPCInternalServer::_QueryOrganization(OPCNAMESPACETYPE* organization) {
  m_client.Component()->CountCall(kCountQueryOrganization);
  // Server lock first, then browse lock, as in every method here that takes both. Taking them the
  // other way round in one place could deadlock with the rest.
  CReadLock server(&m_serverLock);
  CWriteLock browse(&m_browseLock);
  if (organization == nullptr) return E_INVALIDARG;
  if (!m_addressSpace) return E_FAIL;
  return m_addressSpace->QueryOrganization(organization);
}

// Moves the client's browse position. It requires a position to move from and an address space
// that has branches: without a position, or in a flat address space, each direction fails with
// E_FAIL before the name is looked at. A refused move leaves the position as it was.
HRESULT COPCInternalServer::_ChangeBrowsePosition(OPCBROWSEDIRECTION direction, LPCWSTR name) {
  m_client.Component()->CountCall(kCountChangeBrowsePosition);
  CReadLock server(&m_serverLock);
  CWriteLock browse(&m_browseLock);
  OPCNAMESPACETYPE organization = OPC_NS_FLAT;
  // The position is empty when ResetBrowsePosition got no address space or no root from it. The
  // steps below use back() on the vector, so this test must come before them.
  if (!m_browseAddressSpace || m_browsePosition.empty()) return E_FAIL;
  if (FAILED(m_browseAddressSpace->QueryOrganization(&organization)) || organization == OPC_NS_FLAT) return E_FAIL;
  if (IsTooLong(name)) return E_INVALIDARG;
  switch (direction) {
    case OPC_BROWSE_UP:
      return BrowseUp();
    case OPC_BROWSE_DOWN:
      return BrowseDown(name);
    case OPC_BROWSE_TO:
      if (name == nullptr) return E_INVALIDARG;
      // An empty path means the root and needs no resolving. A null path is refused just above, so
      // the two are not the same request.
      if (*name == L'\0') {
        BrowseToRoot();
        return S_OK;
      }
      return BrowseTo(name);
    default:
      return E_INVALIDARG;
  }
}

// The position is freed at once: enumerators keep positions of their own, and a client moving up
// and down for months must not pile them up.
HRESULT COPCInternalServer::BrowseUp() {
  // The first entry is the root and is never popped here. With root, A and B a client can move up
  // twice; the third call finds one entry left and fails.
  if (m_browsePosition.size() < 2) return E_FAIL;
  m_browseAddressSpace->FreeBranchPos(m_browsePosition.back());
  m_browsePosition.pop_back();
  return S_OK;
}

HRESULT COPCInternalServer::BrowseDown(LPCWSTR name) {
  // A null name has nothing to enter.
  if (name == nullptr) return E_INVALIDARG;
  COPCBranchPos* child = nullptr;
  // A call that succeeds without giving a position is treated like a failure, so a null is never
  // pushed. The vector's entries are later handed back to the address space without another test.
  if (FAILED(m_browseAddressSpace->GetChildBranchPos(m_browsePosition.back(), name, &child)) || child == nullptr)
    return E_INVALIDARG;
  DWORD flags = 0;
  if (FAILED(m_browseAddressSpace->GetBranchPosFlags(child, &flags)) || (flags & kBranchNotEntered) != 0) {
    // The child is not in the vector yet, so nothing else would free it. Once it is pushed below,
    // the vector owns it, and BrowseUp or ResetBrowsePosition frees it.
    m_browseAddressSpace->FreeBranchPos(child);
    return E_INVALIDARG;
  }
  m_browsePosition.push_back(child);
  return S_OK;
}

// Each pass frees and removes one entry, since BrowseUp cannot fail with two or more entries. The
// loop ends with the root alone, or at once if there is no position.
void COPCInternalServer::BrowseToRoot() {
  while (m_browsePosition.size() >= 2) BrowseUp();
}

// Replaces the whole position by the one a path leads to. The path is resolved and its target
// checked before the old position is given up, so a bad path leaves the client where it was. The
// array and the positions in it belong to this method until they are freed or moved into
// m_browsePosition.
HRESULT COPCInternalServer::BrowseTo(LPCWSTR path) {
  DWORD count = 0;
  COPCBranchPos** positions = nullptr;
  // A path that resolves to no positions is refused as well, because the target is read as
  // positions[count - 1] below and a count of 0 would wrap round.
  if (FAILED(m_browseAddressSpace->ResolveBranchPath(path, &count, &positions)) || count == 0) {
    CoTaskMemFree(positions);
    return E_INVALIDARG;
  }
  DWORD flags = 0;
  if (FAILED(m_browseAddressSpace->GetBranchPosFlags(positions[count - 1], &flags)) ||
      (flags & kBranchNotEntered) != 0) {
    // Two things to release: each position goes back to the address space, then the array that
    // held them goes back to the COM allocator.
    for (DWORD i = 0; i < count; ++i) m_browseAddressSpace->FreeBranchPos(positions[i]);
    CoTaskMemFree(positions);
    return E_INVALIDARG;
  }
  BrowseToRoot();
  // The resolved chain starts with a root of its own, but the vector keeps the one it already has,
  // so the new one is freed. For a chain of root, A and B the count is 3: entry 0 is freed, and A
  // and B are pushed behind the old root.
  m_browseAddressSpace->FreeBranchPos(positions[0]);
  for (DWORD i = 1; i < count; ++i) m_browsePosition.push_back(positions[i]);
  // Only the array is freed here. The positions themselves now belong to m_browsePosition.
  CoTaskMemFree(positions);
  return S_OK;
}

void COPCInternalServer::ResetBrowsePosition(IKeldaAddressSpace* addressSpace) {
  CWriteLock browse(&m_browseLock);
  // The old positions go back to the address space that made them, so this must happen before
  // m_browseAddressSpace is replaced. Freed afterwards, they would be handed to the wrong object.
  if (m_browseAddressSpace)
    for (COPCBranchPos* position : m_browsePosition) m_browseAddressSpace->FreeBranchPos(position);
  m_browsePosition.clear();
  m_browseAddressSpace = addressSpace;
  COPCBranchPos* root = nullptr;
  // Without an address space or a root the vector stays empty. The browse methods take that as
  // having no position and answer E_FAIL until the next reset.
  if (addressSpace != nullptr && SUCCEEDED(addressSpace->GetRootPos(&root)) && root != nullptr)
    m_browsePosition.push_back(root);
}

// Builds an enumerator that starts at the current browse position and gives the client its
// IEnumString. The answer is S_FALSE when there is nothing to list, but the client still gets an
// enumerator then, an empty one. On failure the output stays null.
HRESULT COPCInternalServer::_BrowseOPCItemIDs(OPCBROWSETYPE filterType, LPCWSTR filter, VARTYPE dataTypeFilter,
                                              DWORD accessRightsFilter, LPENUMSTRING* enumerator) {
  m_client.Component()->CountCall(kCountBrowseOPCItemIDs);
  if (enumerator == nullptr) return E_INVALIDARG;
  *enumerator = nullptr;
  CReadLock server(&m_serverLock);
  CWriteLock browse(&m_browseLock);
  if (!m_browseAddressSpace || m_browsePosition.empty()) return E_FAIL;
  // The enumerator is set up through its own interface, and only afterwards asked for the one the
  // client uses. Each step runs only if the ones before it succeeded, so hr keeps the first error.
  CComPtr<IKeldaEnumItemID> setup;
  HRESULT hr = CreateComObject<COPCEnumItemID>(&setup);
  if (SUCCEEDED(hr)) hr = setup->SetComponent(m_client.Component());
  if (SUCCEEDED(hr)) hr = setup->SetAddressSpace(m_browseAddressSpace);
  // The enumerator starts from the branch the client stands on now. The browse lock is held, so
  // another call cannot move or free that position while it is being handed over.
  if (SUCCEEDED(hr)) hr = setup->SetStartPosition(m_browsePosition.back());
  if (SUCCEEDED(hr)) hr = setup->SetBrowseFilterType(filterType);
  if (SUCCEEDED(hr)) hr = setup->SetFilterCriteria(filter);
  if (SUCCEEDED(hr)) hr = setup->SetDataTypeFilter(dataTypeFilter);
  if (SUCCEEDED(hr)) hr = setup->SetAccessRightsFilter(accessRightsFilter);
  CComQIPtr<IEnumString> names(setup);
  if (SUCCEEDED(hr) && !names) hr = E_NOINTERFACE;
  if (FAILED(hr)) return hr;
  // One name tells whether there is anything; the client starts from the first all the same.
  LPOLESTR first = nullptr;
  ULONG fetched = 0;
  hr = names->Next(1, &first, &fetched);
  if (FAILED(hr)) return hr;
  // The name was fetched only to learn whether there is one. It was allocated for the caller of
  // Next, so it must be freed here; when nothing was fetched the pointer is null, which
  // CoTaskMemFree accepts.
  CoTaskMemFree(first);
  // Without the reset the client's first Next would start at the second name.
  names->Reset();
  *enumerator = names.Detach();
  return fetched == 0 ? S_FALSE : S_OK;
}

// Turns a name seen at the current position into an item ID. In a hierarchy it tries, in this
// order: no name for the branch itself, a leaf below it, a branch below it, and last a complete
// item ID. The order matters: when a leaf and a branch share a name, the leaf's ID is the answer.
HRESULT COPCInternalServer::GetItemIDAtPosition(LPCWSTR name, LPWSTR* itemID) {
  CReadLock server(&m_serverLock);
  CWriteLock browse(&m_browseLock);
  if (itemID == nullptr) return E_INVALIDARG;
  *itemID = nullptr;
  if (IsTooLong(name)) return E_INVALIDARG;
  if (!m_browseAddressSpace || m_browsePosition.empty()) return E_FAIL;
  OPCNAMESPACETYPE organization = OPC_NS_HIERARCHIAL;
  HRESULT hr = m_browseAddressSpace->QueryOrganization(&organization);
  if (FAILED(hr)) return hr;
  // A flat address space has no branches to put in front of a name, so the name is handed back as
  // the item ID without a check that such an item exists.
  if (organization == OPC_NS_FLAT) return name != nullptr ? CopyToTaskMemString(name, itemID, FALSE) : E_INVALIDARG;
  // The item ID is built from the root down, so the address space needs both ends of the position:
  // the first entry and the current one. The test for an empty vector above makes both calls
  // valid.
  COPCBranchPos* root = m_browsePosition.front();
  COPCBranchPos* current = m_browsePosition.back();
  if (name == nullptr || *name == L'\0') return m_browseAddressSpace->GetBranchPosItemID(root, current, itemID);
  COPCLeafPos* leaf = nullptr;
  if (SUCCEEDED(m_browseAddressSpace->GetChildLeafPos(current, name, &leaf)) && leaf != nullptr) {
    hr = m_browseAddressSpace->GetLeafPosItemID(root, leaf, itemID);
    // The leaf position was made for this lookup only and is freed whether or not its item ID
    // could be built. The branch below is treated the same way.
    m_browseAddressSpace->FreeLeafPos(leaf);
    return hr;
  }
  COPCBranchPos* branch = nullptr;
  if (SUCCEEDED(m_browseAddressSpace->GetChildBranchPos(current, name, &branch)) && branch != nullptr) {
    hr = m_browseAddressSpace->GetBranchPosItemID(root, branch, itemID);
    m_browseAddressSpace->FreeBranchPos(branch);
    return hr;
  }
  LPWSTR canonical = nullptr;
  DWORD propertyId = 0;
  // The name may already be a full item ID, which a client can pass from any position. The call
  // only tests that it resolves: the canonical form is freed unused and the client gets its own
  // spelling back.
  hr = m_browseAddressSpace->ResolveItemID(name, &canonical, &propertyId);
  CoTaskMemFree(canonical);
  if (SUCCEEDED(hr)) return CopyToTaskMemString(name, itemID, FALSE);
  return E_INVALIDARG;
}

// IPersistFile

HRESULT COPCInternalServer::GetPersistence(IPersistFile** persistence) {
  *persistence = nullptr;
  if (!m_configuration) return E_NOINTERFACE;
  return m_configuration->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persistence));
}

template <class Call>
HRESULT COPCInternalServer::CallPersistence(LPCWSTR traceName, DWORD counter, Call&& call) {
  // The lambda runs call while the server lock is held, so a load or save keeps that lock until it
  // is done. The result of call is passed on as it is, which keeps success codes such as the
  // S_FALSE of IsDirty. Without a configuration the answer is E_NOINTERFACE.
  return TracedCall(m_client.Component(), traceName, [&]() -> HRESULT {
    m_client.Component()->CountCall(counter);
    CReadLock server(&m_serverLock);
    CComPtr<IPersistFile> persistence;
    const HRESULT hr = GetPersistence(&persistence);
    return FAILED(hr) ? hr : call(persistence.p);
  });
}

STDMETHODIMP COPCInternalServer::GetClassID(CLSID* pClassID) {
  // Set before the call, so the client reads a defined class ID even when there is no
  // configuration to ask. GetCurFile clears its output for the same reason.
  if (pClassID != nullptr) *pClassID = CLSID_NULL;
  return CallPersistence(L"IPersist::GetClassID", kCountGetClassID,
                         [&](IPersistFile* persistence) { return persistence->GetClassID(pClassID); });
}

STDMETHODIMP COPCInternalServer::IsDirty() {
  return CallPersistence(L"IPersistFile::IsDirty", kCountIsDirty,
                         [&](IPersistFile* persistence) { return persistence->IsDirty(); });
}

STDMETHODIMP COPCInternalServer::Load(LPCOLESTR pszFileName, DWORD dwMode) {
  return CallPersistence(L"IPersistFile::Load", kCountLoad, [&](IPersistFile* persistence) {
    // Rights first: a client that may not load cannot tell from the answer whether a path exists or
    // what it is. (GetCurFile still names the loaded file to every client.)
    if (FAILED(CheckAdministrativeCaller())) return E_ACCESSDENIED;
    // A null name skips both tests and is passed on, since it can be neither measured nor
    // examined. The length is tested first, so the file system is never asked about an overlong
    // path.
    if (pszFileName != nullptr && (IsTooLong(pszFileName) || IsExistingNonRegularFile(pszFileName)))
      return E_INVALIDARG;
    return persistence->Load(pszFileName, dwMode);
  });
}

STDMETHODIMP COPCInternalServer::Save(LPCOLESTR pszFileName, BOOL fRemember) {
  return CallPersistence(L"IPersistFile::Save", kCountSave,
                         [&](IPersistFile* persistence) { return persistence->Save(pszFileName, fRemember); });
}

STDMETHODIMP COPCInternalServer::SaveCompleted(LPCOLESTR pszFileName) {
  return CallPersistence(L"IPersistFile::SaveCompleted", kCountSaveCompleted,
                         [&](IPersistFile* persistence) { return persistence->SaveCompleted(pszFileName); });
}

STDMETHODIMP COPCInternalServer::GetCurFile(LPOLESTR* ppszFileName) {
  if (ppszFileName != nullptr) *ppszFileName = nullptr;
  return CallPersistence(L"IPersistFile::GetCurFile", kCountGetCurFile,
                         [&](IPersistFile* persistence) { return persistence->GetCurFile(ppszFileName); });
}

// IOPCItemProperties

STDMETHODIMP COPCInternalServer::QueryAvailableProperties(LPWSTR szItemID, DWORD* pdwCount, DWORD** ppPropertyIDs,
                                                          LPWSTR** ppDescriptions, VARTYPE** ppvtDataTypes) {
  return TracedCall(m_client.Component(), L"IOPCItemProperties::QueryAvailableProperties", [&]() -> HRESULT {
    m_client.Component()->CountCall(kCountQueryAvailableProperties);
    CReadLock server(&m_serverLock);
    // An overlong item ID is answered like any other malformed one. This comes before the address
    // space is looked for, so the client gets the same error whether or not one is there.
    if (IsTooLong(szItemID)) return OPC_E_INVALIDITEMID;
    if (!m_addressSpace) return E_FAIL;
    return m_addressSpace->QueryAvailableProperties(szItemID, pdwCount, ppPropertyIDs, ppDescriptions,
                                                    ppvtDataTypes);
  });
}

STDMETHODIMP COPCInternalServer::GetItemProperties(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                                   VARIANT** ppvData, HRESULT** ppErrors) {
  return TracedCall(m_client.Component(), L"IOPCItemProperties::GetItemProperties",
                    [&] { return _GetItemProperties(szItemID, dwCount, pdwPropertyIDs, ppvData, ppErrors); });
}

STDMETHODIMP COPCInternalServer::LookupItemIDs(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                               LPWSTR** ppszNewItemIDs, HRESULT** ppErrors) {
  return TracedCall(m_client.Component(), L"IOPCItemProperties::LookupItemIDs", [&]() -> HRESULT {
    m_client.Component()->CountCall(kCountLookupItemIDs);
    CReadLock server(&m_serverLock);
    if (IsTooLong(szItemID)) return OPC_E_INVALIDITEMID;
    if (!m_addressSpace) return E_FAIL;
    return m_addressSpace->LookupItemIDs(szItemID, dwCount, pdwPropertyIDs, ppszNewItemIDs, ppErrors);
  });
}

// Each property is added to a hidden group as an item of its own and read from the devices; the
// group lives for this call only.
HRESULT COPCInternalServer::_GetItemProperties(LPWSTR itemID, DWORD count, DWORD* propertyIds, VARIANT** values,
                                               HRESULT** errors) {
  m_client.Component()->CountCall(kCountGetItemProperties);
  CReadLock server(&m_serverLock);
  if (values != nullptr) *values = nullptr;
  if (errors != nullptr) *errors = nullptr;
  // The outputs that were given are already null by now, so each refusal below leaves the client
  // without stray pointers. A count of 0 must not get further: ReadThroughPropertyGroup reads the
  // first error without a test.
  if (count == 0 || itemID == nullptr || propertyIds == nullptr || values == nullptr || errors == nullptr)
    return E_INVALIDARG;
  if (*itemID == L'\0' || IsTooLong(itemID)) return OPC_E_INVALIDITEMID;
  CClientArray<VARIANT> valueArray(count);
  CClientArray<HRESULT> errorArray(count);
  if (!valueArray || !errorArray) return TrackOutOfMemory(E_OUTOFMEMORY);
  std::vector<OPCITEMSTATE> states(count);
  // Each state must hold a valid empty VARIANT from the start. A property that is never read keeps
  // this one, and ClearItemStateArray goes over all of them at the end, after a failure too.
  for (OPCITEMSTATE& state : states) InitItemState(&state);
  // S_FALSE, which means that no property was added, is a success here: the client still gets both
  // arrays, with an error for each property. Only a failure of the whole item or of the read
  // leaves both outputs null.
  HRESULT hr = ReadThroughPropertyGroup(itemID, count, propertyIds, errorArray.Get(), states.data(), nullptr);
  if (SUCCEEDED(hr)) {
    bool anyFailed = false;
    for (DWORD i = 0; i < count; ++i) {
      HRESULT& error = errorArray[i];
      // Uncertain and good values are answered; a bad one leaves the value empty.
      if (SUCCEEDED(error) && (states[i].wQuality & 0xC0) != 0) {
        // The quality test looks at the two top bits of the low byte: 0xC0 is good, 0x40 uncertain
        // and 0x00 bad. A quality of 0x18 gives 0 and is not copied; its error stays a success and
        // its value empty. The copy belongs to the client, so the state can still be cleared
        // below.
        error = VariantCopy(&valueArray[i], &states[i].vDataValue);
        if (SUCCEEDED(error)) error = S_OK;
      }
      anyFailed = anyFailed || FAILED(error);
    }
    *values = valueArray.Detach();
    *errors = errorArray.Detach();
    hr = anyFailed ? S_FALSE : S_OK;
  }
  ClearItemStateArray(count, states.data());
  return hr;
}

// The count must be at least 1, and errors, states and accepted (when given) must have that many
// entries, with the states initialised. What is read into the states belongs to the caller, who
// must clear them after a failure as well.
HRESULT COPCInternalServer::ReadThroughPropertyGroup(LPCWSTR itemID, DWORD count, const DWORD* propertyIds,
                                                     HRESULT* errors, OPCITEMSTATE* states,
                                                     std::vector<bool>* accepted) {
  OPCHANDLE groupHandle = 0;
  DWORD revised = 0;
  CComPtr<IKeldaDAGroup> group;
  // Made through _AddGroup, so the client's AddGroup counter does not move. The group is neither
  // active nor a client's group, and each call uses up one number of the name counter.
  HRESULT hr = _AddGroup(GenerateGroupName(true).c_str(), FALSE, FALSE, 0, 0, nullptr, nullptr, GetCurrentLocale(),
                         &groupHandle, &revised, IID_IKeldaDAGroup, reinterpret_cast<LPUNKNOWN*>(&group));
  if (FAILED(hr)) return hr;
  // The steps run in a lambda so that each early return still reaches the release and removal of
  // the group below.
  hr = [&]() -> HRESULT {
    OPCITEMRESULT* results = nullptr;
    HRESULT* addErrors = nullptr;
    HRESULT call = group->AddPropertyItems(itemID, count, propertyIds, &results, &addErrors);
    if (FAILED(call)) return call;
    std::vector<OPCHANDLE> handles;
    std::vector<DWORD> added;
    for (DWORD i = 0; i < count; ++i) {
      errors[i] = addErrors[i];
      if (SUCCEEDED(addErrors[i])) {
        // Two lists tie the reduced read back to the caller's order. With 3 properties of which
        // the middle one is refused, handles has 2 entries and added is 0, 2, so the second value
        // read belongs to property 2.
        handles.push_back(results[i].hServer);
        added.push_back(i);
        if (accepted != nullptr) (*accepted)[i] = true;
      }
    }
    // Kept aside because addErrors is freed before the test that needs it.
    const HRESULT firstError = addErrors[0];
    FreeItemResultRecords(count, results);
    CoTaskMemFree(addErrors);
    if (handles.empty())
      return firstError == OPC_E_INVALIDITEMID || firstError == OPC_E_UNKNOWNITEMID ? firstError : S_FALSE;
    const auto read = static_cast<DWORD>(handles.size());
    OPCITEMSTATE* readStates = nullptr;
    HRESULT* readErrors = nullptr;
    call = group->Read(OPC_DS_DEVICE, read, handles.data(), &readStates, &readErrors);
    if (SUCCEEDED(call)) {
      for (DWORD j = 0; j < read; ++j) {
        errors[added[j]] = readErrors[j];
        // A plain copy of the record, so the VARIANT's contents move to the caller's state. That
        // is why only the array is freed below: clearing its VARIANTs too would free strings and
        // arrays the caller now owns.
        states[added[j]] = readStates[j];
      }
      CoTaskMemFree(readStates);
      CoTaskMemFree(readErrors);
    }
    HRESULT* removeErrors = nullptr;
    // The items are removed even when the read failed. Their removal does not change the answer,
    // which stays that of the read.
    if (SUCCEEDED(group->RemoveItems(read, handles.data(), &removeErrors))) CoTaskMemFree(removeErrors);
    return call;
  }();
  // This call's own reference goes first. The removal is not forced, and the group should not
  // count as still in use because of this pointer.
  group.Release();
  _RemoveGroup(groupHandle, FALSE);
  return hr;
}

// IOPCBrowse

STDMETHODIMP COPCInternalServer::GetProperties(DWORD dwItemCount, LPWSTR* pszItemIDs, BOOL bReturnPropertyValues,
                                               DWORD dwPropertyCount, DWORD* pdwPropertyIDs,
                                               OPCITEMPROPERTIES** ppItemProperties) {
  return TracedCall(m_client.Component(), L"IOPCBrowse::GetProperties", [&] {
    return _GetProperties(dwItemCount, pszItemIDs, bReturnPropertyValues, dwPropertyCount, pdwPropertyIDs,
                          ppItemProperties);
  });
}

STDMETHODIMP COPCInternalServer::Browse(LPWSTR szItemID, LPWSTR* pszContinuationPoint, DWORD dwMaxElementsReturned,
                                        OPCBROWSEFILTER dwBrowseFilter, LPWSTR szElementNameFilter,
                                        LPWSTR szVendorFilter, BOOL bReturnAllProperties, BOOL bReturnPropertyValues,
                                        DWORD dwPropertyCount, DWORD* pdwPropertyIDs, BOOL* pbMoreElements,
                                        DWORD* pdwCount, OPCBROWSEELEMENT** ppBrowseElements) {
  return TracedCall(m_client.Component(), L"IOPCBrowse::Browse", [&] {
    return _Browse(szItemID, pszContinuationPoint, dwMaxElementsReturned, dwBrowseFilter, szElementNameFilter,
                   szVendorFilter, bReturnAllProperties, bReturnPropertyValues, dwPropertyCount, pdwPropertyIDs,
                   pbMoreElements, pdwCount, ppBrowseElements);
  });
}

HRESULT COPCInternalServer::_GetProperties(DWORD itemCount, LPWSTR* itemIDs, BOOL returnValues, DWORD propertyCount,
                                           DWORD* propertyIds, OPCITEMPROPERTIES** itemProperties) {
  m_client.Component()->CountCall(kCountGetProperties);
  CReadLock server(&m_serverLock);
  if (itemProperties != nullptr) *itemProperties = nullptr;
  if (itemIDs != nullptr)
    for (DWORD i = 0; i < itemCount; ++i)
      if (IsTooLong(itemIDs[i])) return E_INVALIDARG;
  if (!m_addressSpace) return E_FAIL;
  // The address space is asked for the properties without values, whatever the client wanted. The
  // values come from the devices instead, through ReadPropertyValues, and only for items that did
  // not fail.
  const HRESULT hr =
      m_addressSpace->GetProperties(itemCount, itemIDs, FALSE, propertyCount, propertyIds, itemProperties);
  if (FAILED(hr) || !returnValues) return hr;
  for (DWORD i = 0; i < itemCount; ++i)
    if (SUCCEEDED((*itemProperties)[i].hrErrorID)) ReadPropertyValues(itemIDs[i], &(*itemProperties)[i], false);
  return hr;
}

HRESULT COPCInternalServer::_Browse(LPWSTR itemID, LPWSTR* continuationPoint, DWORD maxElements,
                                    OPCBROWSEFILTER filter, LPWSTR elementNameFilter, LPWSTR vendorFilter,
                                    BOOL returnAllProperties, BOOL returnValues, DWORD propertyCount,
                                    DWORD* propertyIds, BOOL* moreElements, DWORD* count,
                                    OPCBROWSEELEMENT** elements) {
  m_client.Component()->CountCall(kCountBrowse);
  CReadLock server(&m_serverLock);
  if (moreElements != nullptr) *moreElements = FALSE;
  if (count != nullptr) *count = 0;
  if (elements != nullptr) *elements = nullptr;
  if (IsTooLong(itemID) || IsTooLong(elementNameFilter) || IsTooLong(vendorFilter) ||
      (continuationPoint != nullptr && IsTooLong(*continuationPoint)))
    return E_INVALIDARG;
  if (!m_addressSpace) return E_FAIL;
  // As in _GetProperties, the values are left out here and read afterwards. The address space
  // settles which elements are returned and the continuation point, so reading values cannot
  // change either.
  const HRESULT hr = m_addressSpace->Browse(itemID, continuationPoint, maxElements, filter, elementNameFilter,
                                            vendorFilter, returnAllProperties, FALSE, propertyCount, propertyIds,
                                            moreElements, count, elements);
  if (FAILED(hr) || !returnValues) return hr;
  for (DWORD i = 0; i < *count; ++i) {
    OPCBROWSEELEMENT& element = (*elements)[i];
    // Pure branches are skipped: only an element that is an item has property values to read. The
    // item ID comes from the element itself, not from the client's arguments.
    if ((element.dwFlagValue & OPC_BROWSE_ISITEM) != 0 && SUCCEEDED(element.ItemProperties.hrErrorID))
      ReadPropertyValues(element.szItemID, &element.ItemProperties, true);
  }
  return hr;
}

// Works on a record the address space has already filled. Only properties without an error are
// read, and the results go back to their old places; the others keep the error they have.
void COPCInternalServer::ReadPropertyValues(LPCWSTR itemID, OPCITEMPROPERTIES* item, bool browse) {
  std::vector<DWORD> propertyIds;
  std::vector<DWORD> positions;
  for (DWORD j = 0; j < item->dwNumProperties; ++j) {
    if (FAILED(item->pItemProperties[j].hrErrorID)) continue;
    propertyIds.push_back(item->pItemProperties[j].dwPropertyID);
    // Remembers where each property came from. If property 1 of 0 to 2 already failed, positions
    // is 0, 2 and the second value read goes to property 2.
    positions.push_back(j);
  }
  // With nothing to read no group is made, and ReadThroughPropertyGroup is never called with a
  // count of 0.
  if (positions.empty()) return;
  const auto read = static_cast<DWORD>(positions.size());
  std::vector<HRESULT> errors(read, S_OK);
  std::vector<OPCITEMSTATE> states(read);
  for (OPCITEMSTATE& state : states) InitItemState(&state);
  std::vector<bool> accepted(read, false);
  const HRESULT hr = ReadThroughPropertyGroup(itemID, read, propertyIds.data(), errors.data(), states.data(), &accepted);
  if (FAILED(hr)) {
    // The item as a whole failed: it answers no properties.
    COPCAddressSpace::FreeItemProperties(item);
    // Set after the free, which works on the same record, so that the client finds the reason
    // there.
    item->hrErrorID = hr;
  } else {
    for (DWORD k = 0; k < read; ++k) {
      OPCITEMPROPERTY& property = item->pItemProperties[positions[k]];
      if (!accepted[k]) {
        // For a property the group did not take, Browse passes on the group's error, while
        // GetProperties answers that the property ID is invalid, whatever the reason was.
        property.hrErrorID = browse ? errors[k] : OPC_E_INVALID_PID;
      } else if (FAILED(errors[k])) {
        // For a property that was added but could not be read, GetProperties keeps one error,
        // OPC_E_BADRIGHTS, so a client can tell a property it may not read from one that is not
        // there. Browse keeps them all.
        property.hrErrorID = browse || errors[k] == OPC_E_BADRIGHTS ? errors[k] : OPC_E_INVALID_PID;
      } else {
        // A copy, because the states are cleared at the end. Should the copy fail, its error
        // becomes the property's and is handled below like a failed read.
        property.hrErrorID = VariantCopy(&property.vValue, &states[k].vDataValue);
      }
      if (FAILED(property.hrErrorID)) {
        // As the address space marks an item with a property it cannot answer: left as it was, an
        // item whose property value failed would read as a whole success.
        item->hrErrorID = S_FALSE;
        if (browse) {
          // The record still goes to the client, who frees the texts it finds there. Both pointers
          // are therefore set to null, or the texts would be freed twice.
          CoTaskMemFree(property.szItemID);
          CoTaskMemFree(property.szDescription);
          property.szItemID = nullptr;
          property.szDescription = nullptr;
        }
      }
    }
  }
  ClearItemStateArray(read, states.data());
}

// IOPCItemIO

STDMETHODIMP COPCInternalServer::Read(DWORD dwCount, LPCWSTR* pszItemIDs, DWORD* pdwMaxAge, VARIANT** ppvValues,
                                      WORD** ppwQualities, FILETIME** ppftTimeStamps, HRESULT** ppErrors) {
  return TracedCall(m_client.Component(), L"IOPCItemIO::Read", [&] {
    return _Read(dwCount, pszItemIDs, pdwMaxAge, ppvValues, ppwQualities, ppftTimeStamps, ppErrors);
  });
}

STDMETHODIMP COPCInternalServer::WriteVQT(DWORD dwCount, LPCWSTR* pszItemIDs, OPCITEMVQT* pItemVQT,
                                          HRESULT** ppErrors) {
  return TracedCall(m_client.Component(), L"IOPCItemIO::WriteVQT",
                    [&] { return _WriteVQT(dwCount, pszItemIDs, pItemVQT, ppErrors); });
}

HRESULT COPCInternalServer::_Read(DWORD count, LPCWSTR* itemIDs, DWORD* maxAges, VARIANT** values, WORD** qualities,
                                  FILETIME** timeStamps, HRESULT** errors) {
  m_client.Component()->CountCall(kCountRead);
  // ReadMaxAge fills the client's output arrays directly. They match the client's item IDs because
  // the handles passed are as many and in the same order, including those of items that could not
  // be added.
  return CallThroughItemIOGroup(count, itemIDs, false, errors, [&](IOPCSyncIO2* io, OPCHANDLE* handles) {
    return io->ReadMaxAge(count, handles, maxAges, values, qualities, timeStamps, errors);
  });
}

HRESULT COPCInternalServer::_WriteVQT(DWORD count, LPCWSTR* itemIDs, OPCITEMVQT* values, HRESULT** errors) {
  m_client.Component()->CountCall(kCountWriteVQT);
  // The true marks a write, for which a type mismatch is passed on to the client instead of being
  // turned into an unknown item.
  return CallThroughItemIOGroup(count, itemIDs, true, errors, [&](IOPCSyncIO2* io, OPCHANDLE* handles) {
    return io->WriteVQT(count, handles, values, errors);
  });
}

// No lock of the server is held: the group's own calls take what they need, and a device
// read or write may take long.
template <class Call>
HRESULT COPCInternalServer::CallThroughItemIOGroup(DWORD count, LPCWSTR* itemIDs, bool write, HRESULT** errors,
                                                   Call&& call) {
  // The IDs are read before any call could check them; a count of 0 is refused by the group.
  if (count != 0 && itemIDs == nullptr) return E_INVALIDARG;
  OPCHANDLE groupHandle = 0;
  DWORD revised = 0;
  CComPtr<IOPCItemMgt> items;
  // Unlike the property group, this one is made through the public AddGroup, so each Read or
  // WriteVQT also counts as an AddGroup. It is inactive: the items serve this one call.
  HRESULT hr = AddGroup(L"", FALSE, 50, 0, nullptr, nullptr, GetCurrentLocale(), &groupHandle, &revised, IID_IOPCItemMgt,
                        reinterpret_cast<LPUNKNOWN*>(&items));
  if (FAILED(hr)) return hr;
  hr = [&]() -> HRESULT {
    std::vector<OPCITEMDEF> definitions(count);
    // The definitions point into these strings, so the vector gets its full size at once and must
    // not grow afterwards. Moving a short string would leave its definition with a dangling
    // pointer.
    std::vector<std::wstring> texts(count);
    for (DWORD i = 0; i < count; ++i) {
      InitItemDef(&definitions[i]);
      // Too long an ID is never handed on: it stays empty here and is refused below.
      if (itemIDs[i] != nullptr && !IsTooLong(itemIDs[i])) texts[i] = itemIDs[i];
      definitions[i].szAccessPath = const_cast<LPWSTR>(L"");
      definitions[i].szItemID = texts[i].data();
      definitions[i].hClient = i;
      definitions[i].bActive = FALSE;
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* addErrors = nullptr;
    HRESULT added = items->AddItems(count, definitions.data(), &results, &addErrors);
    if (FAILED(added)) return added;
    // One entry for each item asked for, in the same order. An item that was not added keeps 0
    // instead of being left out, so index i means the same item in the handles, the outputs and
    // the errors.
    std::vector<OPCHANDLE> handles(count, 0);
    for (DWORD i = 0; i < count; ++i)
      if (results != nullptr && SUCCEEDED(addErrors[i])) handles[i] = results[i].hServer;
    FreeItemResultRecords(count, results);
    CoTaskMemFree(addErrors);
    CComQIPtr<IOPCSyncIO2> io(items);
    if (!io) return E_NOINTERFACE;
    const HRESULT answer = call(io.p, handles.data());
    // The errors are corrected only when the call as a whole succeeded and gave an array. The
    // client's own call result is not changed by the corrections.
    if (FAILED(answer) || errors == nullptr || *errors == nullptr) return answer;
    for (DWORD i = 0; i < count; ++i) {
      HRESULT& error = (*errors)[i];
      // An ID that was null, empty or too long is malformed, and its error is set whatever the
      // group said. For the others, a failure such as OPC_E_INVALIDHANDLE would mean nothing to a
      // client who never saw a handle, so it becomes OPC_E_UNKNOWNITEMID. Bad type and bad rights
      // stay, as they concern an item that exists.
      if (texts[i].empty()) {
        error = OPC_E_INVALIDITEMID;
      } else if (FAILED(error) && error != OPC_E_BADTYPE && error != OPC_E_BADRIGHTS &&
                 !(write && error == DISP_E_TYPEMISMATCH)) {
        error = OPC_E_UNKNOWNITEMID;
      }
    }
    return answer;
  }();
  // The sync IO pointer was released when the lambda ended and this one goes now, so no reference
  // of this call is left when the group is removed without force.
  items.Release();
  RemoveGroup(groupHandle, FALSE);
  return hr;
}
