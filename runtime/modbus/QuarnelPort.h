#pragma once
// The port node: one serial port of a row of "Ports", with its transmission mode. Every port shows the
// port-settings items of the class branch registered under the empty class name and
// kPortSettingsClassId. Its fields are guarded by the address-space lock.
//
// A refreshed row whose serial settings or transmission mode changed closes the port's open serial
// port, so that the next poll opens it with the new settings; removing the node closes it too.

#include "runtime/modbus/IQuarnelPort.h"
#include "runtime/modbus/OPCSerialPort.h"
#include "runtime/modbus/QuarnelNodeRecords.h"

inline constexpr LONG kPortSettingsClassId = 0x7FFFFFFE;

class CQuarnelPort : public COPCSerialPort, public IQuarnelPort {
 public:
  BEGIN_COM_MAP(CQuarnelPort)
  COM_INTERFACE_ENTRY(ICPPObject)
  COM_INTERFACE_ENTRY(IKeldaMemoryNode)
  COM_INTERFACE_ENTRY(IKeldaMemoryBranch)
  COM_INTERFACE_ENTRY(IKeldaMemoryFolder)
  COM_INTERFACE_ENTRY(IKeldaSerialPort)
  COM_INTERFACE_ENTRY(IQuarnelPort)
  END_COM_MAP()

  // Fills the node from its row; the node's owner address space must be set.
  void InitFromRecord(const SPortRecord& record);

  // IQuarnelPort
  STDMETHOD(GetTransmissionMode)(LONG* mode) override;

  // IKeldaMemoryBranch: a node that is removed closes its serial port.
  STDMETHOD(Invalidate)(LONG recurse, LONG self) override;

 private:
  void CloseOpenPort();

  LONG m_transmissionMode = 0;
  bool m_loaded = false;
};
