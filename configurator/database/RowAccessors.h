/*
 * Maps rows of the configuration tables onto plain structs. Each struct pairs a value member with
 * a status member, and its column map ties both to a column's ordinal, so the accessor template
 * can fill the record on a fetch. Binding goes by ordinal and not by name: the map's numbers must
 * follow the table's column order, while the order of the members is free. After a fetch, look at
 * the status before using the value, since a NULL column leaves no meaningful value behind.
 */
#pragma once
// The row accessors of the configuration tables: one record per row layout, binding every column
// at its stored position. Texts are UTF-8 with room for their longest value (a character may take
// four bytes); every column has a status, so a NULL reads as NULL. Tables of one layout share a
// record (the group roots; the data-item tables, whose position 28 is StartingAddress or
// StartingAddressOffset; the template roots; the template folders). They live in a namespace: the
// runtime's records of the same tables have the same names, and tests link both programs' code.

#include "platform/oledb/Accessor.h"

namespace configurator {

// The smallest layout, three columns and no Sequence. Its positions 1 to 3 agree with those of the
// other records that have no RecursiveParentID, but the record cannot stand in for them, as it
// binds nothing beyond the name.
struct CRootAccessor {
  LONG m_ID;
  DBSTATUS m_IDStatus;
  LONG m_ParentID;
  DBSTATUS m_ParentIDStatus;
  // Room for 50 characters of four UTF-8 bytes plus the terminator: 50 * 4 + 1 = 201. If the
  // column is widened, this size must grow with it, otherwise a longer name arrives cut off with a
  // truncation status.
  char m_Name[201];
  DBSTATUS m_NameStatus;

  // Ordinals start at 1, because OLE DB reserves 0 for the bookmark. COLUMN_ENTRY_STATUS derives
  // the bound type from the member's C++ type, so changing a member from LONG to DOUBLE, say, also
  // changes the conversion asked of the provider.
  BEGIN_COLUMN_MAP(CRootAccessor)
  COLUMN_ENTRY_STATUS(1, m_ID, m_IDStatus)
  COLUMN_ENTRY_STATUS(2, m_ParentID, m_ParentIDStatus)
  COLUMN_ENTRY_STATUS(3, m_Name, m_NameStatus)
  END_COLUMN_MAP()
};

// Fourteen columns: the ID, parent, name and sequence, then the port's settings. Three of the
// settings are booleans, at positions 5, 10 and 11, and are bound with an explicit type; the
// remaining ones are LONGs except for the file name.
struct CPortsAccessor {
  LONG m_ID;
  DBSTATUS m_IDStatus;
  LONG m_ParentID;
  DBSTATUS m_ParentIDStatus;
  char m_Name[201];
  DBSTATUS m_NameStatus;
  LONG m_Sequence;
  DBSTATUS m_SequenceStatus;
  // VARIANT_BOOL is a typedef of short, so type deduction would bind it as a 16-bit integer. That
  // is why the map names DBTYPE_BOOL for it. A true value is VARIANT_TRUE, which is -1, so test it
  // against VARIANT_FALSE and do not compare it with 1.
  VARIANT_BOOL m_Simulate;
  DBSTATUS m_SimulateStatus;
  LONG m_TransmissionMode;
  DBSTATUS m_TransmissionModeStatus;
  // Sized like the name, for 50 characters, unlike the file columns of the data items, which have
  // room for 255.
  char m_FileName[201];
  DBSTATUS m_FileNameStatus;
  LONG m_BaudRate;
  DBSTATUS m_BaudRateStatus;
  LONG m_ByteSize;
  DBSTATUS m_ByteSizeStatus;
  VARIANT_BOOL m_OutxCtsFlow;
  DBSTATUS m_OutxCtsFlowStatus;
  VARIANT_BOOL m_ParityChecking;
  DBSTATUS m_ParityCheckingStatus;
  LONG m_ParityScheme;
  DBSTATUS m_ParitySchemeStatus;
  LONG m_RtsControl;
  DBSTATUS m_RtsControlStatus;
  LONG m_StopBits;
  DBSTATUS m_StopBitsStatus;

  // The two macros take their arguments in different orders: COLUMN_ENTRY_STATUS wants value then
  // status, COLUMN_ENTRY_TYPE_STATUS wants type, status, then value. Swapping the last two would
  // bind the four-byte status as the boolean.
  BEGIN_COLUMN_MAP(CPortsAccessor)
  COLUMN_ENTRY_STATUS(1, m_ID, m_IDStatus)
  COLUMN_ENTRY_STATUS(2, m_ParentID, m_ParentIDStatus)
  COLUMN_ENTRY_STATUS(3, m_Name, m_NameStatus)
  COLUMN_ENTRY_STATUS(4, m_Sequence, m_SequenceStatus)
  COLUMN_ENTRY_TYPE_STATUS(5, DBTYPE_BOOL, m_SimulateStatus, m_Simulate)
  COLUMN_ENTRY_STATUS(6, m_TransmissionMode, m_TransmissionModeStatus)
  COLUMN_ENTRY_STATUS(7, m_FileName, m_FileNameStatus)
  COLUMN_ENTRY_STATUS(8, m_BaudRate, m_BaudRateStatus)
  COLUMN_ENTRY_STATUS(9, m_ByteSize, m_ByteSizeStatus)
  COLUMN_ENTRY_TYPE_STATUS(10, DBTYPE_BOOL, m_OutxCtsFlowStatus, m_OutxCtsFlow)
  COLUMN_ENTRY_TYPE_STATUS(11, DBTYPE_BOOL, m_ParityCheckingStatus, m_ParityChecking)
  COLUMN_ENTRY_STATUS(12, m_ParityScheme, m_ParitySchemeStatus)
  COLUMN_ENTRY_STATUS(13, m_RtsControl, m_RtsControlStatus)
  COLUMN_ENTRY_STATUS(14, m_StopBits, m_StopBitsStatus)
  END_COLUMN_MAP()
};

// Nineteen columns, numbers throughout except for the name. Positions 1 to 5 match CPortsAccessor;
// from 6 on the two differ. The last five, 15 to 19, return in the same order in
// CRecursiveTemplateFoldersAccessor at 7 to 11, so a change to that group concerns both records.
struct CDevicesAccessor {
  LONG m_ID;
  DBSTATUS m_IDStatus;
  LONG m_ParentID;
  DBSTATUS m_ParentIDStatus;
  char m_Name[201];
  DBSTATUS m_NameStatus;
  LONG m_Sequence;
  DBSTATUS m_SequenceStatus;
  VARIANT_BOOL m_Simulate;
  DBSTATUS m_SimulateStatus;
  LONG m_Address;
  DBSTATUS m_AddressStatus;
  LONG m_Type;
  DBSTATUS m_TypeStatus;
  LONG m_Parameters;
  DBSTATUS m_ParametersStatus;
  LONG m_ReadTimeout;
  DBSTATUS m_ReadTimeoutStatus;
  LONG m_WriteTimeout;
  DBSTATUS m_WriteTimeoutStatus;
  LONG m_TimeoutsToSuspend;
  DBSTATUS m_TimeoutsToSuspendStatus;
  LONG m_SuspendPeriod;
  DBSTATUS m_SuspendPeriodStatus;
  LONG m_MaxMergeBits;
  DBSTATUS m_MaxMergeBitsStatus;
  LONG m_MaxMergeWords;
  DBSTATUS m_MaxMergeWordsStatus;
  // Declared SHORT and mapped without an explicit type, so this column is read as a 16-bit integer
  // and not as a DBTYPE_BOOL like m_Simulate. The same holds for m_UseTemplateParam. Turning
  // either into a VARIANT_BOOL entry would change the type requested from the provider.
  SHORT m_UseTemplateSimple;
  DBSTATUS m_UseTemplateSimpleStatus;
  LONG m_TemplateIDSimple;
  DBSTATUS m_TemplateIDSimpleStatus;
  SHORT m_UseTemplateParam;
  DBSTATUS m_UseTemplateParamStatus;
  LONG m_TemplateIDParam;
  DBSTATUS m_TemplateIDParamStatus;
  // A LONG with its own status, so a base of 0 can be told apart from a base that was never set
  // (NULL).
  LONG m_StartingAddressBase;
  DBSTATUS m_StartingAddressBaseStatus;

