/*
 * Lets a test drive a DA client through COM activation and then check what it asked for.
 * CFakeDARegistration registers a factory, the factory makes a CFakeDAServer for each activation,
 * and all of them point at one SFakeDAState owned by the test, which must outlive them. The
 * implemented server methods first go through Call, which logs a line of text and may fail or
 * hang, and then work on the browse position, the group or the sink. Tests steer the fake by
 * setting fields of the state before the client's call and compare the logged lines afterwards.
 */
#pragma once
// A DA server in the test process, registered for local activation: one object answers for the
// server and its single group. It records every call with the thread that made it, keeps the
// group's items, refuses the items and browse steps the test names, and can hang a call or make it
// fail.

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "opc/opcda.h"
#include "platform/com/ComObject.h"
#include "platform/com/connectionpoint.h"
#include "platform/com/objbase.h"
#include "tests/support/Signal.h"

namespace quarnel::test {

inline constexpr CLSID kFakeDAServerClass = {0x5E1D0034, 0x0000, 0x4000,
                                             {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x01}};

// What the fake answers and what it was asked; shared by the test and the server object.
struct SFakeDAState {
  // Not recursive, and Call takes it too. A server method therefore calls Call first and locks
  // afterwards; the other order would block on itself.
  std::mutex lock;
  std::vector<std::string> calls;
  // Filled together with calls under one lock, so callers[i] is the thread that made calls[i].
  std::vector<std::thread::id> callers;
  std::set<std::wstring> refusedItems;
  // Each level needs its own entry, since a step down looks up the whole path: reaching
  // L"Port/Dev" takes both L"Port" and L"Port/Dev".
  std::set<std::wstring> branches;               // browse paths joined by "/"
  std::map<std::wstring, std::wstring> leaves;   // browse path of a leaf -> its item ID
  HRESULT downAnswer = S_OK;                     // answer of a step into a known branch
  // Compared as a prefix of the logged text: "AddItems" matches "AddItems A#1", while "Advise"
  // does not match "Unadvise 77". Empty matches nothing. hangingCall works the same way.
  std::string failingCall;                       // the call that answers failure instead
  HRESULT failure = E_FAIL;
  std::string hangingCall;                       // the call that waits for release
  CSignal hanging;                               // set when the hanging call has begun
  CSignal release;
  // The client's callback, held from Advise to Unadvise. A test calls OnDataChange on it to play
  // the server sending values.
  CComPtr<IOPCDataCallback> sink;
  std::map<OPCHANDLE, std::pair<std::wstring, OPCHANDLE>> group;  // server handle -> item ID, client handle
  int objects = 0;                               // server objects alive
  // Set whenever the count falls back to zero, so also between two activations that follow each
  // other.
  CSignal allGone;                               // the last server object went

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
  int Objects() {
    std::lock_guard<std::mutex> guard(lock);
    return objects;
  }
  // The item IDs of the group's items, sorted; an item added twice is there twice.
  std::vector<std::wstring> GroupItemIDs() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::wstring> itemIDs;
    for (const auto& [server, item] : group) itemIDs.push_back(item.first);
    std::sort(itemIDs.begin(), itemIDs.end());
    return itemIDs;
  }
  // The client handle of the group's item of that ID; 0 when it is not there.
  OPCHANDLE ClientHandleOf(const std::wstring& itemID) {
    std::lock_guard<std::mutex> guard(lock);
    // The map is walked by rising server handle, so for an item added twice the earlier one
    // answers.
    for (const auto& [server, item] : group)
      if (item.first == itemID) return item.second;
    return 0;
  }
};

