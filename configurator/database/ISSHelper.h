#pragma once
// A sequential stream over memory, for writing an array value into a long column: writes append
// to a buffer that grows, reads give it back from the start. Its owner deletes it; the reference
// count is only counted, so a provider that releases it never destroys it.

#include "platform/oledb/oledb.h"

class CISSHelper : public ISequentialStream {
 public:
  CISSHelper() = default;
  CISSHelper(const CISSHelper&) = delete;
  CISSHelper& operator=(const CISSHelper&) = delete;
  virtual ~CISSHelper() { Clear(); }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override { return --refs_; }
  // S_FALSE when fewer bytes than asked were left (none at the end).
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override;
  // E_OUTOFMEMORY, the stream emptied, when the buffer cannot grow.
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override;

  // Frees the buffer; size, positions and the reference count start again at 0.
  virtual void Clear();
  ULONG Size() const { return size_; }

 private:
  BYTE* buffer_ = nullptr;
  ULONG size_ = 0;
  ULONG refs_ = 0;
  ULONG readPosition_ = 0;
  ULONG writePosition_ = 0;
};