  // One boolean entry, at position 5; the two SHORT columns at 15 and 17 deliberately go through
  // the plain macro.
  BEGIN_COLUMN_MAP(CDevicesAccessor)
  COLUMN_ENTRY_STATUS(1, m_ID, m_IDStatus)
  COLUMN_ENTRY_STATUS(2, m_ParentID, m_ParentIDStatus)
  COLUMN_ENTRY_STATUS(3, m_Name, m_NameStatus)
  COLUMN_ENTRY_STATUS(4, m_Sequence, m_SequenceStatus)
  COLUMN_ENTRY_TYPE_STATUS(5, DBTYPE_BOOL, m_SimulateStatus, m_Simulate)
  COLUMN_ENTRY_STATUS(6, m_Address, m_AddressStatus)
  COLUMN_ENTRY_STATUS(7, m_Type, m_TypeStatus)
  COLUMN_ENTRY_STATUS(8, m_Parameters, m_ParametersStatus)
  COLUMN_ENTRY_STATUS(9, m_ReadTimeout, m_ReadTimeoutStatus)
  COLUMN_ENTRY_STATUS(10, m_WriteTimeout, m_WriteTimeoutStatus)
  COLUMN_ENTRY_STATUS(11, m_TimeoutsToSuspend, m_TimeoutsToSuspendStatus)
  COLUMN_ENTRY_STATUS(12, m_SuspendPeriod, m_SuspendPeriodStatus)
  COLUMN_ENTRY_STATUS(13, m_MaxMergeBits, m_MaxMergeBitsStatus)
  COLUMN_ENTRY_STATUS(14, m_MaxMergeWords, m_MaxMergeWordsStatus)
  COLUMN_ENTRY_STATUS(15, m_UseTemplateSimple, m_UseTemplateSimpleStatus)
  COLUMN_ENTRY_STATUS(16, m_TemplateIDSimple, m_TemplateIDSimpleStatus)
  COLUMN_ENTRY_STATUS(17, m_UseTemplateParam, m_UseTemplateParamStatus)
  COLUMN_ENTRY_STATUS(18, m_TemplateIDParam, m_TemplateIDParamStatus)
  COLUMN_ENTRY_STATUS(19, m_StartingAddressBase, m_StartingAddressBaseStatus)
  END_COLUMN_MAP()
};

// Eleven columns. The first six are exactly those of CTemplateFoldersAccessor; the other five are
// the template columns also found at the end of CDevicesAccessor, eight positions lower here (15
// becomes 7, 19 becomes 11).
struct CRecursiveTemplateFoldersAccessor {
  LONG m_ID;
  DBSTATUS m_IDStatus;
  LONG m_ParentID;
  DBSTATUS m_ParentIDStatus;
  // Sits at position 3 and pushes the name to 4 and the sequence to 5, one further than in the
  // records without it. Code that addresses columns by number cannot share constants between the
  // two kinds of layout. Its status tells a NULL from an ID of 0.
  LONG m_RecursiveParentID;
  DBSTATUS m_RecursiveParentIDStatus;
  char m_Name[201];
  DBSTATUS m_NameStatus;
  LONG m_Sequence;
  DBSTATUS m_SequenceStatus;
  VARIANT_BOOL m_Simulate;
  DBSTATUS m_SimulateStatus;
  // A 16-bit integer column, as in CDevicesAccessor, next to the true boolean m_Simulate just
  // above; the two kinds have the same C++ size but different bindings.
  SHORT m_UseTemplateSimple;
  DBSTATUS m_UseTemplateSimpleStatus;
  LONG m_TemplateIDSimple;
  DBSTATUS m_TemplateIDSimpleStatus;
  SHORT m_UseTemplateParam;
  DBSTATUS m_UseTemplateParamStatus;
  LONG m_TemplateIDParam;
  DBSTATUS m_TemplateIDParamStatus;
  LONG m_StartingAddressBase;
  DBSTATUS m_StartingAddressBaseStatus;

