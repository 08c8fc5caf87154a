/*
 * Lays out fixed row buffers whose fields a column map ties to table ordinals, so a fetched row
 * lands in a plain struct that handlers read field by field. A plain entry takes the database type
 * from the field's C++ type; yes/no columns, the date and the address column name theirs, because
 * their C++ type would give a wrong one or none. The data-item tables share one template, whose
 * parameter supplies just the address column. Inserting a column into a table means renumbering
 * each entry after it.
 */
#pragma once
// The records of the address-space tables and of DeletedObjects, bound by column position: the
// n-th column of the table must be the n-th column listed here. Columns that can hold NULL where
// a handler must tell NULL from 0 carry a status. Every record is cleared before each row.

#include "platform/oledb/Accessor.h"
#include "runtime/configload/RecordText.h"

// One row of DeletedObjects. The object is named by m_TableID and m_ID together.
struct CDeletedObjectsAccessor {
  LONG m_Sequence;
  // DBSTATUS_S_OK means that the column held a value, DBSTATUS_S_ISNULL that it was NULL. Test it
  // before using the value, since a cleared record shows 0 for NULL as well.
  DBSTATUS m_SequenceStatus;
  // A DATE is a double that counts days from 30 December 1899, with the time of day as the
  // fraction: 2.5 is noon on 1 January 1900. That is why the map binds it as DBTYPE_R8.
  DATE m_TimeStamp;
  DBSTATUS m_TimeStampStatus;
  LONG m_TableID;
  LONG m_ID;

  // The two status macros order their arguments differently: COLUMN_ENTRY_STATUS names the value
  // and then the status, COLUMN_ENTRY_TYPE_STATUS the status and then the value.
  BEGIN_COLUMN_MAP(CDeletedObjectsAccessor)
  COLUMN_ENTRY_STATUS(1, m_Sequence, m_SequenceStatus)
  COLUMN_ENTRY_TYPE_STATUS(2, DBTYPE_R8, m_TimeStampStatus, m_TimeStamp)
  COLUMN_ENTRY(3, m_TableID)
  COLUMN_ENTRY(4, m_ID)
  END_COLUMN_MAP()
};

// "Template1FoldersRoot" and "Template2FoldersRoot".
struct CTemplateFoldersRootAccessor {
  LONG m_ID;
  // Bound without a status, so a NULL here cannot be told from a stored 0.
  LONG m_ParentID;
  // Bound as text with the size of the whole array, terminating zero included, so at most
  // kRecordNameBytes - 1 bytes of a name fit.
  char m_Name[kRecordNameBytes];
  LONG m_Sequence;
  char m_Description[kRecordTextBytes];

  BEGIN_COLUMN_MAP(CTemplateFoldersRootAccessor)
  COLUMN_ENTRY(1, m_ID)
  COLUMN_ENTRY(2, m_ParentID)
  COLUMN_ENTRY(3, m_Name)
  COLUMN_ENTRY(4, m_Sequence)
  COLUMN_ENTRY(5, m_Description)
  END_COLUMN_MAP()
};

// "Template1Folders" and "Template2Folders".
struct CTemplateFoldersAccessor {
  LONG m_ID;
  LONG m_ParentID;
  // Has no status here, unlike the same column in the record of "Folders", so code for template
  // folders cannot test it for NULL.
  LONG m_RecursiveParentID;
  char m_Name[kRecordNameBytes];
  LONG m_Sequence;
  // To the compiler VARIANT_BOOL is a short, which a plain entry would bind as a two-byte integer.
  // The map therefore names DBTYPE_BOOL, which delivers 0 or -1.
  VARIANT_BOOL m_Simulate;

  BEGIN_COLUMN_MAP(CTemplateFoldersAccessor)
  COLUMN_ENTRY(1, m_ID)
  COLUMN_ENTRY(2, m_ParentID)
  COLUMN_ENTRY(3, m_RecursiveParentID)
  COLUMN_ENTRY(4, m_Name)
  COLUMN_ENTRY(5, m_Sequence)
  COLUMN_ENTRY_TYPE(6, DBTYPE_BOOL, m_Simulate)
  END_COLUMN_MAP()
};

