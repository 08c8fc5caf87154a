// The field maps of the table classes: the named columns of each row layout in list order, with
// their header, lookup table, visibility, role and list column format.

#include <algorithm>
#include <cstddef>

#include "configurator/database/TableClasses.h"

namespace configurator {


// Row layout of the tables registered with CRootAccessor, such as AddressSpaceRoot and
// TemplatesRoot, and the one map here with neither a ParentID nor a Sequence row. Each entry gives
// the member's offset, the column name, the header string id, the lookup table or null, the
// visibility, the role and the list column format. Each call builds a new vector, so a caller may
// change its copy without touching what another caller gets.
std::vector<SFieldMapEntry> GroupRootFieldMap() {
  // Throughout these maps the role is 0 on ID, 1 on ParentID, 2 on a column that names a lookup
  // table, 3 on RecursiveParentID, 6 on Sequence and -1 on the remaining columns. A header of -1
  // goes together with visibility 0 and zero format values, as on ID here. Name has header 300,
  // visibility 1, role -1 and the format values 150 and 0.
  return {
      {offsetof(CRootAccessor, m_ID), "ID", -1, nullptr, 0, 0, 0, 0},
      {offsetof(CRootAccessor, m_Name), "Name", 300, nullptr, 1, -1, 150, 0},
  };
}

// offsetof ties a row to its member at compile time, so renaming a member of CPortsAccessor stops
// the build until the row follows. The quoted column name is plain text with no such check: when a
// column is renamed, the string has to be changed here by hand.
std::vector<SFieldMapEntry> PortsFieldMap() {
  // List order comes from the order of the rows and not from the header ids: TransmissionMode has
  // 303, ByteSize after it 327, and StopBits further down 305. A new column therefore goes where
  // it should appear, whatever its id. The columns from BaudRate to StopBits end in 1, the shown
  // ones before them in 0.
  return {
      {offsetof(CPortsAccessor, m_ID), "ID", -1, nullptr, 0, 0, 0, 0},
      {offsetof(CPortsAccessor, m_ParentID), "ParentID", -1, nullptr, 0, 1, 0, 0},
      {offsetof(CPortsAccessor, m_Name), "Name", 300, nullptr, 1, -1, 150, 0},
      {offsetof(CPortsAccessor, m_Simulate), "Simulate", 2001, nullptr, 1, -1, 60, 0},
      {offsetof(CPortsAccessor, m_FileName), "FileName", 301, nullptr, 1, -1, 60, 0},
      {offsetof(CPortsAccessor, m_BaudRate), "BaudRate", 302, nullptr, 1, -1, 70, 1},
      {offsetof(CPortsAccessor, m_TransmissionMode), "TransmissionMode", 303, nullptr, 1, -1, 110, 1},
      {offsetof(CPortsAccessor, m_ByteSize), "ByteSize", 327, nullptr, 1, -1, 60, 1},
      {offsetof(CPortsAccessor, m_OutxCtsFlow), "OutxCtsFlow", 328, nullptr, 1, -1, 40, 1},
      {offsetof(CPortsAccessor, m_ParityChecking), "ParityChecking", 329, nullptr, 1, -1, 90, 1},
      {offsetof(CPortsAccessor, m_ParityScheme), "ParityScheme", 330, nullptr, 1, -1, 80, 1},
      {offsetof(CPortsAccessor, m_RtsControl), "RtsControl", 331, nullptr, 1, -1, 70, 1},
      {offsetof(CPortsAccessor, m_StopBits), "StopBits", 305, nullptr, 1, -1, 60, 1},
      {offsetof(CPortsAccessor, m_Sequence), "Sequence", -1, nullptr, 0, 6, 0, 0},
  };
}

// Three columns refer to other tables: Parameters to DeviceParameters, TemplateIDSimple to
// Template1FoldersRoot and TemplateIDParam to Template2FoldersRoot. The lookup name and role 2 go
// together in all the maps, so a new reference takes both. Spell the name exactly as the table is
// registered in TablesDef.cpp, because the parent chain of a lookup is found by exact table name.
std::vector<SFieldMapEntry> DevicesFieldMap() {
  // A header id does not make a column visible: UseTemplateSimple, UseTemplateParam and
  // StartingAddressBase have the headers 1108, 1110 and 1117 but visibility 0, while the two
  // template ids beside them have visibility 1. Sequence is not the last row here, since five
  // columns follow it, so it has to be recognised by its role 6 and not by its position.
  return {
      {offsetof(CDevicesAccessor, m_ID), "ID", -1, nullptr, 0, 0, 0, 0},
      {offsetof(CDevicesAccessor, m_ParentID), "ParentID", -1, nullptr, 0, 1, 0, 0},
      {offsetof(CDevicesAccessor, m_Name), "Name", 300, nullptr, 1, -1, 150, 0},
      {offsetof(CDevicesAccessor, m_Simulate), "Simulate", 2001, nullptr, 1, -1, 60, 0},
      {offsetof(CDevicesAccessor, m_Type), "Type", 307, nullptr, 1, -1, 80, 0},
      {offsetof(CDevicesAccessor, m_Address), "Address", 306, nullptr, 1, -1, 60, 1},
      {offsetof(CDevicesAccessor, m_MaxMergeBits), "MaxMergeBits", 332, nullptr, 1, -1, 80, 1},
      {offsetof(CDevicesAccessor, m_MaxMergeWords), "MaxMergeWords", 333, nullptr, 1, -1, 80, 1},
      {offsetof(CDevicesAccessor, m_Parameters), "Parameters", 334, "DeviceParameters", 1, 2, 80, 0},
      {offsetof(CDevicesAccessor, m_ReadTimeout), "ReadTimeout", 335, nullptr, 1, -1, 80, 1},
      {offsetof(CDevicesAccessor, m_WriteTimeout), "WriteTimeout", 336, nullptr, 1, -1, 80, 1},
      {offsetof(CDevicesAccessor, m_TimeoutsToSuspend), "TimeoutsToSuspend", 481, nullptr, 1, -1, 80, 1},
      {offsetof(CDevicesAccessor, m_SuspendPeriod), "SuspendPeriod", 482, nullptr, 1, -1, 80, 1},
      {offsetof(CDevicesAccessor, m_Sequence), "Sequence", -1, nullptr, 0, 6, 0, 0},
      {offsetof(CDevicesAccessor, m_UseTemplateSimple), "UseTemplateSimple", 1108, nullptr, 0, -1, 80, 1},
      {offsetof(CDevicesAccessor, m_TemplateIDSimple), "TemplateIDSimple", 1109, "Template1FoldersRoot", 1, 2, 80, 0},
      {offsetof(CDevicesAccessor, m_UseTemplateParam), "UseTemplateParam", 1110, nullptr, 0, -1, 80, 1},
      {offsetof(CDevicesAccessor, m_TemplateIDParam), "TemplateIDParam", 1111, "Template2FoldersRoot", 1, 2, 80, 0},
      {offsetof(CDevicesAccessor, m_StartingAddressBase), "StartingAddressBase", 1117, nullptr, 0, -1, 80, 1},
  };
}

// Folders can lie inside folders, so a row has two parent columns: ParentID with role 1 and
// RecursiveParentID with role 3. The RecursiveParentID entry is also the one that spells out a
// ninth value, 6; the other rows leave that field at its default.
std::vector<SFieldMapEntry> FoldersFieldMap() {
  // The last five rows repeat those of DevicesFieldMap with the same names, ids and lookup tables,
  // but their offsets are taken in CRecursiveTemplateFoldersAccessor. A row pasted from the other
  // map with its class name unchanged would still compile and then point at the wrong place in the
  // folder row, so the accessor class has to be changed with it.
  return {
      {offsetof(CRecursiveTemplateFoldersAccessor, m_ID), "ID", -1, nullptr, 0, 0, 0, 0},
      {offsetof(CRecursiveTemplateFoldersAccessor, m_ParentID), "ParentID", -1, nullptr, 0, 1, 0, 0},
      {offsetof(CRecursiveTemplateFoldersAccessor, m_RecursiveParentID), "RecursiveParentID", -1, nullptr, 0, 3, 0, 0, 6},
      {offsetof(CRecursiveTemplateFoldersAccessor, m_Name), "Name", 300, nullptr, 1, -1, 150, 0},
      {offsetof(CRecursiveTemplateFoldersAccessor, m_Simulate), "Simulate", 2001, nullptr, 1, -1, 60, 0},
      {offsetof(CRecursiveTemplateFoldersAccessor, m_Sequence), "Sequence", -1, nullptr, 0, 6, 0, 0},
      {offsetof(CRecursiveTemplateFoldersAccessor, m_UseTemplateSimple), "UseTemplateSimple", 1108, nullptr, 0, -1, 80, 1},
      {offsetof(CRecursiveTemplateFoldersAccessor, m_TemplateIDSimple), "TemplateIDSimple", 1109, "Template1FoldersRoot", 1, 2, 80, 0},
      {offsetof(CRecursiveTemplateFoldersAccessor, m_UseTemplateParam), "UseTemplateParam", 1110, nullptr, 0, -1, 80, 1},
      {offsetof(CRecursiveTemplateFoldersAccessor, m_TemplateIDParam), "TemplateIDParam", 1111, "Template2FoldersRoot", 1, 2, 80, 0},
      {offsetof(CRecursiveTemplateFoldersAccessor, m_StartingAddressBase), "StartingAddressBase", 1117, nullptr, 0, -1, 80, 1},
  };
}

// Four tables are registered with this layout: DataItemsRoot, DataItems, Template1DataItemsRoot
// and Template1DataItems. Template2DataItemsFieldMap also starts from this list, so a column
// added, moved or removed here changes the second template's items as well. The StartingAddress
// row has to stay, because that function looks it up by its offset.
std::vector<SFieldMapEntry> DataItemsFieldMap() {
  // Eight of the 36 columns have visibility 1; the rest are listed with 0. The four lookup columns
  // are split between the two: SimulationSignal and Conversion have 0, the limit and digital alarm
  // definitions have 1, yet all four have role 2, so a reference counts as one whether it is
  // visible or not. Monitor is the one column in these maps that has neither a header nor a role.
  return {
      {offsetof(CDataItemsAccessor, m_ID), "ID", -1, nullptr, 0, 0, 0, 0},
      {offsetof(CDataItemsAccessor, m_ParentID), "ParentID", -1, nullptr, 0, 1, 0, 0},
      {offsetof(CDataItemsAccessor, m_Name), "Name", 300, nullptr, 1, -1, 150, 0},
      {offsetof(CDataItemsAccessor, m_Simulate), "Simulate", 2001, nullptr, 1, -1, 60, 0},
      {offsetof(CDataItemsAccessor, m_SimulationSignal), "SimulationSignal", 339, "SimulationSignals", 0, 2, 80, 0},
      {offsetof(CDataItemsAccessor, m_LocationType), "LocationType", 341, nullptr, 1, -1, 150, 0},
      {offsetof(CDataItemsAccessor, m_StartingAddress), "StartingAddress", 342, nullptr, 1, -1, 80, 1},
      {offsetof(CDataItemsAccessor, m_BitField), "BitField", 343, nullptr, 0, -1, 80, 0},
      {offsetof(CDataItemsAccessor, m_BitNumber), "BitNumber", 344, nullptr, 0, -1, 80, 1},
      {offsetof(CDataItemsAccessor, m_BitCount), "BitCount", 345, nullptr, 0, -1, 80, 1},
      {offsetof(CDataItemsAccessor, m_ModbusType), "ModbusType", 346, nullptr, 1, -1, 80, 0},
      {offsetof(CDataItemsAccessor, m_DataLength), "DataLength", 347, nullptr, 0, -1, 80, 1},
      {offsetof(CDataItemsAccessor, m_Vector), "Vector", 483, nullptr, 0, -1, 60, 0},
      {offsetof(CDataItemsAccessor, m_VectorNumElements), "VectorNumElements", 484, nullptr, 0, -1, 80, 1},
      {offsetof(CDataItemsAccessor, m_Manual), "Manual", 337, nullptr, 0, -1, 80, 0},
      {offsetof(CDataItemsAccessor, m_ManualValue), "ManualValue", 338, nullptr, 0, -1, 150, 0},
      {offsetof(CDataItemsAccessor, m_UseConversion), "UseConversion", 2002, nullptr, 0, -1, 80, 0},
      {offsetof(CDataItemsAccessor, m_Conversion), "Conversion", 340, "Conversions", 0, 2, 80, 0},
      {offsetof(CDataItemsAccessor, m_MessagePrefix), "MessagePrefix", 459, nullptr, 0, -1, 150, 0},
      {offsetof(CDataItemsAccessor, m_GenerateAlarms), "GenerateAlarms", 458, nullptr, 1, -1, 100, 0},
      {offsetof(CDataItemsAccessor, m_LimitAlarmDefinition), "LimitAlarmDefinition", 456, "LimitAlarmDefinitions", 1, 2, 100, 0},
      {offsetof(CDataItemsAccessor, m_DigitalAlarmDefinition), "DigitalAlarmDefinition", 457, "DigitalAlarmDefinitions", 1, 2, 100, 0},
      {offsetof(CDataItemsAccessor, m_EUUnits), "EUUnits", 348, nullptr, 0, -1, 150, 0},
      {offsetof(CDataItemsAccessor, m_Description), "Description", 349, nullptr, 0, -1, 150, 0},
      {offsetof(CDataItemsAccessor, m_CloseLabel), "CloseLabel", 350, nullptr, 0, -1, 150, 0},
      {offsetof(CDataItemsAccessor, m_OpenLabel), "OpenLabel", 351, nullptr, 0, -1, 150, 0},
      {offsetof(CDataItemsAccessor, m_DefDisplay), "DefDisplay", 352, nullptr, 0, -1, 150, 0},
      {offsetof(CDataItemsAccessor, m_FgColor), "FgColor", 353, nullptr, 0, -1, 80, 0},
      {offsetof(CDataItemsAccessor, m_BkColor), "BkColor", 354, nullptr, 0, -1, 80, 0},
      {offsetof(CDataItemsAccessor, m_Blink), "Blink", 355, nullptr, 0, -1, 80, 0},
      {offsetof(CDataItemsAccessor, m_BMPFile), "BMPFile", 356, nullptr, 0, -1, 150, 0},
      {offsetof(CDataItemsAccessor, m_SoundFile), "SoundFile", 357, nullptr, 0, -1, 150, 0},
      {offsetof(CDataItemsAccessor, m_HTMLFile), "HTMLFile", 358, nullptr, 0, -1, 150, 0},
      {offsetof(CDataItemsAccessor, m_AVIFile), "AVIFile", 359, nullptr, 0, -1, 150, 0},
      {offsetof(CDataItemsAccessor, m_Monitor), "Monitor", -1, nullptr, 0, -1, 0, 0},
      {offsetof(CDataItemsAccessor, m_Sequence), "Sequence", -1, nullptr, 0, 6, 0, 0},
  };
}

// This is the table that the Conversion column of DataItemsFieldMap refers to, under the name
// Conversions. Every column with a header has visibility 1, so only ID, ParentID and Sequence are
// kept out of sight.
std::vector<SFieldMapEntry> ConversionsFieldMap() {
  // Type and Clamping end in 0 and the six range and clamp limits in 1, although their other
  // format value is 80 in each case, so the two format values have to be chosen separately. Header
  // 307 on Type is shared with the Devices and SimulationSignals maps: a change to that string
  // shows in all three.
  return {
      {offsetof(CConversionsAccessor, m_ID), "ID", -1, nullptr, 0, 0, 0, 0},
      {offsetof(CConversionsAccessor, m_ParentID), "ParentID", -1, nullptr, 0, 1, 0, 0},
      {offsetof(CConversionsAccessor, m_Name), "Name", 300, nullptr, 1, -1, 150, 0},
      {offsetof(CConversionsAccessor, m_Type), "Type", 307, nullptr, 1, -1, 80, 0},
      {offsetof(CConversionsAccessor, m_LowEU), "LowEU", 310, nullptr, 1, -1, 80, 1},
      {offsetof(CConversionsAccessor, m_HighEU), "HighEU", 311, nullptr, 1, -1, 80, 1},
      {offsetof(CConversionsAccessor, m_LowIR), "LowIR", 312, nullptr, 1, -1, 80, 1},
      {offsetof(CConversionsAccessor, m_HighIR), "HighIR", 313, nullptr, 1, -1, 80, 1},
      {offsetof(CConversionsAccessor, m_Clamping), "Clamping", 2000, nullptr, 1, -1, 80, 0},
      {offsetof(CConversionsAccessor, m_LowClamp), "LowClamp", 314, nullptr, 1, -1, 80, 1},
      {offsetof(CConversionsAccessor, m_HighClamp), "HighClamp", 315, nullptr, 1, -1, 80, 1},
      {offsetof(CConversionsAccessor, m_Sequence), "Sequence", -1, nullptr, 0, 6, 0, 0},
  };
}

// The Parameters column of DevicesFieldMap refers to this table. The long column names keep the
// underscore of the member, as in m_ReadCoilStatus_MaxCoils and ReadCoilStatus_MaxCoils, and each
// name says whether the limit counts coils, registers or inputs.
std::vector<SFieldMapEntry> DeviceParametersFieldMap() {
  // The six limits have the consecutive headers 316 to 321, but WordSwap and SwapBits continue
  // with 361 and 362. An id can't be worked out from a row's position and must be given for each
  // new row.
  return {
      {offsetof(CDeviceParametersAccessor, m_ID), "ID", -1, nullptr, 0, 0, 0, 0},
      {offsetof(CDeviceParametersAccessor, m_ParentID), "ParentID", -1, nullptr, 0, 1, 0, 0},
      {offsetof(CDeviceParametersAccessor, m_Name), "Name", 300, nullptr, 1, -1, 150, 0},
      {offsetof(CDeviceParametersAccessor, m_ForceMultipleCoils_MaxCoils), "ForceMultipleCoils_MaxCoils", 316, nullptr, 1, -1, 80, 1},
      {offsetof(CDeviceParametersAccessor, m_LoadMultipleRegisters_MaxRegisters), "LoadMultipleRegisters_MaxRegisters", 317, nullptr, 1, -1, 80, 1},
      {offsetof(CDeviceParametersAccessor, m_ReadCoilStatus_MaxCoils), "ReadCoilStatus_MaxCoils", 318, nullptr, 1, -1, 80, 1},
      {offsetof(CDeviceParametersAccessor, m_ReadHoldingRegisters_MaxRegisters), "ReadHoldingRegisters_MaxRegisters", 319, nullptr, 1, -1, 80, 1},
      {offsetof(CDeviceParametersAccessor, m_ReadInputRegisters_MaxRegisters), "ReadInputRegisters_MaxRegisters", 320, nullptr, 1, -1, 80, 1},
      {offsetof(CDeviceParametersAccessor, m_ReadInputStatus_MaxInputs), "ReadInputStatus_MaxInputs", 321, nullptr, 1, -1, 80, 1},
      {offsetof(CDeviceParametersAccessor, m_WordSwap), "WordSwap", 361, nullptr, 1, -1, 80, 1},
      {offsetof(CDeviceParametersAccessor, m_SwapBits), "SwapBits", 362, nullptr, 1, -1, 80, 1},
      {offsetof(CDeviceParametersAccessor, m_Sequence), "Sequence", -1, nullptr, 0, 6, 0, 0},
  };
}

// The SimulationSignal column of DataItemsFieldMap refers to this table. The column name is
// singular and the table name plural, which does no harm, because the reference goes by the lookup
// name in the entry and not by the column's own name.
std::vector<SFieldMapEntry> SimulationSignalsFieldMap() {
  // Between Name and Sequence, Type alone ends in 0; the six columns from Amplitude to Ratio end
  // in 1. Period has header 360 although its neighbours have 323 and 324, so keep the id with its
  // row when rows are moved.
  return {
      {offsetof(CSimulationSignalsAccessor, m_ID), "ID", -1, nullptr, 0, 0, 0, 0},
      {offsetof(CSimulationSignalsAccessor, m_ParentID), "ParentID", -1, nullptr, 0, 1, 0, 0},
      {offsetof(CSimulationSignalsAccessor, m_Name), "Name", 300, nullptr, 1, -1, 150, 0},
      {offsetof(CSimulationSignalsAccessor, m_Type), "Type", 307, nullptr, 1, -1, 80, 0},
      {offsetof(CSimulationSignalsAccessor, m_Amplitude), "Amplitude", 322, nullptr, 1, -1, 80, 1},
      {offsetof(CSimulationSignalsAccessor, m_NumSteps), "NumSteps", 323, nullptr, 1, -1, 80, 1},
      {offsetof(CSimulationSignalsAccessor, m_Period), "Period", 360, nullptr, 1, -1, 80, 1},
      {offsetof(CSimulationSignalsAccessor, m_Phase), "Phase", 324, nullptr, 1, -1, 80, 1},
      {offsetof(CSimulationSignalsAccessor, m_Position), "Position", 326, nullptr, 1, -1, 80, 1},
      {offsetof(CSimulationSignalsAccessor, m_Ratio), "Ratio", 325, nullptr, 1, -1, 80, 1},
      {offsetof(CSimulationSignalsAccessor, m_Sequence), "Sequence", -1, nullptr, 0, 6, 0, 0},
  };
}

// A row describes four levels, HiHi, Hi, Lo and LoLo, and each level has a value, an enable, a
// message body, a severity and an acknowledgement column. A new property of a level therefore
// takes four rows, one for each level. The dead band, the update rate and the two return-to-normal
// columns occur once and apply to the definition as a whole.
std::vector<SFieldMapEntry> LimitAlarmDefinitionsFieldMap() {
  // Name and the four values have visibility 1, all other columns 0. The column name DeadBand
  // differs in case from its member m_Deadband, so a column name can't be derived by cutting the
  // prefix from the member. The values run from highest to lowest, which puts LoValue with header
  // 443 before LoLoValue with 442.
  return {
      {offsetof(CLimitAlarmDefinitionsAccessor, m_ID), "ID", -1, nullptr, 0, 0, 0, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_ParentID), "ParentID", -1, nullptr, 0, 1, 0, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_Name), "Name", 300, nullptr, 1, -1, 150, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_Deadband), "DeadBand", 439, nullptr, 0, -1, 80, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_UpdateRate), "UpdateRate", 460, nullptr, 0, -1, 80, 1},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_HiHiValue), "HiHiValue", 440, nullptr, 1, -1, 80, 1},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_HiValue), "HiValue", 441, nullptr, 1, -1, 80, 1},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_LoValue), "LoValue", 443, nullptr, 1, -1, 80, 1},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_LoLoValue), "LoLoValue", 442, nullptr, 1, -1, 80, 1},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_HiHiEnable), "HiHiEnable", 444, nullptr, 0, -1, 80, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_HiEnable), "HiEnable", 445, nullptr, 0, -1, 80, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_LoEnable), "LoEnable", 446, nullptr, 0, -1, 80, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_LoLoEnable), "LoLoEnable", 447, nullptr, 0, -1, 80, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_HiHiMessageBody), "HiHiMessageBody", 448, nullptr, 0, -1, 150, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_HiHiSeverity), "HiHiSeverity", 452, nullptr, 0, -1, 80, 1},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_HiMessageBody), "HiMessageBody", 449, nullptr, 0, -1, 150, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_HiSeverity), "HiSeverity", 453, nullptr, 0, -1, 80, 1},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_LoMessageBody), "LoMessageBody", 450, nullptr, 0, -1, 150, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_LoSeverity), "LoSeverity", 454, nullptr, 0, -1, 80, 1},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_LoLoMessageBody), "LoLoMessageBody", 451, nullptr, 0, -1, 150, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_LoLoSeverity), "LoLoSeverity", 455, nullptr, 0, -1, 80, 1},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_HiHiAckRequired), "HiHiAckRequired", 461, nullptr, 0, -1, 80, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_HiAckRequired), "HiAckRequired", 462, nullptr, 0, -1, 80, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_LoAckRequired), "LoAckRequired", 463, nullptr, 0, -1, 80, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_LoLoAckRequired), "LoLoAckRequired", 464, nullptr, 0, -1, 80, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_ReturnToNormalEnable), "ReturnToNormalEnable", 465, nullptr, 0, -1, 80, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_ReturnToNormalMessageBody), "ReturnToNormalMessageBody", 466, nullptr, 0, -1, 150, 0},
      {offsetof(CLimitAlarmDefinitionsAccessor, m_Sequence), "Sequence", -1, nullptr, 0, 6, 0, 0},
  };
}