  // Checking a change here is easiest against CDevicesAccessor: each of the last five ordinals
  // plus 8 must give that record's ordinal for the same member.
  BEGIN_COLUMN_MAP(CRecursiveTemplateFoldersAccessor)
  COLUMN_ENTRY_STATUS(1, m_ID, m_IDStatus)
  COLUMN_ENTRY_STATUS(2, m_ParentID, m_ParentIDStatus)
  COLUMN_ENTRY_STATUS(3, m_RecursiveParentID, m_RecursiveParentIDStatus)
  COLUMN_ENTRY_STATUS(4, m_Name, m_NameStatus)
  COLUMN_ENTRY_STATUS(5, m_Sequence, m_SequenceStatus)
  COLUMN_ENTRY_TYPE_STATUS(6, DBTYPE_BOOL, m_SimulateStatus, m_Simulate)
  COLUMN_ENTRY_STATUS(7, m_UseTemplateSimple, m_UseTemplateSimpleStatus)
  COLUMN_ENTRY_STATUS(8, m_TemplateIDSimple, m_TemplateIDSimpleStatus)
  COLUMN_ENTRY_STATUS(9, m_UseTemplateParam, m_UseTemplateParamStatus)
  COLUMN_ENTRY_STATUS(10, m_TemplateIDParam, m_TemplateIDParamStatus)
  COLUMN_ENTRY_STATUS(11, m_StartingAddressBase, m_StartingAddressBaseStatus)
  END_COLUMN_MAP()
};

// The widest text layout: 37 columns, of which eleven are long texts of 1021 bytes. Those alone
// take 11 * 1021 = 11231 bytes, so each object that embeds this record is over 11 KB; keep that in
// mind before holding many of them or placing them on a small stack.
struct CDataItemsAccessor {
  LONG m_ID;
  DBSTATUS m_IDStatus;
  LONG m_ParentID;
  DBSTATUS m_ParentIDStatus;
  char m_Name[201];
  DBSTATUS m_NameStatus;
  LONG m_Sequence;
  DBSTATUS m_SequenceStatus;
  VARIANT_BOOL m_Monitor;
  DBSTATUS m_MonitorStatus;
  VARIANT_BOOL m_Simulate;
  DBSTATUS m_SimulateStatus;
  LONG m_SimulationSignal;
  DBSTATUS m_SimulationSignalStatus;
  VARIANT_BOOL m_Vector;
  DBSTATUS m_VectorStatus;
  LONG m_VectorLowerBound;
  DBSTATUS m_VectorLowerBoundStatus;
  LONG m_VectorNumElements;
  DBSTATUS m_VectorNumElementsStatus;
  VARIANT_BOOL m_Manual;
  DBSTATUS m_ManualStatus;
  // Room for 255 characters of four UTF-8 bytes plus the terminator: 255 * 4 + 1 = 1021. The
  // manual value is therefore carried as text, whatever the item's data type, and a consumer has
  // to convert it itself.
  char m_ManualValue[1021];
  DBSTATUS m_ManualValueStatus;
  VARIANT_BOOL m_UseConversion;
  DBSTATUS m_UseConversionStatus;
  // Independent of the m_UseConversion flag before it: the record carries both as stored, so a
  // number may be present here while the flag is false.
  LONG m_Conversion;
  DBSTATUS m_ConversionStatus;
  char m_EUUnits[1021];
  DBSTATUS m_EUUnitsStatus;
  char m_Description[1021];
  DBSTATUS m_DescriptionStatus;
  char m_CloseLabel[1021];
  DBSTATUS m_CloseLabelStatus;
  char m_OpenLabel[1021];
  DBSTATUS m_OpenLabelStatus;
  char m_DefDisplay[1021];
  DBSTATUS m_DefDisplayStatus;
  // Both colours are plain LONGs; a status of NULL is the way to see that none is stored, since 0
  // is a valid number.
  LONG m_FgColor;
  DBSTATUS m_FgColorStatus;
  LONG m_BkColor;
  DBSTATUS m_BkColorStatus;
  VARIANT_BOOL m_Blink;
  DBSTATUS m_BlinkStatus;
  char m_BMPFile[1021];
  DBSTATUS m_BMPFileStatus;
  char m_SoundFile[1021];
  DBSTATUS m_SoundFileStatus;
  char m_HTMLFile[1021];
  DBSTATUS m_HTMLFileStatus;
  char m_AVIFile[1021];
  DBSTATUS m_AVIFileStatus;
  LONG m_LocationType;
  DBSTATUS m_LocationTypeStatus;
  // Also receives StartingAddressOffset in the tables that have that column at position 28. The
  // record does not tell which of the two it holds, so code sharing this layout must know the
  // table it opened.
  LONG m_StartingAddress;
  DBSTATUS m_StartingAddressStatus;
  VARIANT_BOOL m_BitField;
  DBSTATUS m_BitFieldStatus;
  LONG m_BitNumber;
  DBSTATUS m_BitNumberStatus;
  LONG m_BitCount;
  DBSTATUS m_BitCountStatus;
  LONG m_ModbusType;
  DBSTATUS m_ModbusTypeStatus;
  LONG m_DataLength;
  DBSTATUS m_DataLengthStatus;
  VARIANT_BOOL m_GenerateAlarms;
  DBSTATUS m_GenerateAlarmsStatus;
  char m_MessagePrefix[1021];
  DBSTATUS m_MessagePrefixStatus;
  // The two alarm definition columns are separate LONGs with separate statuses, so one, both or
  // neither may be NULL in a row.
  LONG m_DigitalAlarmDefinition;
  DBSTATUS m_DigitalAlarmDefinitionStatus;
  LONG m_LimitAlarmDefinition;
  DBSTATUS m_LimitAlarmDefinitionStatus;

