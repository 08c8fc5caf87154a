/*
 * Lets one folder class serve four record types. Each overload picks the name and simulate flag
 * out of its record and passes them to the shared Fill, so the record types never reach the source
 * file.
 */
#pragma once
// The toolkit's folder filled from a row of any branch table of the address space: its name and
// its simulate flag.

#include "runtime/addressspace/OPCMemoryFolder.h"
#include "runtime/configload/AddressSpaceAccessors.h"
#include "runtime/configload/IRecordNode.h"

// One IRecordNode base per record type; another branch table needs both a base and an overload
// here.
class CRecordFolder : public COPCMemoryFolder,
                      public IRecordNode<CTemplateFoldersAccessor>,
                      public IRecordNode<CPortsAccessor>,
                      public IRecordNode<CDevicesAccessor>,
                      public IRecordNode<CRecursiveTemplateFoldersAccessor> {
 public:
  HRESULT InitFromRecord(const CTemplateFoldersAccessor& record, IKeldaConfiguration*) override {
    return Fill(record.m_Name, record.m_Simulate);
  }
  HRESULT InitFromRecord(const CPortsAccessor& record, IKeldaConfiguration*) override {
    return Fill(record.m_Name, record.m_Simulate);
  }
  HRESULT InitFromRecord(const CDevicesAccessor& record, IKeldaConfiguration*) override {
    return Fill(record.m_Name, record.m_Simulate);
  }
  HRESULT InitFromRecord(const CRecursiveTemplateFoldersAccessor& record, IKeldaConfiguration*) override {
    return Fill(record.m_Name, record.m_Simulate);
  }

 private:
  // Takes plain values rather than a record, so it needs no template.
  HRESULT Fill(const char* name, VARIANT_BOOL simulate);
};