// In contrast to the limit alarms there is a single AlarmValue, so the enable, message, severity
// and acknowledgement columns occur once and have no level in their names. The
// DigitalAlarmDefinition column of DataItemsFieldMap refers to this table.
std::vector<SFieldMapEntry> DigitalAlarmDefinitionsFieldMap() {
  // UpdateRate, ReturnToNormalEnable and ReturnToNormalMessageBody use the headers 460, 465 and
  // 466, the same as in LimitAlarmDefinitionsFieldMap, so a change to one of these strings shows
  // in both tables. Name and AlarmValue are the two columns with visibility 1.
  return {
      {offsetof(CDigitalAlarmDefinitionsAccessor, m_ID), "ID", -1, nullptr, 0, 0, 0, 0},
      {offsetof(CDigitalAlarmDefinitionsAccessor, m_ParentID), "ParentID", -1, nullptr, 0, 1, 0, 0},
      {offsetof(CDigitalAlarmDefinitionsAccessor, m_Name), "Name", 300, nullptr, 1, -1, 150, 0},
      {offsetof(CDigitalAlarmDefinitionsAccessor, m_Enable), "Enable", 435, nullptr, 0, -1, 80, 0},
      {offsetof(CDigitalAlarmDefinitionsAccessor, m_UpdateRate), "UpdateRate", 460, nullptr, 0, -1, 80, 1},
      {offsetof(CDigitalAlarmDefinitionsAccessor, m_AlarmValue), "AlarmValue", 436, nullptr, 1, -1, 80, 1},
      {offsetof(CDigitalAlarmDefinitionsAccessor, m_MessageBody), "MessageBody", 437, nullptr, 0, -1, 80, 1},
      {offsetof(CDigitalAlarmDefinitionsAccessor, m_Severity), "Severity", 438, nullptr, 0, -1, 80, 1},
      {offsetof(CDigitalAlarmDefinitionsAccessor, m_AckRequired), "AckRequired", 467, nullptr, 0, -1, 80, 0},
      {offsetof(CDigitalAlarmDefinitionsAccessor, m_ReturnToNormalEnable), "ReturnToNormalEnable", 465, nullptr, 0, -1, 80, 0},
      {offsetof(CDigitalAlarmDefinitionsAccessor, m_ReturnToNormalMessageBody), "ReturnToNormalMessageBody", 466, nullptr, 0, -1, 150, 0},
      {offsetof(CDigitalAlarmDefinitionsAccessor, m_Sequence), "Sequence", -1, nullptr, 0, 6, 0, 0},
  };
}