// "Folders".
struct CRecursiveTemplateFoldersAccessor {
  LONG m_ID;
  LONG m_ParentID;
  LONG m_RecursiveParentID;
  // Tells a folder with no recursive parent (NULL) from one whose stored ID is 0.
  DBSTATUS m_RecursiveParentIDStatus;
  char m_Name[kRecordNameBytes];
  LONG m_Sequence;
  VARIANT_BOOL m_Simulate;
  // A SHORT bound by a plain entry, so it arrives as a two-byte integer and not as a DBTYPE_BOOL
  // like m_Simulate. The same holds for m_UseTemplateParam.
  SHORT m_UseTemplateSimple;
  LONG m_TemplateIDSimple;
  DBSTATUS m_TemplateIDSimpleStatus;
  SHORT m_UseTemplateParam;
  LONG m_TemplateIDParam;
  DBSTATUS m_TemplateIDParamStatus;
  // A base for addresses that data items of parameterized templates store as offsets.
  LONG m_StartingAddressBase;

  BEGIN_COLUMN_MAP(CRecursiveTemplateFoldersAccessor)
  COLUMN_ENTRY(1, m_ID)
  COLUMN_ENTRY(2, m_ParentID)
  COLUMN_ENTRY_STATUS(3, m_RecursiveParentID, m_RecursiveParentIDStatus)
  COLUMN_ENTRY(4, m_Name)
  COLUMN_ENTRY(5, m_Sequence)
  COLUMN_ENTRY_TYPE(6, DBTYPE_BOOL, m_Simulate)
  COLUMN_ENTRY(7, m_UseTemplateSimple)
  COLUMN_ENTRY_STATUS(8, m_TemplateIDSimple, m_TemplateIDSimpleStatus)
  COLUMN_ENTRY(9, m_UseTemplateParam)
  COLUMN_ENTRY_STATUS(10, m_TemplateIDParam, m_TemplateIDParamStatus)
  COLUMN_ENTRY(11, m_StartingAddressBase)
  END_COLUMN_MAP()
};

// Several settings share their names with fields of the Win32 DCB structure, but they are stored
// as LONG or VARIANT_BOOL. They need converting before they go into a DCB, whose ByteSize and
// StopBits, for example, are single bytes.
struct CPortsAccessor {
  LONG m_ID;
  LONG m_ParentID;
  char m_Name[kRecordNameBytes];
  LONG m_Sequence;
  VARIANT_BOOL m_Simulate;
  LONG m_TransmissionMode;
  // Sized like a name, not like the longer-text fields of other records.
  char m_FileName[kRecordNameBytes];
  LONG m_BaudRate;
  LONG m_ByteSize;
  VARIANT_BOOL m_OutxCtsFlow;
  VARIANT_BOOL m_ParityChecking;
  LONG m_ParityScheme;
  LONG m_RtsControl;
  LONG m_StopBits;

  BEGIN_COLUMN_MAP(CPortsAccessor)
  COLUMN_ENTRY(1, m_ID)
  COLUMN_ENTRY(2, m_ParentID)
  COLUMN_ENTRY(3, m_Name)
  COLUMN_ENTRY(4, m_Sequence)
  COLUMN_ENTRY_TYPE(5, DBTYPE_BOOL, m_Simulate)
  COLUMN_ENTRY(6, m_TransmissionMode)
  COLUMN_ENTRY(7, m_FileName)
  COLUMN_ENTRY(8, m_BaudRate)
  COLUMN_ENTRY(9, m_ByteSize)
  COLUMN_ENTRY_TYPE(10, DBTYPE_BOOL, m_OutxCtsFlow)
  COLUMN_ENTRY_TYPE(11, DBTYPE_BOOL, m_ParityChecking)
  COLUMN_ENTRY(12, m_ParityScheme)
  COLUMN_ENTRY(13, m_RtsControl)
  COLUMN_ENTRY(14, m_StopBits)
  END_COLUMN_MAP()
};

