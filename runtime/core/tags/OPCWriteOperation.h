#pragma once
// The toolkit's write operation: checks and converts each position's value, has each tag write it
// (the product tag stages it for the device transaction), reports the outcome per position and,
// by the tracking mode, as write events. A value with a quality other than good only updates the
// cache. The product's write operation runs this completion and then sends the transactions.

#include "runtime/core/tags/OPCOperation.h"

class COPCWriteOperation : public COPCOperation, public IKeldaWriteOperation {
 public:
  BEGIN_COM_MAP(COPCWriteOperation)
  COM_INTERFACE_ENTRY(IKeldaOperation)
  COM_INTERFACE_ENTRY(IKeldaWriteOperation)
  END_COM_MAP()

  COPCWriteOperation();
  ~COPCWriteOperation() override;

  // IKeldaWriteOperation (Prepare serves both interfaces). E_OUTOFMEMORY, nothing written, when the
  // quality and time-stamp arrays cannot be copied.
  STDMETHOD(Run)(DWORD count, const VARIANT* values, const DWORD* qualityPresent, const WORD* qualities,
                 const DWORD* timeStampPresent, const FILETIME* timeStamps, HRESULT* errors) override;
  STDMETHOD(RunFor)(IUnknown* runSource, DWORD count, const VARIANT* values, const DWORD* qualityPresent,
                    const WORD* qualities, const DWORD* timeStampPresent, const FILETIME* timeStamps,
                    HRESULT* errors) override;
  STDMETHOD(GetLocaleID)(LCID* locale) override { return GetLocale(locale); }
  STDMETHOD(Prepare)(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items) override {
    return COPCOperation::Prepare(source, count, serverHandles, items);
  }
  STDMETHOD(SetTrackingMode)(DWORD mode) override;
  STDMETHOD(SetAutoUpdateCache)(BOOL update) override;

  HRESULT PrepareTag(IKeldaTag* tag, DWORD count, const DWORD* keys) override;
  // The execution over the copied quality and time-stamp arrays.
  virtual HRESULT CompleteWrite(DWORD count, const VARIANT* values, HRESULT* errors);
  // One position's write of a value already in the canonical type.
  virtual HRESULT CompleteWriteItem(IKeldaTag* tag, DWORD key, FILETIME timeStamp, WORD quality,
                                    const VARIANT* value);

 protected:
  // The tracking and simple events of one write outcome, as the tracking mode asks.
  HRESULT FireWriteEvents(IKeldaTag* tag, LPCWSTR text, HRESULT outcome);

 private:
  // Copies of the caller's arrays while a Run lasts.
  const DWORD* m_qualityPresent = nullptr;
  const WORD* m_qualities = nullptr;
  const DWORD* m_timeStampPresent = nullptr;
  const FILETIME* m_timeStamps = nullptr;
  DWORD m_trackingMode = 0;
  BOOL m_autoUpdateCache = TRUE;
};