// Both Template1FoldersRoot and Template2FoldersRoot are registered with this layout; they are the
// tables that TemplateIDSimple and TemplateIDParam refer to. There is no RecursiveParentID,
// because the nesting starts one level lower, in the tables described by TemplateFoldersFieldMap.
std::vector<SFieldMapEntry> TemplateFoldersRootFieldMap() {
  // Description has the same header, 349, and the same visibility 0 as in DataItemsFieldMap. It
  // stands after Sequence, so here too the last row is not the Sequence column.
  return {
      {offsetof(CTemplateFoldersRootAccessor, m_ID), "ID", -1, nullptr, 0, 0, 0, 0},
      {offsetof(CTemplateFoldersRootAccessor, m_ParentID), "ParentID", -1, nullptr, 0, 1, 0, 0},
      {offsetof(CTemplateFoldersRootAccessor, m_Name), "Name", 300, nullptr, 1, -1, 150, 0},
      {offsetof(CTemplateFoldersRootAccessor, m_Sequence), "Sequence", -1, nullptr, 0, 6, 0, 0},
      {offsetof(CTemplateFoldersRootAccessor, m_Description), "Description", 349, nullptr, 0, -1, 150, 0},
  };
}

// Compared with FoldersFieldMap, the template reference columns and StartingAddressBase are
// absent, so a template folder has no column through which to refer to another template.
// RecursiveParentID is given exactly as there, with role 3 and the ninth value 6.
std::vector<SFieldMapEntry> TemplateFoldersFieldMap() {
  // Sequence comes before Simulate here but after it in FoldersFieldMap, so a column position
  // found in one of the two maps must not be used with the other.
  return {
      {offsetof(CTemplateFoldersAccessor, m_ID), "ID", -1, nullptr, 0, 0, 0, 0},
      {offsetof(CTemplateFoldersAccessor, m_ParentID), "ParentID", -1, nullptr, 0, 1, 0, 0},
      {offsetof(CTemplateFoldersAccessor, m_RecursiveParentID), "RecursiveParentID", -1, nullptr, 0, 3, 0, 0, 6},
      {offsetof(CTemplateFoldersAccessor, m_Name), "Name", 300, nullptr, 1, -1, 150, 0},
      {offsetof(CTemplateFoldersAccessor, m_Sequence), "Sequence", -1, nullptr, 0, 6, 0, 0},
      {offsetof(CTemplateFoldersAccessor, m_Simulate), "Simulate", 2001, nullptr, 1, -1, 60, 0},
  };
}

// The second template's items share the layout of CDataItemsAccessor and differ in one column: the
// member m_StartingAddress appears as StartingAddressOffset. Deriving the map from
// DataItemsFieldMap keeps the other 35 columns the same in both without a second list.
std::vector<SFieldMapEntry> Template2DataItemsFieldMap() {
  // This is a separate vector, so the changes below leave the result of later DataItemsFieldMap
  // calls as it was.
  std::vector<SFieldMapEntry> map = DataItemsFieldMap();
  // The search goes by member offset, so it still finds the row, now at index 6, after rows are
  // reordered or the column is renamed in DataItemsFieldMap. The result is used without a
  // comparison with end(), which relies on that map listing the member.
  const auto address = std::find_if(map.begin(), map.end(), [](const SFieldMapEntry& entry) {
    return entry.offset == offsetof(CDataItemsAccessor, m_StartingAddress);
  });
  // Just the name and the header change, from StartingAddress and 342 to StartingAddressOffset and
  // 1118. The offset, visibility 1, role -1 and the format values 80 and 1 remain, so the column
  // still uses the same member of the row.
  address->name = "StartingAddressOffset";
  address->headerStringId = 1118;
  return map;
}

}  // namespace configurator