struct CDevicesAccessor {
  LONG m_ID;
  LONG m_ParentID;
  char m_Name[kRecordNameBytes];
  LONG m_Sequence;
  VARIANT_BOOL m_Simulate;
  LONG m_Address;
  LONG m_Type;
  LONG m_Parameters;
  // The single status in this record: only m_Parameters can be tested for NULL.
  DBSTATUS m_ParametersStatus;
  LONG m_ReadTimeout;
  LONG m_WriteTimeout;
  LONG m_TimeoutsToSuspend;
  LONG m_SuspendPeriod;
  LONG m_MaxMergeBits;
  LONG m_MaxMergeWords;
  SHORT m_UseTemplateSimple;
  // Unlike in the record of "Folders", neither template ID has a status here, so code that handles
  // both records cannot rely on one.
  LONG m_TemplateIDSimple;
  SHORT m_UseTemplateParam;
  LONG m_TemplateIDParam;
  LONG m_StartingAddressBase;

  BEGIN_COLUMN_MAP(CDevicesAccessor)
  COLUMN_ENTRY(1, m_ID)
  COLUMN_ENTRY(2, m_ParentID)
  COLUMN_ENTRY(3, m_Name)
  COLUMN_ENTRY(4, m_Sequence)
  COLUMN_ENTRY_TYPE(5, DBTYPE_BOOL, m_Simulate)
  COLUMN_ENTRY(6, m_Address)
  COLUMN_ENTRY(7, m_Type)
  COLUMN_ENTRY_STATUS(8, m_Parameters, m_ParametersStatus)
  COLUMN_ENTRY(9, m_ReadTimeout)
  COLUMN_ENTRY(10, m_WriteTimeout)
  COLUMN_ENTRY(11, m_TimeoutsToSuspend)
  COLUMN_ENTRY(12, m_SuspendPeriod)
  COLUMN_ENTRY(13, m_MaxMergeBits)
  COLUMN_ENTRY(14, m_MaxMergeWords)
  COLUMN_ENTRY(15, m_UseTemplateSimple)
  COLUMN_ENTRY(16, m_TemplateIDSimple)
  COLUMN_ENTRY(17, m_UseTemplateParam)
  COLUMN_ENTRY(18, m_TemplateIDParam)
  COLUMN_ENTRY(19, m_StartingAddressBase)
  END_COLUMN_MAP()
};

// The 37 columns of every data-item table; column 28 is the starting address in the address
// space and in simple templates, and an offset from the user's base in parameterized templates.
template <class TAddress>
struct CDataItemRecord {
  LONG m_ID;
  LONG m_ParentID;
  char m_Name[kRecordNameBytes];
  LONG m_Sequence;
  VARIANT_BOOL m_Monitor;
  VARIANT_BOOL m_Simulate;
  LONG m_SimulationSignal;
  // The simulation signal, the conversion and the two alarm definitions are references to other
  // rows. Each carries a status, so that an item without the reference (NULL) differs from one
  // that refers to ID 0.
  DBSTATUS m_SimulationSignalStatus;
  VARIANT_BOOL m_Vector;
  // A lower bound and a count, not two bounds: 1 with 10 elements spans the indexes 1 to 10.
  LONG m_VectorLowerBound;
  LONG m_VectorNumElements;
  VARIANT_BOOL m_Manual;
  // Kept as text whatever the item's data type, so its user has to convert it.
  char m_ManualValue[kRecordTextBytes];
  VARIANT_BOOL m_UseConversion;
  LONG m_Conversion;
  DBSTATUS m_ConversionStatus;
  char m_EUUnits[kRecordTextBytes];
  char m_Description[kRecordTextBytes];
  char m_CloseLabel[kRecordTextBytes];
  char m_OpenLabel[kRecordTextBytes];
  char m_DefDisplay[kRecordTextBytes];
  LONG m_FgColor;
  LONG m_BkColor;
  VARIANT_BOOL m_Blink;
  char m_BMPFile[kRecordTextBytes];
  char m_SoundFile[kRecordTextBytes];
  char m_HTMLFile[kRecordTextBytes];
  char m_AVIFile[kRecordTextBytes];
  LONG m_LocationType;
  // Wrapped in a struct so that the field's name differs per table kind: code that reads
  // m_StartingAddress from a parameterized-template record does not compile, which keeps an offset
  // from passing for an address.
  TAddress m_Address;
  VARIANT_BOOL m_BitField;
  LONG m_BitNumber;
  LONG m_BitCount;
  LONG m_ModbusType;
  LONG m_DataLength;
  VARIANT_BOOL m_GenerateAlarms;
  char m_MessagePrefix[kRecordTextBytes];
  LONG m_DigitalAlarmDefinition;
  DBSTATUS m_DigitalAlarmDefinitionStatus;
  LONG m_LimitAlarmDefinition;
  DBSTATUS m_LimitAlarmDefinitionStatus;