class CFakeDAServer : public CComObjectRootEx<CComMultiThreadModel>,
                      public IOPCServer,
                      public IOPCBrowseServerAddressSpace,
                      public IOPCItemMgt,
                      public IOPCGroupStateMgt,
                      public IConnectionPointContainer,
                      public IConnectionPoint {
 public:
  BEGIN_COM_MAP(CFakeDAServer)
  COM_INTERFACE_ENTRY(IOPCServer)
  COM_INTERFACE_ENTRY(IOPCBrowseServerAddressSpace)
  COM_INTERFACE_ENTRY(IOPCItemMgt)
  COM_INTERFACE_ENTRY(IOPCGroupStateMgt)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(IConnectionPoint)
  END_COM_MAP()

  void Init(SFakeDAState* state) {
    m_state = state;
    std::lock_guard<std::mutex> guard(m_state->lock);
    ++m_state->objects;
  }
  ~CFakeDAServer() override {
    // An object that never got Init was not counted, so it must not count down either.
    if (m_state == nullptr) return;
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (--m_state->objects == 0) m_state->allGone.Set();
  }

  STDMETHOD(AddGroup)(LPCWSTR name, BOOL active, DWORD rate, OPCHANDLE, LONG*, FLOAT*, DWORD locale,
                      OPCHANDLE* serverGroup, DWORD* revisedRate, REFIID riid, LPUNKNOWN* group) override {
    // The text holds name, active flag, rate and locale in that order, as in "AddGroup '' 1 250
    // 1031".
    const HRESULT answer = Call("AddGroup '" + Narrow(name) + "' " + std::to_string(active) + " " +
                                std::to_string(rate) + " " + std::to_string(locale));
    if (answer != S_OK) return answer;
    *serverGroup = 41;
    *revisedRate = rate + 1;
    // The group is this same object under another interface, so the client's group pointer also
    // keeps the server object alive. The rate is always revised by one, 250 to 251, which makes
    // the answer a success code other than S_OK; a client comparing with S_OK would take it for a
    // failure.
    const HRESULT hr = static_cast<IOPCServer*>(this)->QueryInterface(riid, reinterpret_cast<void**>(group));
    return FAILED(hr) ? hr : OPC_S_UNSUPPORTEDRATE;
  }
  // Methods answering E_NOTIMPL do not go through Call, so they leave no line in the log.
  STDMETHOD(GetErrorString)(HRESULT, LCID, LPWSTR*) override { return E_NOTIMPL; }
  STDMETHOD(GetGroupByName)(LPCWSTR, REFIID, LPUNKNOWN*) override { return E_NOTIMPL; }
  STDMETHOD(GetStatus)(OPCSERVERSTATUS**) override { return E_NOTIMPL; }
  STDMETHOD(RemoveGroup)(OPCHANDLE group, BOOL force) override {
    // Leaves the state's group map alone: items not removed before are still listed afterwards.
    return Call("RemoveGroup " + std::to_string(group) + " " + std::to_string(force));
  }
  STDMETHOD(CreateGroupEnumerator)(OPCENUMSCOPE, REFIID, LPUNKNOWN*) override { return E_NOTIMPL; }

  STDMETHOD(QueryOrganization)(OPCNAMESPACETYPE*) override { return E_NOTIMPL; }
  STDMETHOD(ChangeBrowsePosition)(OPCBROWSEDIRECTION direction, LPCWSTR name) override {
    const std::wstring text = name != nullptr ? name : L"";
    if (direction == OPC_BROWSE_TO) {
      const HRESULT answer = Call("To '" + Narrow(text.c_str()) + "'");
      // An absolute move is not checked against branches; the empty text is the root.
      if (answer == S_OK) m_position = text;
      return answer;
    }
    const HRESULT answer = Call("Down '" + Narrow(text.c_str()) + "'");
    if (answer != S_OK) return answer;
    // The root is the empty path and adds no slash: "Port" from the root stays "Port", and "Dev"
    // from there gives "Port/Dev".
    const std::wstring path = m_position.empty() ? text : m_position + L"/" + text;
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (m_state->branches.count(path) == 0) return E_INVALIDARG;
    // The position moves even if downAnswer is not S_OK; an unknown branch has already returned
    // and left it unchanged.
    m_position = path;
    return m_state->downAnswer;
  }
  STDMETHOD(BrowseOPCItemIDs)(OPCBROWSETYPE, LPCWSTR, VARTYPE, DWORD, LPENUMSTRING*) override { return E_NOTIMPL; }
  STDMETHOD(GetItemID)(LPWSTR leaf, LPWSTR* itemID) override {
    *itemID = nullptr;
    const HRESULT answer = Call("GetItemID '" + Narrow(leaf) + "'");
    if (answer != S_OK) return answer;
    // Leaves are keyed by full path as well: "Level" below "Port/Dev" looks up "Port/Dev/Level",
    // which a test may map to "Port.Dev.Level".
    const std::wstring path = m_position.empty() ? leaf : m_position + L"/" + leaf;
    std::lock_guard<std::mutex> guard(m_state->lock);
    const auto found = m_state->leaves.find(path);
    if (found == m_state->leaves.end()) return E_INVALIDARG;
    *itemID = static_cast<LPWSTR>(CoTaskMemAlloc((found->second.size() + 1) * sizeof(wchar_t)));
    // The block has one character more than the ID for the terminating zero. By COM's rules the
    // caller frees it with CoTaskMemFree.
    wcscpy(*itemID, found->second.c_str());
    return S_OK;
  }
  STDMETHOD(BrowseAccessPaths)(LPCWSTR, LPENUMSTRING*) override { return E_NOTIMPL; }

  STDMETHOD(AddItems)(DWORD count, OPCITEMDEF* items, OPCITEMRESULT** results, HRESULT** errors) override {
    std::string call = "AddItems";
    // Each item is logged as ID#client handle, for example "AddItems A#1 Bad#2 B#3".
    for (DWORD i = 0; i < count; ++i) call += " " + Narrow(items[i].szItemID) + "#" + std::to_string(items[i].hClient);
    const HRESULT answer = Call(call);
    if (answer != S_OK) return answer;
    *results = static_cast<OPCITEMRESULT*>(CoTaskMemAlloc(count * sizeof(OPCITEMRESULT)));
    *errors = static_cast<HRESULT*>(CoTaskMemAlloc(count * sizeof(HRESULT)));
    HRESULT hr = S_OK;
    std::lock_guard<std::mutex> guard(m_state->lock);
    for (DWORD i = 0; i < count; ++i) {
      (*results)[i] = OPCITEMRESULT{};
      const bool refused = m_state->refusedItems.count(items[i].szItemID) != 0;
      (*errors)[i] = refused ? OPC_E_UNKNOWNITEMID : S_OK;
      if (refused) {
        // One refused item turns the whole answer into S_FALSE, yet the others are added. The
        // refused one keeps server handle 0 and gets no group entry.
        hr = S_FALSE;
      } else {
        (*results)[i].hServer = ++m_lastServerHandle;
        m_state->group[m_lastServerHandle] = {items[i].szItemID, items[i].hClient};
      }
    }
    return hr;
  }
  STDMETHOD(ValidateItems)(DWORD, OPCITEMDEF*, BOOL, OPCITEMRESULT**, HRESULT**) override { return E_NOTIMPL; }
  STDMETHOD(RemoveItems)(DWORD count, OPCHANDLE* handles, HRESULT** errors) override {
    std::string call = "RemoveItems";
    for (DWORD i = 0; i < count; ++i) call += " " + std::to_string(handles[i]);
    const HRESULT answer = Call(call);
    if (answer != S_OK) return answer;
    *errors = static_cast<HRESULT*>(CoTaskMemAlloc(count * sizeof(HRESULT)));
    std::lock_guard<std::mutex> guard(m_state->lock);
    for (DWORD i = 0; i < count; ++i) {
      (*errors)[i] = S_OK;
      // Erasing an unknown handle does nothing and still reports S_OK, so a wrong handle shows up
      // in the logged call, not in the answer.
      m_state->group.erase(handles[i]);
    }
    return S_OK;
  }
  STDMETHOD(SetActiveState)(DWORD, OPCHANDLE*, BOOL, HRESULT**) override { return E_NOTIMPL; }
  STDMETHOD(SetClientHandles)(DWORD, OPCHANDLE*, OPCHANDLE*, HRESULT**) override { return E_NOTIMPL; }
  STDMETHOD(SetDatatypes)(DWORD, OPCHANDLE*, VARTYPE*, HRESULT**) override { return E_NOTIMPL; }
  STDMETHOD(CreateEnumerator)(REFIID, LPUNKNOWN*) override { return E_NOTIMPL; }

  STDMETHOD(GetState)(DWORD*, BOOL*, LPWSTR*, LONG*, FLOAT*, DWORD*, OPCHANDLE*, OPCHANDLE*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(SetState)(DWORD*, DWORD*, BOOL*, LONG*, FLOAT*, DWORD*, OPCHANDLE*) override { return E_NOTIMPL; }
  STDMETHOD(SetName)(LPCWSTR) override { return E_NOTIMPL; }
  STDMETHOD(CloneGroup)(LPCWSTR, REFIID, LPUNKNOWN*) override { return E_NOTIMPL; }

  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** point) override {
    *point = nullptr;
    const HRESULT answer = Call("FindConnectionPoint");
    if (answer != S_OK) return answer;
    if (!IsEqualIID(riid, IID_IOPCDataCallback)) return CONNECT_E_NOCONNECTION;
    return static_cast<IOPCServer*>(this)->QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(point));
  }

  STDMETHOD(GetConnectionInterface)(IID*) override { return E_NOTIMPL; }
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer**) override { return E_NOTIMPL; }
  STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) override {
    const HRESULT answer = Call("Advise");
    if (answer != S_OK) return answer;
    // Asks the client's object for the callback interface before the lock is taken. A null sink or
    // one without that interface ends in CONNECT_E_CANNOTCONNECT.
    CComQIPtr<IOPCDataCallback> callback(sink);
    if (!callback) return CONNECT_E_CANNOTCONNECT;
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->sink = callback;
    *cookie = 77;
    return S_OK;
  }
  STDMETHOD(Unadvise)(DWORD cookie) override {
    const HRESULT answer = Call("Unadvise " + std::to_string(cookie));
    std::lock_guard<std::mutex> guard(m_state->lock);
    // The sink goes even when Call answered a failure, and whatever the cookie was; the log shows
    // which cookie came.
    m_state->sink.Release();
    return answer;
  }
  STDMETHOD(EnumConnections)(IEnumConnections**) override { return E_NOTIMPL; }

 private:
  static std::string Narrow(LPCWSTR text) {
    std::string narrow;
    // Null gives an empty string, just as empty text does. Each character is cast to a single
    // char, so names in tests should be ASCII.
    for (const wchar_t* at = text; at != nullptr && *at != L'\0'; ++at) narrow.push_back(static_cast<char>(*at));
    return narrow;
  }

  // Records the call; its answer: S_OK, the failure, or S_OK after a hang the test ends.
  HRESULT Call(const std::string& call) {
    bool hang = false;
    {
      // The lock ends with this block, before any hang. Otherwise a test reading Calls() during
      // the hang would block too.
      std::lock_guard<std::mutex> guard(m_state->lock);
      m_state->calls.push_back(call);
      m_state->callers.push_back(std::this_thread::get_id());
      // The call is logged by now, so failed and hung calls appear in the log as well. Failing is
      // checked before hanging and wins if both match.
      if (!m_state->failingCall.empty() && call.rfind(m_state->failingCall, 0) == 0) return m_state->failure;
      hang = !m_state->hangingCall.empty() && call.rfind(m_state->hangingCall, 0) == 0;
    }
    if (hang) {
      // Set before the wait, so a test can tell that the client's call is really inside the
      // server.
      m_state->hanging.Set();
      m_state->release.WaitFor();
    }
    return S_OK;
  }

  SFakeDAState* m_state = nullptr;
  std::wstring m_position;  // touched only by the connection's worker
  // Raised before use and just for accepted items: A, Bad, B with Bad refused gives A 1 and B 2.
  // Removed numbers are not used again by this object.
  OPCHANDLE m_lastServerHandle = 0;
};

