#pragma once
// Uniform data transfer: data objects, advise sinks, data advise holders and their structures.

#include "platform/com/unknown.h"

struct IMoniker;  // opaque: never used here
struct IStream;
struct IStorage;

using CLIPFORMAT = WORD;

struct DVTARGETDEVICE {
  DWORD tdSize;  // bytes of the whole structure
  WORD tdDriverNameOffset;
  WORD tdDeviceNameOffset;
  WORD tdPortNameOffset;
  WORD tdExtDevmodeOffset;
  BYTE tdData[1];
};

enum DVASPECT : DWORD { DVASPECT_CONTENT = 1, DVASPECT_THUMBNAIL = 2, DVASPECT_ICON = 4, DVASPECT_DOCPRINT = 8 };

enum TYMED : DWORD {
  TYMED_NULL = 0,
  TYMED_HGLOBAL = 1,
  TYMED_FILE = 2,
  TYMED_ISTREAM = 4,
  TYMED_ISTORAGE = 8,
  TYMED_GDI = 16,
  TYMED_MFPICT = 32,
  TYMED_ENHMF = 64,
};

enum ADVF : DWORD {
  ADVF_NODATA = 1,
  ADVF_PRIMEFIRST = 2,
  ADVF_ONLYONCE = 4,
  ADVF_DATAONSTOP = 64,
  ADVFCACHE_NOHANDLER = 8,
  ADVFCACHE_FORCEBUILTIN = 16,
  ADVFCACHE_ONSAVE = 32,
};

enum DATADIR : DWORD { DATADIR_GET = 1, DATADIR_SET = 2 };

struct FORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;  // task memory when owned
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};
using LPFORMATETC = FORMATETC*;

struct STGMEDIUM {
  DWORD tymed;
  union {
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    IStorage* pstg;
    void* hBitmap;
  };
  IUnknown* pUnkForRelease;  // when set, released in place of freeing the medium
};
using LPSTGMEDIUM = STGMEDIUM*;

struct IAdviseSink;

struct STATDATA {
  FORMATETC formatetc;
  DWORD advf;
  IAdviseSink* pAdvSink;
  DWORD dwConnection;
};
using LPSTATDATA = STATDATA*;

struct IEnumFORMATETC : IUnknown {
  QUARNEL_INTERFACE_ID(0x00000103, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  STDMETHOD(Next)(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumFORMATETC** ppenum) PURE;

 protected:
  ~IEnumFORMATETC() = default;
};
inline constexpr const IID& IID_IEnumFORMATETC = IEnumFORMATETC::kIid;

struct IEnumSTATDATA : IUnknown {
  QUARNEL_INTERFACE_ID(0x00000105, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  // Each entry's sink and target device belong to the caller.
  STDMETHOD(Next)(ULONG celt, STATDATA* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumSTATDATA** ppenum) PURE;

 protected:
  ~IEnumSTATDATA() = default;
};
inline constexpr const IID& IID_IEnumSTATDATA = IEnumSTATDATA::kIid;

struct IAdviseSink : IUnknown {
  QUARNEL_INTERFACE_ID(0x0000010F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  STDMETHOD_(void, OnDataChange)(FORMATETC* pFormatetc, STGMEDIUM* pStgmed) PURE;
  STDMETHOD_(void, OnViewChange)(DWORD dwAspect, LONG lindex) PURE;
  STDMETHOD_(void, OnRename)(IMoniker* pmk) PURE;
  STDMETHOD_(void, OnSave)() PURE;
  STDMETHOD_(void, OnClose)() PURE;

 protected:
  ~IAdviseSink() = default;
};
inline constexpr const IID& IID_IAdviseSink = IAdviseSink::kIid;

struct IDataObject : IUnknown {
  QUARNEL_INTERFACE_ID(0x0000010E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  STDMETHOD(GetData)(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) PURE;
  STDMETHOD(GetDataHere)(FORMATETC* pformatetc, STGMEDIUM* pmedium) PURE;
  STDMETHOD(QueryGetData)(FORMATETC* pformatetc) PURE;
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) PURE;
  STDMETHOD(SetData)(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) PURE;
  STDMETHOD(EnumFormatEtc)(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) PURE;
  STDMETHOD(DAdvise)(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) PURE;
  STDMETHOD(DUnadvise)(DWORD dwConnection) PURE;
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA** ppenumAdvise) PURE;

 protected:
  ~IDataObject() = default;
};
inline constexpr const IID& IID_IDataObject = IDataObject::kIid;
using LPDATAOBJECT = IDataObject*;

struct IDataAdviseHolder : IUnknown {
  QUARNEL_INTERFACE_ID(0x00000110, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  STDMETHOD(Advise)(IDataObject* pDataObject, FORMATETC* pFetc, DWORD advf, IAdviseSink* pAdvise,
                    DWORD* pdwConnection) PURE;
  STDMETHOD(Unadvise)(DWORD dwConnection) PURE;
  STDMETHOD(EnumAdvise)(IEnumSTATDATA** ppenumAdvise) PURE;
  STDMETHOD(SendOnDataChange)(IDataObject* pDataObject, DWORD dwReserved, DWORD advf) PURE;

 protected:
  ~IDataAdviseHolder() = default;
};
inline constexpr const IID& IID_IDataAdviseHolder = IDataAdviseHolder::kIid;
using LPDATAADVISEHOLDER = IDataAdviseHolder*;

// The standard data advise holder: sinks are called with no lock of the holder held.
HRESULT CreateDataAdviseHolder(IDataAdviseHolder** ppDAHolder);

// Frees a medium: releases pUnkForRelease when set, else frees the medium by its type; then
// the medium is TYMED_NULL.
void ReleaseStgMedium(STGMEDIUM* medium);
