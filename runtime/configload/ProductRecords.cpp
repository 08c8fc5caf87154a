#include "runtime/configload/ProductRecords.h"

#include "runtime/ae/IKeldaAlarmDefinition.h"
#include "runtime/core/interfaces/IKeldaConfigurationTables.h"
#include "runtime/configload/IQuarnelConfiguration.h"
#include "runtime/modbus/FrameCodec.h"
#include "runtime/modbus/QuarnelDataItem.h"
#include "runtime/modbus/QuarnelRangeData.h"

namespace {

// The ID of a lookup column, or 0 when it is NULL.
LONG LookupID(LONG value, DBSTATUS status) { return status == DBSTATUS_S_OK ? value : 0; }

template <class TAddress>
SDataItemRecord ItemRecord(const CDataItemRecord<TAddress>& row, LONG startingAddress,
                           IKeldaConfiguration* configuration) {
  SDataItemRecord record;
  record.name = row.m_Name;
  record.locationType = row.m_LocationType;
  record.bitField = row.m_BitField;
  record.vector = row.m_Vector;
  record.vectorLowerBound = row.m_VectorLowerBound;
  record.vectorNumElements = row.m_VectorNumElements;
  record.useConversion = row.m_UseConversion;
  record.simulate = row.m_Simulate;
  record.startingAddress = startingAddress;
  record.bitNumber = row.m_BitNumber;
  record.bitCount = row.m_BitCount;
  record.dataLength = row.m_DataLength;
  record.modbusType = row.m_ModbusType;
  record.manual = row.m_Manual;
  record.manualValue = row.m_ManualValue;
  record.generateAlarms = row.m_GenerateAlarms;
  record.messagePrefix = row.m_MessagePrefix;
  record.sequence = row.m_Sequence;
  CComQIPtr<IKeldaConfigurationTables> tables(configuration);
  if (!tables) return record;
  const LONG conversion = LookupID(row.m_Conversion, row.m_ConversionStatus);
  const LONG digital = LookupID(row.m_DigitalAlarmDefinition, row.m_DigitalAlarmDefinitionStatus);
  const LONG limit = LookupID(row.m_LimitAlarmDefinition, row.m_LimitAlarmDefinitionStatus);
  if (conversion != 0) tables->GetConversion(conversion, &record.conversion);
  tables->GetSimulationSignal(LookupID(row.m_SimulationSignal, row.m_SimulationSignalStatus),
                              &record.simulationSignal);
  if (digital != 0) {
    CComPtr<IKeldaDigitalAlarmDefinition> definition;
    tables->GetDigitalAlarmDefinition(digital, &definition);
    record.digitalAlarmDefinition = definition;
  }
  if (limit != 0) {
    CComPtr<IKeldaLimitAlarmDefinition> definition;
    tables->GetLimitAlarmDefinition(limit, &definition);
    record.limitAlarmDefinition = definition;
  }
  return record;
}

template <class TAddress>
std::wstring ItemProblem(const CDataItemRecord<TAddress>& row) {
  switch (row.m_LocationType) {
    case kRegisterCoils:
    case kRegisterDiscreteInputs:
    case kRegisterInputRegisters:
    case kRegisterHoldingRegisters:
      break;
    default:
      return L"its LocationType " + std::to_wstring(row.m_LocationType) + L" is no register type";
  }
  switch (row.m_ModbusType) {
    case kFormatBool:
    case kFormatInt:
    case kFormatDint:
    case kFormatUint:
    case kFormatUdint:
    case kFormatReal:
    case kFormatString:
      return {};
    default:
      return L"its ModbusType " + std::to_wstring(row.m_ModbusType) + L" is no data format";
  }
}

}  // namespace

std::wstring RowProblem(const CPortsAccessor& row) {
  if (row.m_TransmissionMode == kTransmissionModeAscii || row.m_TransmissionMode == kTransmissionModeRtu) return {};
  return L"its TransmissionMode " + std::to_wstring(row.m_TransmissionMode) + L" is neither ASCII (0) nor RTU (1)";
}

std::wstring RowProblem(const CDataItemsAccessor& row) { return ItemProblem(row); }

std::wstring RowProblem(const CTessalyClassBranch2DataItemsAccessor& row) { return ItemProblem(row); }

STemplateRootRecord ProductRecord(const CTemplateFoldersRootAccessor& row, IKeldaConfiguration*) {
  return {row.m_Name, row.m_Sequence};
}

STemplateFolderRecord ProductRecord(const CTemplateFoldersAccessor& row, IKeldaConfiguration*) {
  return {row.m_Name, row.m_Simulate, row.m_Sequence};
}

SPortRecord ProductRecord(const CPortsAccessor& row, IKeldaConfiguration*) {
  SPortRecord record;
  record.name = row.m_Name;
  record.simulate = row.m_Simulate;
  record.fileName = row.m_FileName;
  record.baudRate = row.m_BaudRate;
  record.byteSize = row.m_ByteSize;
  record.outxCtsFlow = row.m_OutxCtsFlow;
  record.parityChecking = row.m_ParityChecking;
  record.parityScheme = row.m_ParityScheme;
  record.rtsControl = row.m_RtsControl;
  record.stopBits = row.m_StopBits;
  record.transmissionMode = row.m_TransmissionMode;
  record.sequence = row.m_Sequence;
  return record;
}

SDeviceRecord ProductRecord(const CDevicesAccessor& row, IKeldaConfiguration* configuration) {
  SDeviceRecord record;
  record.name = row.m_Name;
  record.simulate = row.m_Simulate;
  record.address = row.m_Address;
  record.type = row.m_Type;
  const LONG parameters = LookupID(row.m_Parameters, row.m_ParametersStatus);
  if (CComQIPtr<IQuarnelConfiguration> product(configuration); product && parameters != 0) {
    product->GetDeviceParameters(parameters, &record.parameters);
  }
  record.readTimeout = row.m_ReadTimeout;
  record.writeTimeout = row.m_WriteTimeout;
  record.timeoutsToSuspend = row.m_TimeoutsToSuspend;
  record.suspendPeriod = row.m_SuspendPeriod;
  record.maxMergeBits = row.m_MaxMergeBits;
  record.maxMergeWords = row.m_MaxMergeWords;
  record.link = {row.m_UseTemplateSimple, row.m_TemplateIDSimple, row.m_UseTemplateParam, row.m_TemplateIDParam,
                 row.m_StartingAddressBase};
  record.sequence = row.m_Sequence;
  return record;
}

SFolderRecord ProductRecord(const CRecursiveTemplateFoldersAccessor& row, IKeldaConfiguration*) {
  SFolderRecord record;
  record.name = row.m_Name;
  record.simulate = row.m_Simulate;
  record.link = {row.m_UseTemplateSimple, LookupID(row.m_TemplateIDSimple, row.m_TemplateIDSimpleStatus),
                 row.m_UseTemplateParam, LookupID(row.m_TemplateIDParam, row.m_TemplateIDParamStatus),
                 row.m_StartingAddressBase};
  record.sequence = row.m_Sequence;
  return record;
}

SDataItemRecord ProductRecord(const CDataItemsAccessor& row, IKeldaConfiguration* configuration) {
  return ItemRecord(row, row.m_Address.m_StartingAddress, configuration);
}

SDataItemRecord ProductRecord(const CTessalyClassBranch2DataItemsAccessor& row, IKeldaConfiguration* configuration) {
  return ItemRecord(row, row.m_Address.m_StartingAddressOffset, configuration);
}