  // Eight columns are booleans and need the typed macro: 5, 6, 8, 11, 13, 22, 29 and 34. A column
  // inserted in the middle of the table shifts each ordinal after it, and all of the later entries
  // have to be renumbered together.
  BEGIN_COLUMN_MAP(CDataItemsAccessor)
  COLUMN_ENTRY_STATUS(1, m_ID, m_IDStatus)
  COLUMN_ENTRY_STATUS(2, m_ParentID, m_ParentIDStatus)
  COLUMN_ENTRY_STATUS(3, m_Name, m_NameStatus)
  COLUMN_ENTRY_STATUS(4, m_Sequence, m_SequenceStatus)
  COLUMN_ENTRY_TYPE_STATUS(5, DBTYPE_BOOL, m_MonitorStatus, m_Monitor)
  COLUMN_ENTRY_TYPE_STATUS(6, DBTYPE_BOOL, m_SimulateStatus, m_Simulate)
  COLUMN_ENTRY_STATUS(7, m_SimulationSignal, m_SimulationSignalStatus)
  COLUMN_ENTRY_TYPE_STATUS(8, DBTYPE_BOOL, m_VectorStatus, m_Vector)
  COLUMN_ENTRY_STATUS(9, m_VectorLowerBound, m_VectorLowerBoundStatus)
  COLUMN_ENTRY_STATUS(10, m_VectorNumElements, m_VectorNumElementsStatus)
  COLUMN_ENTRY_TYPE_STATUS(11, DBTYPE_BOOL, m_ManualStatus, m_Manual)
  COLUMN_ENTRY_STATUS(12, m_ManualValue, m_ManualValueStatus)
  COLUMN_ENTRY_TYPE_STATUS(13, DBTYPE_BOOL, m_UseConversionStatus, m_UseConversion)
  COLUMN_ENTRY_STATUS(14, m_Conversion, m_ConversionStatus)
  COLUMN_ENTRY_STATUS(15, m_EUUnits, m_EUUnitsStatus)
  COLUMN_ENTRY_STATUS(16, m_Description, m_DescriptionStatus)
  COLUMN_ENTRY_STATUS(17, m_CloseLabel, m_CloseLabelStatus)
  COLUMN_ENTRY_STATUS(18, m_OpenLabel, m_OpenLabelStatus)
  COLUMN_ENTRY_STATUS(19, m_DefDisplay, m_DefDisplayStatus)
  COLUMN_ENTRY_STATUS(20, m_FgColor, m_FgColorStatus)
  COLUMN_ENTRY_STATUS(21, m_BkColor, m_BkColorStatus)
  COLUMN_ENTRY_TYPE_STATUS(22, DBTYPE_BOOL, m_BlinkStatus, m_Blink)
  COLUMN_ENTRY_STATUS(23, m_BMPFile, m_BMPFileStatus)
  COLUMN_ENTRY_STATUS(24, m_SoundFile, m_SoundFileStatus)
  COLUMN_ENTRY_STATUS(25, m_HTMLFile, m_HTMLFileStatus)
  COLUMN_ENTRY_STATUS(26, m_AVIFile, m_AVIFileStatus)
  COLUMN_ENTRY_STATUS(27, m_LocationType, m_LocationTypeStatus)
  COLUMN_ENTRY_STATUS(28, m_StartingAddress, m_StartingAddressStatus)
  COLUMN_ENTRY_TYPE_STATUS(29, DBTYPE_BOOL, m_BitFieldStatus, m_BitField)
  COLUMN_ENTRY_STATUS(30, m_BitNumber, m_BitNumberStatus)
  COLUMN_ENTRY_STATUS(31, m_BitCount, m_BitCountStatus)
  COLUMN_ENTRY_STATUS(32, m_ModbusType, m_ModbusTypeStatus)
  COLUMN_ENTRY_STATUS(33, m_DataLength, m_DataLengthStatus)
  COLUMN_ENTRY_TYPE_STATUS(34, DBTYPE_BOOL, m_GenerateAlarmsStatus, m_GenerateAlarms)
  COLUMN_ENTRY_STATUS(35, m_MessagePrefix, m_MessagePrefixStatus)
  COLUMN_ENTRY_STATUS(36, m_DigitalAlarmDefinition, m_DigitalAlarmDefinitionStatus)
  COLUMN_ENTRY_STATUS(37, m_LimitAlarmDefinition, m_LimitAlarmDefinitionStatus)
  END_COLUMN_MAP()
};

// Twelve columns. Apart from the type at 5 and the clamping at 10, the values after the sequence
// are doubles: two low/high pairs at 6 to 9 and the clamp pair at 11 and 12.
struct CConversionsAccessor {
  LONG m_ID;
  DBSTATUS m_IDStatus;
  LONG m_ParentID;
  DBSTATUS m_ParentIDStatus;
  char m_Name[201];
  DBSTATUS m_NameStatus;
  LONG m_Sequence;
  DBSTATUS m_SequenceStatus;
  LONG m_Type;
  DBSTATUS m_TypeStatus;
  // Bound as an eight-byte double. ParameterList likewise passes reals as doubles, so a value
  // keeps one width in both directions.
  DOUBLE m_LowEU;
  DBSTATUS m_LowEUStatus;
  DOUBLE m_HighEU;
  DBSTATUS m_HighEUStatus;
  DOUBLE m_LowIR;
  DBSTATUS m_LowIRStatus;
  DOUBLE m_HighIR;
  DBSTATUS m_HighIRStatus;
  // A LONG and not a VARIANT_BOOL, so it can hold more than two values; it stands between the two
  // pairs and the clamp limits in the column order.
  LONG m_Clamping;
  DBSTATUS m_ClampingStatus;
  DOUBLE m_LowClamp;
  DBSTATUS m_LowClampStatus;
  DOUBLE m_HighClamp;
  DBSTATUS m_HighClampStatus;

