/*
 * Builds the registry scripts of the runtime as plain data; nothing here touches the registry.
 * QuarnelRegistryScript picks a builder by its enumeration value, and the caller hands the result
 * to RegisterScript or UnregisterScript. Each entry holds a key, its removal rule and its values,
 * so the same script serves both directions.
 */
#include "runtime/resources/QuarnelRegistryScripts.h"

#include "opc/opc_ae.h"
#include "opc/opcda.h"
#include "runtime/core/process/IKeldaManager.h"
#include "runtime/quarnel.h"

namespace {

constexpr wchar_t kServerDisplayName[] = L"Ardentis";
constexpr wchar_t kManagerDisplayName[] = L"Quarnel Manager";
constexpr wchar_t kVendor[] = L"Brevant";

std::wstring GuidText(REFGUID guid) {
  // The braced text of a GUID has 38 characters; the 39th place is for the terminating null.
  wchar_t text[39];
  StringFromGUID2(guid, text, 39);
  return text;
}

struct SClassRegistration {
  const CLSID* clsid;
  const wchar_t* progId;
  const wchar_t* versionIndependentProgId;
  const wchar_t* displayName;
  // Adds an OPC subkey with the vendor under both ProgIDs; set only for the DA server.
  bool opcVendor;
  std::vector<const GUID*> categories;
};

SRegistryScript ClassScript(const SClassRegistration& c) {
  const std::wstring clsid = GuidText(*c.clsid);
  const std::wstring classKey = L"CLSID\\" + clsid;
  SRegistryScript script;
  // The two ProgIDs are copied into strings, so the comparison below is one of text and not of
  // pointers.
  for (const std::wstring& progId : {std::wstring(c.progId), std::wstring(c.versionIndependentProgId)}) {
    script.push_back({progId, ERegistryRemoval::kWhole, {{L"", c.displayName}}});
    script.push_back({progId + L"\\CLSID", ERegistryRemoval::kWithParent, {{L"", clsid}}});
    // Only the version-independent ProgID gets CurVer, which leads from it to the versioned one.
    if (progId != c.progId) script.push_back({progId + L"\\CurVer", ERegistryRemoval::kWithParent, {{L"", c.progId}}});
    if (c.opcVendor) script.push_back({progId + L"\\OPC", ERegistryRemoval::kWithParent, {{L"Vendor", kVendor}}});
  }
  // Classes of other programs live below CLSID too, so this parent is marked as kept, while the
  // class's own key is marked for whole removal.
  script.push_back({L"CLSID", ERegistryRemoval::kKept, {}});
  script.push_back(
      {classKey, ERegistryRemoval::kWhole, {{L"", c.displayName}, {L"AppID", GuidText(APPID_Quarnel)}}});
  script.push_back({classKey + L"\\ProgID", ERegistryRemoval::kWithParent, {{L"", c.progId}}});
  script.push_back(
      {classKey + L"\\VersionIndependentProgID", ERegistryRemoval::kWithParent, {{L"", c.versionIndependentProgId}}});
  script.push_back({classKey + L"\\Programmable", ERegistryRemoval::kWithParent, {}});
  // The placeholder stands for the program's path, which RegisterServer passes to RegisterScript
  // beside the script.
  script.push_back({classKey + L"\\LocalServer32", ERegistryRemoval::kWithParent, {{L"", L"%MODULE%"}}});
  for (const GUID* category : c.categories)
    script.push_back(
        {classKey + L"\\Implemented Categories\\" + GuidText(*category), ERegistryRemoval::kWithParent, {}});
  return script;
}

// Enters the application id twice: under its GUID with the settings, and under the executable's
// name with a value that leads back to the GUID.
SRegistryScript AppIdScript() {
  const std::wstring appId = GuidText(APPID_Quarnel);
  return {
      {L"AppID", ERegistryRemoval::kKept, {}},
      {L"AppID\\" + appId, ERegistryRemoval::kWhole,
       {{L"", L"Ardentis and Ardentis"}, {L"RunAs", L"Interactive User"}}},
      {L"AppID\\Quarnel.EXE", ERegistryRemoval::kWhole, {{L"AppID", appId}}},
  };
}

SRegistryScript TypeLibraryScript() {
  const platform::automation::STypeLibDescription& library = QuarnelLibDescription();
  const std::wstring libId = GuidText(*library.libid);
  // Used both in the library's key and as the Version value of each interface, so that the two
  // agree.
  const std::wstring versionNumber =
      std::to_wstring(library.majorVersion) + L"." + std::to_wstring(library.minorVersion);
  const std::wstring version = L"TypeLib\\" + libId + L"\\" + versionNumber;
  SRegistryScript script = {
      {L"TypeLib", ERegistryRemoval::kKept, {}},
      {L"TypeLib\\" + libId, ERegistryRemoval::kWhole, {}},
      {version, ERegistryRemoval::kWithParent, {{L"", library.help}}},
      {version + L"\\0\\win64", ERegistryRemoval::kWithParent, {{L"", L"%MODULE%"}}},
      {version + L"\\FLAGS", ERegistryRemoval::kWithParent, {{L"", L"0"}}},
      {L"Interface", ERegistryRemoval::kKept, {}},
  };
  // Each type of the library is entered as an interface under its iid, so a type added to the
  // library description needs a non-null iid.
  for (USHORT i = 0; i < library.typeCount; ++i) {
    const platform::automation::STypeDescription& type = *library.types[i];
    const std::wstring key = L"Interface\\" + GuidText(*type.iid);
    script.push_back({key, ERegistryRemoval::kWhole, {{L"", type.name}}});
    script.push_back(
        {key + L"\\TypeLib", ERegistryRemoval::kWithParent, {{L"", libId}, {L"Version", versionNumber}}});
  }
  return script;
}

}  // namespace

SRegistryScript QuarnelRegistryScript(EQuarnelScript which) {
  switch (which) {
    case EQuarnelScript::kServer:
      return ClassScript({&CLSID_QuarnelServer, L"Brevant.QuarnelDA.1", L"Brevant.SorvelDA", kServerDisplayName, true,
                          {&CATID_OPCDAServer10, &CATID_OPCDAServer20, &CATID_OPCDAServer30}});
    case EQuarnelScript::kEventServer:
      return ClassScript({&CLSID_QuarnelEventServer, L"Brevant.QuarnelAE.1", L"Brevant.SorvelAE", kServerDisplayName,
                          false, {&CATID_OPCAEServer10}});
    case EQuarnelScript::kManager:
      // With no categories, the loop in ClassScript adds no Implemented Categories keys for the
      // manager.
      return ClassScript({&CLSID_QuarnelManager, L"Brevant.Quarnel.Manager.1", L"Brevant.Sorvel.Manager",
                          kManagerDisplayName, false, {}});
    case EQuarnelScript::kAppId:
      return AppIdScript();
    case EQuarnelScript::kTypeLibrary:
      return TypeLibraryScript();
  }
  // Reached only by a value outside the enumeration; the script is then empty.
  return {};
}