  // Entry 28 has to name DBTYPE_I4 because m_Address is a struct, from which no database type
  // follows. It works because that struct is exactly one LONG, so the column's four bytes land on
  // its member.
  BEGIN_COLUMN_MAP(CDataItemRecord)
  COLUMN_ENTRY(1, m_ID)
  COLUMN_ENTRY(2, m_ParentID)
  COLUMN_ENTRY(3, m_Name)
  COLUMN_ENTRY(4, m_Sequence)
  COLUMN_ENTRY_TYPE(5, DBTYPE_BOOL, m_Monitor)
  COLUMN_ENTRY_TYPE(6, DBTYPE_BOOL, m_Simulate)
  COLUMN_ENTRY_STATUS(7, m_SimulationSignal, m_SimulationSignalStatus)
  COLUMN_ENTRY_TYPE(8, DBTYPE_BOOL, m_Vector)
  COLUMN_ENTRY(9, m_VectorLowerBound)
  COLUMN_ENTRY(10, m_VectorNumElements)
  COLUMN_ENTRY_TYPE(11, DBTYPE_BOOL, m_Manual)
  COLUMN_ENTRY(12, m_ManualValue)
  COLUMN_ENTRY_TYPE(13, DBTYPE_BOOL, m_UseConversion)
  COLUMN_ENTRY_STATUS(14, m_Conversion, m_ConversionStatus)
  COLUMN_ENTRY(15, m_EUUnits)
  COLUMN_ENTRY(16, m_Description)
  COLUMN_ENTRY(17, m_CloseLabel)
  COLUMN_ENTRY(18, m_OpenLabel)
  COLUMN_ENTRY(19, m_DefDisplay)
  COLUMN_ENTRY(20, m_FgColor)
  COLUMN_ENTRY(21, m_BkColor)
  COLUMN_ENTRY_TYPE(22, DBTYPE_BOOL, m_Blink)
  COLUMN_ENTRY(23, m_BMPFile)
  COLUMN_ENTRY(24, m_SoundFile)
  COLUMN_ENTRY(25, m_HTMLFile)
  COLUMN_ENTRY(26, m_AVIFile)
  COLUMN_ENTRY(27, m_LocationType)
  COLUMN_ENTRY_TYPE(28, DBTYPE_I4, m_Address)
  COLUMN_ENTRY_TYPE(29, DBTYPE_BOOL, m_BitField)
  COLUMN_ENTRY(30, m_BitNumber)
  COLUMN_ENTRY(31, m_BitCount)
  COLUMN_ENTRY(32, m_ModbusType)
  COLUMN_ENTRY(33, m_DataLength)
  COLUMN_ENTRY_TYPE(34, DBTYPE_BOOL, m_GenerateAlarms)
  COLUMN_ENTRY(35, m_MessagePrefix)
  COLUMN_ENTRY_STATUS(36, m_DigitalAlarmDefinition, m_DigitalAlarmDefinitionStatus)
  COLUMN_ENTRY_STATUS(37, m_LimitAlarmDefinition, m_LimitAlarmDefinitionStatus)
  END_COLUMN_MAP()
};

// Column 28 of each data-item record, named after the table's column.
struct CStartingAddress {
  // Must stay the sole member here, as in CStartingAddressOffset: column 28 is bound to the struct
  // as a whole.
  LONG m_StartingAddress;
};
struct CStartingAddressOffset {
  LONG m_StartingAddressOffset;
};

// "DataItemsRoot", "DataItems", "Template1DataItemsRoot" and "Template1DataItems".
using CDataItemsAccessor = CDataItemRecord<CStartingAddress>;
// "Template2DataItemsRoot" and "Template2DataItems".
using CTessalyClassBranch2DataItemsAccessor = CDataItemRecord<CStartingAddressOffset>;