  // The low member comes before the high one in each pair. Both have the same type, so exchanged
  // ordinals would compile and fetch without any error and simply swap the limits.
  BEGIN_COLUMN_MAP(CConversionsAccessor)
  COLUMN_ENTRY_STATUS(1, m_ID, m_IDStatus)
  COLUMN_ENTRY_STATUS(2, m_ParentID, m_ParentIDStatus)
  COLUMN_ENTRY_STATUS(3, m_Name, m_NameStatus)
  COLUMN_ENTRY_STATUS(4, m_Sequence, m_SequenceStatus)
  COLUMN_ENTRY_STATUS(5, m_Type, m_TypeStatus)
  COLUMN_ENTRY_STATUS(6, m_LowEU, m_LowEUStatus)
  COLUMN_ENTRY_STATUS(7, m_HighEU, m_HighEUStatus)
  COLUMN_ENTRY_STATUS(8, m_LowIR, m_LowIRStatus)
  COLUMN_ENTRY_STATUS(9, m_HighIR, m_HighIRStatus)
  COLUMN_ENTRY_STATUS(10, m_Clamping, m_ClampingStatus)
  COLUMN_ENTRY_STATUS(11, m_LowClamp, m_LowClampStatus)
  COLUMN_ENTRY_STATUS(12, m_HighClamp, m_HighClampStatus)
  END_COLUMN_MAP()
};

// The layout with the most columns, 39, but a compact one: after the name there are only LONGs and
// booleans. The LONGs lie at 5 to 8 and 13 to 16 with four booleans between them, and from 17 to
// the end each column is a boolean.
struct CDeviceParametersAccessor {
  LONG m_ID;
  DBSTATUS m_IDStatus;
  LONG m_ParentID;
  DBSTATUS m_ParentIDStatus;
  char m_Name[201];
  DBSTATUS m_NameStatus;
  LONG m_Sequence;
  DBSTATUS m_SequenceStatus;
  LONG m_ReadCoilStatus_MaxCoils;
  DBSTATUS m_ReadCoilStatus_MaxCoilsStatus;
  LONG m_ReadInputStatus_MaxInputs;
  DBSTATUS m_ReadInputStatus_MaxInputsStatus;
  LONG m_ReadHoldingRegisters_MaxRegisters;
  DBSTATUS m_ReadHoldingRegisters_MaxRegistersStatus;
  LONG m_ReadInputRegisters_MaxRegisters;
  DBSTATUS m_ReadInputRegisters_MaxRegistersStatus;
  // The first of four consecutive booleans, 9 to 12, that interrupt the run of LONG limits; the
  // limits resume at 13.
  VARIANT_BOOL m_Program484_Supported;
  DBSTATUS m_Program484_SupportedStatus;
  VARIANT_BOOL m_Poll484_Supported;
  DBSTATUS m_Poll484_SupportedStatus;
  VARIANT_BOOL m_ProgramGeneral_Supported;
  DBSTATUS m_ProgramGeneral_SupportedStatus;
  VARIANT_BOOL m_PollGeneral_Supported;
  DBSTATUS m_PollGeneral_SupportedStatus;
  LONG m_ForceMultipleCoils_MaxCoils;
  DBSTATUS m_ForceMultipleCoils_MaxCoilsStatus;
  LONG m_LoadMultipleRegisters_MaxRegisters;
  DBSTATUS m_LoadMultipleRegisters_MaxRegistersStatus;
  LONG m_Program_BufferSize;
  DBSTATUS m_Program_BufferSizeStatus;
  LONG m_ExtendedMemorySize;
  DBSTATUS m_ExtendedMemorySizeStatus;
  // The 21 diagnostic flags are separate columns in numeric order, so code nn lies at position nn
  // + 17: code 00 at 17, code 08 at 25 and code 20 at 37. Being separate members, they cannot be
  // indexed as an array, because a status lies between each pair.
  VARIANT_BOOL m_DiagnosticCode00;
  DBSTATUS m_DiagnosticCode00Status;
  VARIANT_BOOL m_DiagnosticCode01;
  DBSTATUS m_DiagnosticCode01Status;
  VARIANT_BOOL m_DiagnosticCode02;
  DBSTATUS m_DiagnosticCode02Status;
  VARIANT_BOOL m_DiagnosticCode03;
  DBSTATUS m_DiagnosticCode03Status;
  VARIANT_BOOL m_DiagnosticCode04;
  DBSTATUS m_DiagnosticCode04Status;
  VARIANT_BOOL m_DiagnosticCode05;
  DBSTATUS m_DiagnosticCode05Status;
  VARIANT_BOOL m_DiagnosticCode06;
  DBSTATUS m_DiagnosticCode06Status;
  VARIANT_BOOL m_DiagnosticCode07;
  DBSTATUS m_DiagnosticCode07Status;
  VARIANT_BOOL m_DiagnosticCode08;
  DBSTATUS m_DiagnosticCode08Status;
  VARIANT_BOOL m_DiagnosticCode09;
  DBSTATUS m_DiagnosticCode09Status;
  VARIANT_BOOL m_DiagnosticCode10;
  DBSTATUS m_DiagnosticCode10Status;
  VARIANT_BOOL m_DiagnosticCode11;
  DBSTATUS m_DiagnosticCode11Status;
  VARIANT_BOOL m_DiagnosticCode12;
  DBSTATUS m_DiagnosticCode12Status;
  VARIANT_BOOL m_DiagnosticCode13;
  DBSTATUS m_DiagnosticCode13Status;
  VARIANT_BOOL m_DiagnosticCode14;
  DBSTATUS m_DiagnosticCode14Status;
  VARIANT_BOOL m_DiagnosticCode15;
  DBSTATUS m_DiagnosticCode15Status;
  VARIANT_BOOL m_DiagnosticCode16;
  DBSTATUS m_DiagnosticCode16Status;
  VARIANT_BOOL m_DiagnosticCode17;
  DBSTATUS m_DiagnosticCode17Status;
  VARIANT_BOOL m_DiagnosticCode18;
  DBSTATUS m_DiagnosticCode18Status;
  VARIANT_BOOL m_DiagnosticCode19;
  DBSTATUS m_DiagnosticCode19Status;
  VARIANT_BOOL m_DiagnosticCode20;
  DBSTATUS m_DiagnosticCode20Status;
  // Follows the last diagnostic flag at 37 + 1 = 38; adding a further diagnostic column before it
  // would move this one and m_SwapBits.
  VARIANT_BOOL m_WordSwap;
  DBSTATUS m_WordSwapStatus;
  VARIANT_BOOL m_SwapBits;
  DBSTATUS m_SwapBitsStatus;

