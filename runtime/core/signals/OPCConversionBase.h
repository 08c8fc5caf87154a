#pragma once
// The toolkit's conversion: scales raw device values into engineering units (EU) and back.
//
// Linear: y = EU low + f * (EU high - EU low) with f = (x - raw low) / (raw high - raw low);
// square root uses sqrt(f) on the way in and g^2 on the way out. Values read are clamped by the
// clamp mode: to the EU range taken as [min, max] (not at all while its ends are equal, which
// only a type-0 row can set), or to the clamp limits. Values written are never clamped.
//
// A configuration reload refreshes a conversion while tags convert through it on other threads:
// the settings form one block, changed under the object's lock, every conversion works on one copy
// of it (an array's elements all with the same copy), and a row is published whole or not at all.
// Readers copy the block without the lock, by its sequence number: every item of a plant may share
// one conversion, read on every channel worker at once.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/com/ComObject.h"
#include "runtime/core/signals/IKeldaConversion.h"

// The settings a conversion works with.
struct SConversionParameters {
  LONG type = kConversionNone;
  LONG clampMode = kClampToEURange;
  double clampLow = 0.0;
  double clampHigh = 1.0;
  double rawLow = 0.0;
  double rawHigh = 10000.0;
  double euLow = 0.0;
  double euHigh = 1.0;
};

class COPCConversionBase : public CComObjectRootEx<CComMultiThreadModel>,
                           public IKeldaConversion,
                           public IKeldaClampingConversion,
                           public IKeldaRangeConversion,
                           public IKeldaConversionRow {
 public:
  BEGIN_COM_MAP(COPCConversionBase)
  COM_INTERFACE_ENTRY(IKeldaConversion)
  COM_INTERFACE_ENTRY(IKeldaClampingConversion)
  COM_INTERFACE_ENTRY(IKeldaRangeConversion)
  COM_INTERFACE_ENTRY(IKeldaConversionRow)
  END_COM_MAP()

  COPCConversionBase();

  // IKeldaConversion
  STDMETHOD(GetName)(LPWSTR* name) override;
  STDMETHOD(SetName)(LPCWSTR name) override;
  STDMETHOD(EUToRaw)(const VARIANT* in, VARIANT* out) override;
  STDMETHOD(RawToEU)(const VARIANT* in, VARIANT* out) override;
  STDMETHOD(GetCanonicalType)(VARTYPE* type) override;
  STDMETHOD(SetClampMode)(LONG mode) override;
  STDMETHOD(GetClampMode)(LONG* mode) override;
  STDMETHOD(SetType)(LONG type) override;
  STDMETHOD(GetType)(LONG* type) override;

  // IKeldaClampingConversion
  STDMETHOD(GetClampLimits)(double* low, double* high) override;
  STDMETHOD(SetClampLimits)(double low, double high) override;

  // IKeldaRangeConversion
  STDMETHOD(GetEURange)(double* low, double* high) override;
  STDMETHOD(GetRawRange)(double* low, double* high) override;
  STDMETHOD(SetEURange)(double low, double high) override;
  STDMETHOD(SetRawRange)(double low, double high) override;

  // IKeldaConversionRow
  STDMETHOD(ApplyRow)(const SConversionRow* row) override;

 private:
  SConversionParameters Parameters();
  // Runs change on a copy of the settings and publishes the copy when change succeeds.
  template <class Change>
  HRESULT Update(Change change);
  template <class T>
  HRESULT Store(T SConversionParameters::*field, T value);
  HRESULT StorePair(double SConversionParameters::*low, double SConversionParameters::*high, double lowValue,
                    double highValue);

  // Under the object's lock.
  void Publish(const SConversionParameters& p);

  SConversionParameters m_parameters;  // under the object's lock
  // The published copy: odd sequence while a writer changes it; the fields as their bits.
  std::atomic<std::uint32_t> m_sequence{0};
  static constexpr size_t kParameterWords = 8;
  std::atomic<std::uint64_t> m_published[kParameterWords];
  std::wstring m_name;
};
