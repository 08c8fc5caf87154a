// The type libraries this program describes, their shared type information objects, and
// LoadRegTypeLib, which finds a registered library among them.

#include <cstdio>
#include <cwchar>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/automation/DescribedClassInfo.h"
#include "platform/automation/DescribedTypeInfo.h"
#include "platform/automation/DescribedTypeLib.h"
#include "platform/automation/oleauto.h"
#include "platform/registry/registry.h"

namespace platform::automation {

namespace {

// Never destroyed: the objects are handed out without reference counts for the life of the process.
struct SLibraries {
  std::mutex lock;
  std::vector<const STypeLibDescription*> libraries;
  std::unordered_map<const STypeDescription*, std::unique_ptr<CDescribedTypeInfo>> typeInfos;
  std::unordered_map<const STypeDescription*, std::unique_ptr<CDescribedTypeInfo>> interfaceInfos;
  std::unordered_map<const SCoClassDescription*, std::unique_ptr<CDescribedClassInfo>> classInfos;
  std::unordered_map<const STypeLibDescription*, std::unique_ptr<CDescribedTypeLib>> typeLibs;
};

SLibraries& Libraries() {
  static SLibraries* libraries = new SLibraries();
  return *libraries;
}

template <class Object, class Description, class... Args>
Object* SharedObject(std::unordered_map<const Description*, std::unique_ptr<Object>>& objects,
                     const Description& description, const Args&... args) {
  std::lock_guard<std::mutex> guard(Libraries().lock);
  std::unique_ptr<Object>& object = objects[&description];
  if (object == nullptr) object = std::make_unique<Object>(description, args...);
  return object.get();
}

// The library of IDispatch, known by its identity only.
constexpr GUID kOleAutomationLibId = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

const STypeLibDescription& OleAutomationLibrary() {
  static const STypeDescription* const types[] = {&DispatchTypeDescription()};
  static const STypeLibDescription library = {
      &kOleAutomationLibId, 2, 0, L"stdole", L"OLE Automation", types, 1, nullptr, 0};
  return library;
}

std::wstring GuidKeyName(REFGUID guid) {
  wchar_t text[39];
  std::swprintf(text, std::size(text), L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

bool KeyExists(HKEY parent, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The highest registered minor version of the major one that is at least minor, with a file for
// the locale or for all locales; false when there is none.
bool RegisteredVersion(HKEY library, WORD major, WORD minor, LCID lcid, WORD* found) {
  bool any = false;
  wchar_t name[64];
  for (DWORD index = 0;; ++index) {
    DWORD chars = std::size(name);
    if (RegEnumKeyExW(library, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    unsigned keyMajor = 0;
    unsigned keyMinor = 0;
    int consumed = 0;
    if (std::swscanf(name, L"%x.%x%n", &keyMajor, &keyMinor, &consumed) != 2 || name[consumed] != L'\0') continue;
    if (keyMajor != major || keyMinor < minor || keyMinor > 0xFFFF || (any && keyMinor <= *found)) continue;
    wchar_t locale[16];
    std::swprintf(locale, std::size(locale), L"%x", static_cast<unsigned>(lcid));
    if (!KeyExists(library, std::wstring(name) + L"\\" + locale + L"\\win64") &&
        !KeyExists(library, std::wstring(name) + L"\\0\\win64"))
      continue;
    *found = static_cast<WORD>(keyMinor);
    any = true;
  }
  return any;
}

}  // namespace

void RegisterTypeLibDescription(const STypeLibDescription* library) {
  SLibraries& libraries = Libraries();
  std::lock_guard<std::mutex> guard(libraries.lock);
  for (const STypeLibDescription* known : libraries.libraries) {
    if (known == library) return;
  }
  libraries.libraries.push_back(library);
}

const STypeLibDescription* FindTypeLibDescription(REFGUID libid, WORD majorVersion, WORD minorVersion) {
  SLibraries& libraries = Libraries();
  std::lock_guard<std::mutex> guard(libraries.lock);
  for (const STypeLibDescription* library : libraries.libraries) {
    if (IsEqualGUID(*library->libid, libid) && library->majorVersion == majorVersion &&
        library->minorVersion == minorVersion)
      return library;
  }
  return nullptr;
}

const STypeDescription& DispatchTypeDescription() {
  static const STypeDescription type = {&IID_IDispatch, L"IDispatch", L"", nullptr, 0, &OleAutomationLibrary};
  return type;
}

ITypeInfo* TypeInfoOf(const STypeDescription& type) {
  return SharedObject(Libraries().typeInfos, type,
                      &type == &DispatchTypeDescription() ? ETypeForm::kBase : ETypeForm::kDispatch);
}

ITypeInfo* InterfaceTypeInfoOf(const STypeDescription& type) {
  return SharedObject(Libraries().interfaceInfos, type, ETypeForm::kInterface);
}

ITypeInfo* ClassInfoOf(const STypeLibDescription& library, USHORT index) {
  return SharedObject(Libraries().classInfos, library.classes[index], library, index);
}

ITypeLib* TypeLibOf(const STypeLibDescription& library) { return SharedObject(Libraries().typeLibs, library); }

HRESULT AnswerDocumentation(const OLECHAR* name, const OLECHAR* help, BSTR* pBstrName, BSTR* pBstrDocString,
                            DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  if (pBstrName != nullptr) *pBstrName = nullptr;
  if (pBstrDocString != nullptr) *pBstrDocString = nullptr;
  if (pBstrHelpFile != nullptr) *pBstrHelpFile = nullptr;
  if (pdwHelpContext != nullptr) *pdwHelpContext = 0;
  if (name == nullptr) return S_OK;
  BSTR nameText = pBstrName != nullptr ? SysAllocString(name) : nullptr;
  BSTR helpText = pBstrDocString != nullptr ? SysAllocString(help) : nullptr;
  if ((pBstrName != nullptr && nameText == nullptr) || (pBstrDocString != nullptr && helpText == nullptr)) {
    SysFreeString(nameText);
    SysFreeString(helpText);
    return E_OUTOFMEMORY;
  }
  if (pBstrName != nullptr) *pBstrName = nameText;
  if (pBstrDocString != nullptr) *pBstrDocString = helpText;
  return S_OK;
}

}  // namespace platform::automation

HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib) {
  if (pptlib == nullptr) return E_INVALIDARG;
  *pptlib = nullptr;
  HKEY library = nullptr;
  const std::wstring path = L"TypeLib\\" + platform::automation::GuidKeyName(rguid);
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &library) != ERROR_SUCCESS)
    return TYPE_E_LIBNOTREGISTERED;
  WORD minor = 0;
  const bool registered = platform::automation::RegisteredVersion(library, wVerMajor, wVerMinor, lcid, &minor);
  RegCloseKey(library);
  if (!registered) return TYPE_E_LIBNOTREGISTERED;
  const platform::automation::STypeLibDescription* description =
      platform::automation::FindTypeLibDescription(rguid, wVerMajor, minor);
  if (description == nullptr) return TYPE_E_CANTLOADLIBRARY;
  *pptlib = platform::automation::TypeLibOf(*description);
  return S_OK;
}