  // Twenty-seven of the entries are booleans. Several member names themselves contain the word
  // Status, such as m_ReadCoilStatus_MaxCoils; the real status member is the one with Status at
  // the very end.
  BEGIN_COLUMN_MAP(CDeviceParametersAccessor)
  COLUMN_ENTRY_STATUS(1, m_ID, m_IDStatus)
  COLUMN_ENTRY_STATUS(2, m_ParentID, m_ParentIDStatus)
  COLUMN_ENTRY_STATUS(3, m_Name, m_NameStatus)
  COLUMN_ENTRY_STATUS(4, m_Sequence, m_SequenceStatus)
  COLUMN_ENTRY_STATUS(5, m_ReadCoilStatus_MaxCoils, m_ReadCoilStatus_MaxCoilsStatus)
  COLUMN_ENTRY_STATUS(6, m_ReadInputStatus_MaxInputs, m_ReadInputStatus_MaxInputsStatus)
  COLUMN_ENTRY_STATUS(7, m_ReadHoldingRegisters_MaxRegisters, m_ReadHoldingRegisters_MaxRegistersStatus)
  COLUMN_ENTRY_STATUS(8, m_ReadInputRegisters_MaxRegisters, m_ReadInputRegisters_MaxRegistersStatus)
  COLUMN_ENTRY_TYPE_STATUS(9, DBTYPE_BOOL, m_Program484_SupportedStatus, m_Program484_Supported)
  COLUMN_ENTRY_TYPE_STATUS(10, DBTYPE_BOOL, m_Poll484_SupportedStatus, m_Poll484_Supported)
  COLUMN_ENTRY_TYPE_STATUS(11, DBTYPE_BOOL, m_ProgramGeneral_SupportedStatus, m_ProgramGeneral_Supported)
  COLUMN_ENTRY_TYPE_STATUS(12, DBTYPE_BOOL, m_PollGeneral_SupportedStatus, m_PollGeneral_Supported)
  COLUMN_ENTRY_STATUS(13, m_ForceMultipleCoils_MaxCoils, m_ForceMultipleCoils_MaxCoilsStatus)
  COLUMN_ENTRY_STATUS(14, m_LoadMultipleRegisters_MaxRegisters, m_LoadMultipleRegisters_MaxRegistersStatus)
  COLUMN_ENTRY_STATUS(15, m_Program_BufferSize, m_Program_BufferSizeStatus)
  COLUMN_ENTRY_STATUS(16, m_ExtendedMemorySize, m_ExtendedMemorySizeStatus)
  COLUMN_ENTRY_TYPE_STATUS(17, DBTYPE_BOOL, m_DiagnosticCode00Status, m_DiagnosticCode00)
  COLUMN_ENTRY_TYPE_STATUS(18, DBTYPE_BOOL, m_DiagnosticCode01Status, m_DiagnosticCode01)
  COLUMN_ENTRY_TYPE_STATUS(19, DBTYPE_BOOL, m_DiagnosticCode02Status, m_DiagnosticCode02)
  COLUMN_ENTRY_TYPE_STATUS(20, DBTYPE_BOOL, m_DiagnosticCode03Status, m_DiagnosticCode03)
  COLUMN_ENTRY_TYPE_STATUS(21, DBTYPE_BOOL, m_DiagnosticCode04Status, m_DiagnosticCode04)
  COLUMN_ENTRY_TYPE_STATUS(22, DBTYPE_BOOL, m_DiagnosticCode05Status, m_DiagnosticCode05)
  COLUMN_ENTRY_TYPE_STATUS(23, DBTYPE_BOOL, m_DiagnosticCode06Status, m_DiagnosticCode06)
  COLUMN_ENTRY_TYPE_STATUS(24, DBTYPE_BOOL, m_DiagnosticCode07Status, m_DiagnosticCode07)
  COLUMN_ENTRY_TYPE_STATUS(25, DBTYPE_BOOL, m_DiagnosticCode08Status, m_DiagnosticCode08)
  COLUMN_ENTRY_TYPE_STATUS(26, DBTYPE_BOOL, m_DiagnosticCode09Status, m_DiagnosticCode09)
  COLUMN_ENTRY_TYPE_STATUS(27, DBTYPE_BOOL, m_DiagnosticCode10Status, m_DiagnosticCode10)
  COLUMN_ENTRY_TYPE_STATUS(28, DBTYPE_BOOL, m_DiagnosticCode11Status, m_DiagnosticCode11)
  COLUMN_ENTRY_TYPE_STATUS(29, DBTYPE_BOOL, m_DiagnosticCode12Status, m_DiagnosticCode12)
  COLUMN_ENTRY_TYPE_STATUS(30, DBTYPE_BOOL, m_DiagnosticCode13Status, m_DiagnosticCode13)
  COLUMN_ENTRY_TYPE_STATUS(31, DBTYPE_BOOL, m_DiagnosticCode14Status, m_DiagnosticCode14)
  COLUMN_ENTRY_TYPE_STATUS(32, DBTYPE_BOOL, m_DiagnosticCode15Status, m_DiagnosticCode15)
  COLUMN_ENTRY_TYPE_STATUS(33, DBTYPE_BOOL, m_DiagnosticCode16Status, m_DiagnosticCode16)
  COLUMN_ENTRY_TYPE_STATUS(34, DBTYPE_BOOL, m_DiagnosticCode17Status, m_DiagnosticCode17)
  COLUMN_ENTRY_TYPE_STATUS(35, DBTYPE_BOOL, m_DiagnosticCode18Status, m_DiagnosticCode18)
  COLUMN_ENTRY_TYPE_STATUS(36, DBTYPE_BOOL, m_DiagnosticCode19Status, m_DiagnosticCode19)
  COLUMN_ENTRY_TYPE_STATUS(37, DBTYPE_BOOL, m_DiagnosticCode20Status, m_DiagnosticCode20)
  COLUMN_ENTRY_TYPE_STATUS(38, DBTYPE_BOOL, m_WordSwapStatus, m_WordSwap)
  COLUMN_ENTRY_TYPE_STATUS(39, DBTYPE_BOOL, m_SwapBitsStatus, m_SwapBits)
  END_COLUMN_MAP()
};

// Eleven columns. Positions 1 to 5 match CConversionsAccessor, type included; then come five
// doubles at 6 to 10 and one LONG. The type alone does not limit what is fetched: each parameter
// column is read for each row, whatever the signal's type.
struct CSimulationSignalsAccessor {
  LONG m_ID;
  DBSTATUS m_IDStatus;
  LONG m_ParentID;
  DBSTATUS m_ParentIDStatus;
  char m_Name[201];
  DBSTATUS m_NameStatus;
  LONG m_Sequence;
  DBSTATUS m_SequenceStatus;
  LONG m_Type;
  DBSTATUS m_TypeStatus;
  DOUBLE m_Position;
  DBSTATUS m_PositionStatus;
  DOUBLE m_Amplitude;
  DBSTATUS m_AmplitudeStatus;
  DOUBLE m_Period;
  DBSTATUS m_PeriodStatus;
  DOUBLE m_Phase;
  DBSTATUS m_PhaseStatus;
  DOUBLE m_Ratio;
  DBSTATUS m_RatioStatus;
  // The only integer among the signal's parameters, so it is bound as a LONG while its neighbours
  // are doubles.
  LONG m_NumSteps;
  DBSTATUS m_NumStepsStatus;