// Hands out one new fake per activation while registered.
class CFakeDAServerFactory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
 public:
  BEGIN_COM_MAP(CFakeDAServerFactory)
  COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  void Init(SFakeDAState* state) { m_state = state; }
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) override {
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    CComObject<CFakeDAServer>* server = nullptr;
    HRESULT hr = CComObject<CFakeDAServer>::CreateInstance(&server);
    if (FAILED(hr)) return hr;
    server->Init(m_state);
    // CreateInstance returns the object with no reference. This one destroys it on return if
    // QueryInterface fails; otherwise the caller's reference keeps it.
    CComPtr<IUnknown> keep(server->GetUnknown());
    return keep->QueryInterface(riid, object);
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }

 private:
  SFakeDAState* m_state = nullptr;
};

// Registers the fake for activation (local by default) while it lives, as its own class or as
// the class of another server.
class CFakeDARegistration {
 public:
  explicit CFakeDARegistration(SFakeDAState& state, DWORD context = CLSCTX_LOCAL_SERVER,
                               REFCLSID clsid = kFakeDAServerClass) {
    CComObject<CFakeDAServerFactory>* factory = nullptr;
    if (FAILED(CComObject<CFakeDAServerFactory>::CreateInstance(&factory))) return;
    factory->Init(&state);
    CComPtr<IUnknown> keep(factory->GetUnknown());
    // Multiple use lets one registration serve repeated activations. COM holds its own reference
    // to the factory, so keep may go at the end of the constructor.
    CoRegisterClassObject(clsid, keep, context, REGCLS_MULTIPLEUSE, &m_cookie);
  }
  ~CFakeDARegistration() {
    // Revoking stops new activations, but servers already handed out live until their clients
    // release them, so the state is still needed until allGone.
    if (m_cookie != 0) CoRevokeClassObject(m_cookie);
  }
  // A copy would revoke the same cookie a second time.
  CFakeDARegistration(const CFakeDARegistration&) = delete;
  CFakeDARegistration& operator=(const CFakeDARegistration&) = delete;

 private:
  DWORD m_cookie = 0;
};

}  // namespace quarnel::test
