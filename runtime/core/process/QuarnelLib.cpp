/*
 * Builds the type library's description from function-local statics and registers it on the first
 * call. Later calls just return the same object.
 */
#include "runtime/core/process/IKeldaManager.h"
#include "runtime/quarnel.h"

// Known to LoadRegTypeLib from its first use on.
const platform::automation::STypeLibDescription& QuarnelLibDescription() {
  // The null pointers carry only a static type that selects the right description; no object is
  // needed.
  static const platform::automation::STypeDescription* const types[] = {
      &TypeDescriptionOf(static_cast<IKeldaComponentManager*>(nullptr)),
      &TypeDescriptionOf(static_cast<IKeldaDAComponentManager*>(nullptr)),
      &TypeDescriptionOf(static_cast<IKeldaAEComponentManager*>(nullptr)),
      &TypeDescriptionOf(static_cast<IKeldaManager*>(nullptr)),
  };
  static const platform::automation::SCoClassDescription classes[] = {
      {&CLSID_QuarnelServer, L"QuarnelServer", L"The OPC Data Access server", nullptr},
      {&CLSID_QuarnelEventServer, L"QuarnelEventServer", L"The OPC Alarms and Events server", nullptr},
      {&CLSID_QuarnelManager, L"QuarnelManager", L"The automation manager of the runtime", &IID_IKeldaManager},
  };
  static const platform::automation::STypeLibDescription library = {
      &LIBID_QuarnelLib, 1, 0, L"QuarnelLib", L"Quarnel 1.0 Type Library", types, std::size(types),
      classes, std::size(classes)};
  // The comma expression makes registration part of a static's initialisation, so it runs once
  // even when threads race. It must follow library, whose address is handed over and stays valid
  // because library is static.
  static const bool registered = (platform::automation::RegisterTypeLibDescription(&library), true);
  (void)registered;
  return library;
}