  BEGIN_COLUMN_MAP(CSimulationSignalsAccessor)
  COLUMN_ENTRY_STATUS(1, m_ID, m_IDStatus)
  COLUMN_ENTRY_STATUS(2, m_ParentID, m_ParentIDStatus)
  COLUMN_ENTRY_STATUS(3, m_Name, m_NameStatus)
  COLUMN_ENTRY_STATUS(4, m_Sequence, m_SequenceStatus)
  COLUMN_ENTRY_STATUS(5, m_Type, m_TypeStatus)
  COLUMN_ENTRY_STATUS(6, m_Position, m_PositionStatus)
  COLUMN_ENTRY_STATUS(7, m_Amplitude, m_AmplitudeStatus)
  COLUMN_ENTRY_STATUS(8, m_Period, m_PeriodStatus)
  COLUMN_ENTRY_STATUS(9, m_Phase, m_PhaseStatus)
  COLUMN_ENTRY_STATUS(10, m_Ratio, m_RatioStatus)
  COLUMN_ENTRY_STATUS(11, m_NumSteps, m_NumStepsStatus)
  END_COLUMN_MAP()
};

// Twenty-eight columns: eight shared ones, then four blocks of five with the same inner order of
// enable, value, message, severity and acknowledgement. With five texts of 1021 bytes the record
// takes more than 5 KB. The first seven positions are the same as in
// CDigitalAlarmDefinitionsAccessor.
struct CLimitAlarmDefinitionsAccessor {
  LONG m_ID;
  DBSTATUS m_IDStatus;
  LONG m_ParentID;
  DBSTATUS m_ParentIDStatus;
  char m_Name[201];
  DBSTATUS m_NameStatus;
  LONG m_Sequence;
  DBSTATUS m_SequenceStatus;
  DOUBLE m_UpdateRate;
  DBSTATUS m_UpdateRateStatus;
  VARIANT_BOOL m_ReturnToNormalEnable;
  DBSTATUS m_ReturnToNormalEnableStatus;
  // One message for the return to normal, shared by the four limits, whereas each limit has an
  // alarm message of its own further down.
  char m_ReturnToNormalMessageBody[1021];
  DBSTATUS m_ReturnToNormalMessageBodyStatus;
  DOUBLE m_Deadband;
  DBSTATUS m_DeadbandStatus;
  // The blocks begin at 9 + 5 * k for k from 0 to 3: LoLo at 9, Lo at 14, Hi at 19 and HiHi at 24.
  // Each has its own enable flag, so a limit's value may be stored although that limit is switched
  // off.
  VARIANT_BOOL m_LoLoEnable;
  DBSTATUS m_LoLoEnableStatus;
  DOUBLE m_LoLoValue;
  DBSTATUS m_LoLoValueStatus;
  char m_LoLoMessageBody[1021];
  DBSTATUS m_LoLoMessageBodyStatus;
  LONG m_LoLoSeverity;
  DBSTATUS m_LoLoSeverityStatus;
  VARIANT_BOOL m_LoLoAckRequired;
  DBSTATUS m_LoLoAckRequiredStatus;
  VARIANT_BOOL m_LoEnable;
  DBSTATUS m_LoEnableStatus;
  DOUBLE m_LoValue;
  DBSTATUS m_LoValueStatus;
  char m_LoMessageBody[1021];
  DBSTATUS m_LoMessageBodyStatus;
  LONG m_LoSeverity;
  DBSTATUS m_LoSeverityStatus;
  VARIANT_BOOL m_LoAckRequired;
  DBSTATUS m_LoAckRequiredStatus;
  VARIANT_BOOL m_HiEnable;
  DBSTATUS m_HiEnableStatus;
  DOUBLE m_HiValue;
  DBSTATUS m_HiValueStatus;
  char m_HiMessageBody[1021];
  DBSTATUS m_HiMessageBodyStatus;
  LONG m_HiSeverity;
  DBSTATUS m_HiSeverityStatus;
  VARIANT_BOOL m_HiAckRequired;
  DBSTATUS m_HiAckRequiredStatus;
  VARIANT_BOOL m_HiHiEnable;
  DBSTATUS m_HiHiEnableStatus;
  DOUBLE m_HiHiValue;
  DBSTATUS m_HiHiValueStatus;
  char m_HiHiMessageBody[1021];
  DBSTATUS m_HiHiMessageBodyStatus;
  LONG m_HiHiSeverity;
  DBSTATUS m_HiHiSeverityStatus;
  VARIANT_BOOL m_HiHiAckRequired;
  DBSTATUS m_HiHiAckRequiredStatus;

  // In each block the first and last entries are booleans and use the typed macro. When editing
  // one block, compare it with the next: the same entry there must have an ordinal exactly 5
  // higher.
  BEGIN_COLUMN_MAP(CLimitAlarmDefinitionsAccessor)
  COLUMN_ENTRY_STATUS(1, m_ID, m_IDStatus)
  COLUMN_ENTRY_STATUS(2, m_ParentID, m_ParentIDStatus)
  COLUMN_ENTRY_STATUS(3, m_Name, m_NameStatus)
  COLUMN_ENTRY_STATUS(4, m_Sequence, m_SequenceStatus)
  COLUMN_ENTRY_STATUS(5, m_UpdateRate, m_UpdateRateStatus)
  COLUMN_ENTRY_TYPE_STATUS(6, DBTYPE_BOOL, m_ReturnToNormalEnableStatus, m_ReturnToNormalEnable)
  COLUMN_ENTRY_STATUS(7, m_ReturnToNormalMessageBody, m_ReturnToNormalMessageBodyStatus)
  COLUMN_ENTRY_STATUS(8, m_Deadband, m_DeadbandStatus)
  COLUMN_ENTRY_TYPE_STATUS(9, DBTYPE_BOOL, m_LoLoEnableStatus, m_LoLoEnable)
  COLUMN_ENTRY_STATUS(10, m_LoLoValue, m_LoLoValueStatus)
  COLUMN_ENTRY_STATUS(11, m_LoLoMessageBody, m_LoLoMessageBodyStatus)
  COLUMN_ENTRY_STATUS(12, m_LoLoSeverity, m_LoLoSeverityStatus)
  COLUMN_ENTRY_TYPE_STATUS(13, DBTYPE_BOOL, m_LoLoAckRequiredStatus, m_LoLoAckRequired)
  COLUMN_ENTRY_TYPE_STATUS(14, DBTYPE_BOOL, m_LoEnableStatus, m_LoEnable)
  COLUMN_ENTRY_STATUS(15, m_LoValue, m_LoValueStatus)
  COLUMN_ENTRY_STATUS(16, m_LoMessageBody, m_LoMessageBodyStatus)
  COLUMN_ENTRY_STATUS(17, m_LoSeverity, m_LoSeverityStatus)
  COLUMN_ENTRY_TYPE_STATUS(18, DBTYPE_BOOL, m_LoAckRequiredStatus, m_LoAckRequired)
  COLUMN_ENTRY_TYPE_STATUS(19, DBTYPE_BOOL, m_HiEnableStatus, m_HiEnable)
  COLUMN_ENTRY_STATUS(20, m_HiValue, m_HiValueStatus)
  COLUMN_ENTRY_STATUS(21, m_HiMessageBody, m_HiMessageBodyStatus)
  COLUMN_ENTRY_STATUS(22, m_HiSeverity, m_HiSeverityStatus)
  COLUMN_ENTRY_TYPE_STATUS(23, DBTYPE_BOOL, m_HiAckRequiredStatus, m_HiAckRequired)
  COLUMN_ENTRY_TYPE_STATUS(24, DBTYPE_BOOL, m_HiHiEnableStatus, m_HiHiEnable)
  COLUMN_ENTRY_STATUS(25, m_HiHiValue, m_HiHiValueStatus)
  COLUMN_ENTRY_STATUS(26, m_HiHiMessageBody, m_HiHiMessageBodyStatus)
  COLUMN_ENTRY_STATUS(27, m_HiHiSeverity, m_HiHiSeverityStatus)
  COLUMN_ENTRY_TYPE_STATUS(28, DBTYPE_BOOL, m_HiHiAckRequiredStatus, m_HiHiAckRequired)
  END_COLUMN_MAP()
};

// Twelve columns. It starts like the limit definitions up to position 7, then has a single alarm
// block at 8 to 12 with no deadband, so position 8 is a boolean here and a double there.
struct CDigitalAlarmDefinitionsAccessor {
  LONG m_ID;
  DBSTATUS m_IDStatus;
  LONG m_ParentID;
  DBSTATUS m_ParentIDStatus;
  char m_Name[201];
  DBSTATUS m_NameStatus;
  LONG m_Sequence;
  DBSTATUS m_SequenceStatus;
  DOUBLE m_UpdateRate;
  DBSTATUS m_UpdateRateStatus;
  VARIANT_BOOL m_ReturnToNormalEnable;
  DBSTATUS m_ReturnToNormalEnableStatus;
  char m_ReturnToNormalMessageBody[1021];
  DBSTATUS m_ReturnToNormalMessageBodyStatus;
  VARIANT_BOOL m_Enable;
  DBSTATUS m_EnableStatus;
  // A boolean where the limit blocks hold a double: the alarm is tied to a state and not to a
  // threshold. False is a regular setting, so only the status can show that it is missing.
  VARIANT_BOOL m_AlarmValue;
  DBSTATUS m_AlarmValueStatus;
  char m_MessageBody[1021];
  DBSTATUS m_MessageBodyStatus;
  LONG m_Severity;
  DBSTATUS m_SeverityStatus;
  VARIANT_BOOL m_AckRequired;
  DBSTATUS m_AckRequiredStatus;

