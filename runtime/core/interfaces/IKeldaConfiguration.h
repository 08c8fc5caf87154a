#pragma once
// The configuration object: loads the configuration database and owns the address space.

#include "platform/com/persist.h"

struct IKeldaComponent;
struct IKeldaAddressSpace;

struct IKeldaConfiguration : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x02);
  // The address space with a reference added, or null while there is none.
  STDMETHOD(GetAddressSpace)(IKeldaAddressSpace** addressSpace) PURE;
  // The owning component; null breaks the reference cycle between component and configuration.
  STDMETHOD(SetComponent)(IKeldaComponent* component) PURE;
  STDMETHOD(GetComponent)(IKeldaComponent** component) PURE;
  STDMETHOD(SetCreateCounters)(DWORD value) PURE;
  STDMETHOD(SetShowCounters)(DWORD value) PURE;
  STDMETHOD(GetCreateCounters)(DWORD* value) PURE;
  STDMETHOD(GetShowCounters)(DWORD* value) PURE;
  // 0 = the next load reads everything, non-zero = only what changed since the last load.
  STDMETHOD(SetIncrementalLoad)(BOOL incremental) PURE;
  // *answer: 0 nothing changed, 1 rows changed (load the changes), 2 another database (load all).
  STDMETHOD(CheckForUpdate)(DWORD* answer) PURE;

 protected:
  ~IKeldaConfiguration() = default;
};
inline constexpr const IID& IID_IKeldaConfiguration = IKeldaConfiguration::kIid;

// Loading through a data-link file instead of a database file, with the operations of
// IPersistFile in its order; GetCurFile answers the data-link file.
struct IPersistLinkFile : IPersist {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x03);
  STDMETHOD(IsDirty)() PURE;
  STDMETHOD(Load)(LPCOLESTR path, DWORD mode) PURE;
  STDMETHOD(Save)(LPCOLESTR pszFileName, BOOL fRemember) PURE;
  STDMETHOD(SaveCompleted)(LPCOLESTR pszFileName) PURE;
  STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName) PURE;  // task memory, freed by the caller

 protected:
  ~IPersistLinkFile() = default;
};
inline constexpr const IID& IID_IPersistLinkFile = IPersistLinkFile::kIid;