  // The block follows the order of a limit block, so its severity is at 8 + 3 = 11 and its
  // acknowledgement flag at 8 + 4 = 12.
  BEGIN_COLUMN_MAP(CDigitalAlarmDefinitionsAccessor)
  COLUMN_ENTRY_STATUS(1, m_ID, m_IDStatus)
  COLUMN_ENTRY_STATUS(2, m_ParentID, m_ParentIDStatus)
  COLUMN_ENTRY_STATUS(3, m_Name, m_NameStatus)
  COLUMN_ENTRY_STATUS(4, m_Sequence, m_SequenceStatus)
  COLUMN_ENTRY_STATUS(5, m_UpdateRate, m_UpdateRateStatus)
  COLUMN_ENTRY_TYPE_STATUS(6, DBTYPE_BOOL, m_ReturnToNormalEnableStatus, m_ReturnToNormalEnable)
  COLUMN_ENTRY_STATUS(7, m_ReturnToNormalMessageBody, m_ReturnToNormalMessageBodyStatus)
  COLUMN_ENTRY_TYPE_STATUS(8, DBTYPE_BOOL, m_EnableStatus, m_Enable)
  COLUMN_ENTRY_TYPE_STATUS(9, DBTYPE_BOOL, m_AlarmValueStatus, m_AlarmValue)
  COLUMN_ENTRY_STATUS(10, m_MessageBody, m_MessageBodyStatus)
  COLUMN_ENTRY_STATUS(11, m_Severity, m_SeverityStatus)
  COLUMN_ENTRY_TYPE_STATUS(12, DBTYPE_BOOL, m_AckRequiredStatus, m_AckRequired)
  END_COLUMN_MAP()
};

// Five columns: those of CRootAccessor at 1 to 3, then the sequence and a description. Reading
// such a table through CRootAccessor would leave the last two unbound.
struct CTemplateFoldersRootAccessor {
  LONG m_ID;
  DBSTATUS m_IDStatus;
  LONG m_ParentID;
  DBSTATUS m_ParentIDStatus;
  char m_Name[201];
  DBSTATUS m_NameStatus;
  LONG m_Sequence;
  DBSTATUS m_SequenceStatus;
  // Uses the 1021-byte size of the long texts, five times the room of the name; both hold UTF-8
  // and need conversion before they are passed on as wide text.
  char m_Description[1021];
  DBSTATUS m_DescriptionStatus;

  BEGIN_COLUMN_MAP(CTemplateFoldersRootAccessor)
  COLUMN_ENTRY_STATUS(1, m_ID, m_IDStatus)
  COLUMN_ENTRY_STATUS(2, m_ParentID, m_ParentIDStatus)
  COLUMN_ENTRY_STATUS(3, m_Name, m_NameStatus)
  COLUMN_ENTRY_STATUS(4, m_Sequence, m_SequenceStatus)
  COLUMN_ENTRY_STATUS(5, m_Description, m_DescriptionStatus)
  END_COLUMN_MAP()
};

// Six columns, the same as the first six of CRecursiveTemplateFoldersAccessor. Despite the similar
// names, its layout differs from CTemplateFoldersRootAccessor from position 3 on, where that
// record has the name and this one the recursive parent.
struct CTemplateFoldersAccessor {
  LONG m_ID;
  DBSTATUS m_IDStatus;
  LONG m_ParentID;
  DBSTATUS m_ParentIDStatus;
  // A second parent link beside m_ParentID, each with its own status. Check both statuses
  // separately, since a NULL in one says nothing about the other.
  LONG m_RecursiveParentID;
  DBSTATUS m_RecursiveParentIDStatus;
  char m_Name[201];
  DBSTATUS m_NameStatus;
  LONG m_Sequence;
  DBSTATUS m_SequenceStatus;
  VARIANT_BOOL m_Simulate;
  DBSTATUS m_SimulateStatus;

  // Position 3 is a LONG and position 4 the text. Renumbering them as in the records without a
  // recursive parent would ask the provider to convert a name to a number.
  BEGIN_COLUMN_MAP(CTemplateFoldersAccessor)
  COLUMN_ENTRY_STATUS(1, m_ID, m_IDStatus)
  COLUMN_ENTRY_STATUS(2, m_ParentID, m_ParentIDStatus)
  COLUMN_ENTRY_STATUS(3, m_RecursiveParentID, m_RecursiveParentIDStatus)
  COLUMN_ENTRY_STATUS(4, m_Name, m_NameStatus)
  COLUMN_ENTRY_STATUS(5, m_Sequence, m_SequenceStatus)
  COLUMN_ENTRY_TYPE_STATUS(6, DBTYPE_BOOL, m_SimulateStatus, m_Simulate)
  END_COLUMN_MAP()
};

}  // namespace configurator
