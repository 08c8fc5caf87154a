/*
 * Defines the structs into which rows of the configuration and bookkeeping tables are fetched.
 * Most tie fields to columns with a map; the device parameters list their bindings in a function,
 * and the limit alarm record repeats one nested group of columns through a macro. The two alarm
 * records are the input of CreateDigitalAlarmDefinition and CreateLimitAlarmDefinition, which copy
 * what they need, so a record can be reused for the next row.
 */
#pragma once
// The records of the five configuration tables and of the bookkeeping tables IDSequences and
// TableIDs, bound by column position: the n-th column of the table must be the n-th listed here.

#include "platform/oledb/Accessor.h"
#include "runtime/configload/RecordText.h"

// Holds two value ranges, IR and EU, and a pair of clamp limits, all as doubles that plain entries
// bind as DBTYPE_R8.
struct CConversionsAccessor {
  LONG m_ID;
  LONG m_ParentID;
  char m_Name[kRecordNameBytes];
  LONG m_Sequence;
  LONG m_Type;
  double m_LowEU;
  double m_HighEU;
  double m_LowIR;
  double m_HighIR;
  // A LONG, not a yes/no column, so it is bound as a four-byte integer and should not be compared
  // with VARIANT_TRUE.
  LONG m_Clamping;
  double m_LowClamp;
  double m_HighClamp;

  BEGIN_COLUMN_MAP(CConversionsAccessor)
  COLUMN_ENTRY(1, m_ID)
  COLUMN_ENTRY(2, m_ParentID)
  COLUMN_ENTRY(3, m_Name)
  COLUMN_ENTRY(4, m_Sequence)
  COLUMN_ENTRY(5, m_Type)
  COLUMN_ENTRY(6, m_LowEU)
  COLUMN_ENTRY(7, m_HighEU)
  COLUMN_ENTRY(8, m_LowIR)
  COLUMN_ENTRY(9, m_HighIR)
  COLUMN_ENTRY(10, m_Clamping)
  COLUMN_ENTRY(11, m_LowClamp)
  COLUMN_ENTRY(12, m_HighClamp)
  END_COLUMN_MAP()
};

struct CSimulationSignalsAccessor {
  LONG m_ID;
  LONG m_ParentID;
  char m_Name[kRecordNameBytes];
  LONG m_Sequence;
  LONG m_Type;
  double m_Position;
  double m_Amplitude;
  double m_Period;
  double m_Phase;
  double m_Ratio;
  LONG m_NumSteps;

  BEGIN_COLUMN_MAP(CSimulationSignalsAccessor)
  COLUMN_ENTRY(1, m_ID)
  COLUMN_ENTRY(2, m_ParentID)
  COLUMN_ENTRY(3, m_Name)
  COLUMN_ENTRY(4, m_Sequence)
  COLUMN_ENTRY(5, m_Type)
  COLUMN_ENTRY(6, m_Position)
  COLUMN_ENTRY(7, m_Amplitude)
  COLUMN_ENTRY(8, m_Period)
  COLUMN_ENTRY(9, m_Phase)
  COLUMN_ENTRY(10, m_Ratio)
  COLUMN_ENTRY(11, m_NumSteps)
  END_COLUMN_MAP()
};

// The set-up of a digital alarm reads each field except m_ParentID and m_Sequence, which are bound
// just to mirror the table.
struct CDigitalAlarmDefinitionsAccessor {
  LONG m_ID;
  LONG m_ParentID;
  char m_Name[kRecordNameBytes];
  LONG m_Sequence;
  double m_UpdateRate;
  VARIANT_BOOL m_ReturnToNormalEnable;
  char m_ReturnToNormalMessageBody[kRecordTextBytes];
  VARIANT_BOOL m_Enable;
  VARIANT_BOOL m_AlarmValue;
  char m_MessageBody[kRecordTextBytes];
  // The value as stored, which may lie outside 1 to 1000; AlarmSeverity limits the copy in the
  // settings.
  LONG m_Severity;
  VARIANT_BOOL m_AckRequired;

  BEGIN_COLUMN_MAP(CDigitalAlarmDefinitionsAccessor)
  COLUMN_ENTRY(1, m_ID)
  COLUMN_ENTRY(2, m_ParentID)
  COLUMN_ENTRY(3, m_Name)
  COLUMN_ENTRY(4, m_Sequence)
  COLUMN_ENTRY(5, m_UpdateRate)
  COLUMN_ENTRY_TYPE(6, DBTYPE_BOOL, m_ReturnToNormalEnable)
  COLUMN_ENTRY(7, m_ReturnToNormalMessageBody)
  COLUMN_ENTRY_TYPE(8, DBTYPE_BOOL, m_Enable)
  COLUMN_ENTRY_TYPE(9, DBTYPE_BOOL, m_AlarmValue)
  COLUMN_ENTRY(10, m_MessageBody)
  COLUMN_ENTRY(11, m_Severity)
  COLUMN_ENTRY_TYPE(12, DBTYPE_BOOL, m_AckRequired)
  END_COLUMN_MAP()
};

// One alarm level of a limit alarm definition, in its five stored columns.
struct CLimitAlarmLevel {
  // The order of these members matches the five columns that QUARNEL_LIMIT_LEVEL_ENTRIES binds
  // from its first ordinal on.
  VARIANT_BOOL m_Enable;
  double m_Value;
  char m_MessageBody[kRecordTextBytes];
  LONG m_Severity;
  VARIANT_BOOL m_AckRequired;
};

// Binds one level to five columns in a row: first = 14 covers 14 to 18. Types and sizes are
// spelled out for the nested members, so kRecordTextBytes here must stay the size of
// m_MessageBody; a larger number would let a long text run over the fields behind it.
#define QUARNEL_LIMIT_LEVEL_ENTRIES(first, level)                                                     \
  COLUMN_ENTRY_TYPE_SIZE(first, DBTYPE_BOOL, sizeof(VARIANT_BOOL), level.m_Enable)                    \
  COLUMN_ENTRY_TYPE_SIZE(first + 1, DBTYPE_R8, sizeof(double), level.m_Value)                         \
  COLUMN_ENTRY_TYPE_SIZE(first + 2, DBTYPE_STR, kRecordTextBytes, level.m_MessageBody)                \
  COLUMN_ENTRY_TYPE_SIZE(first + 3, DBTYPE_I4, sizeof(LONG), level.m_Severity)                        \
  COLUMN_ENTRY_TYPE_SIZE(first + 4, DBTYPE_BOOL, sizeof(VARIANT_BOOL), level.m_AckRequired)

struct CLimitAlarmDefinitionsAccessor {
  LONG m_ID;
  LONG m_ParentID;
  char m_Name[kRecordNameBytes];
  LONG m_Sequence;
  double m_UpdateRate;
  VARIANT_BOOL m_ReturnToNormalEnable;
  char m_ReturnToNormalMessageBody[kRecordTextBytes];
  double m_DeadBand;
  // Each level is a whole struct, so the set-up can walk the four through pointers with one
  // conversion function.
  CLimitAlarmLevel m_LoLo;
  CLimitAlarmLevel m_Lo;
  CLimitAlarmLevel m_Hi;
  CLimitAlarmLevel m_HiHi;

  // Columns 1 to 8 are single fields. The levels then start at 9, 14, 19 and 24, five apart, and
  // the last one ends at column 28.
  BEGIN_COLUMN_MAP(CLimitAlarmDefinitionsAccessor)
  COLUMN_ENTRY(1, m_ID)
  COLUMN_ENTRY(2, m_ParentID)
  COLUMN_ENTRY(3, m_Name)
  COLUMN_ENTRY(4, m_Sequence)
  COLUMN_ENTRY(5, m_UpdateRate)
  COLUMN_ENTRY_TYPE(6, DBTYPE_BOOL, m_ReturnToNormalEnable)
  COLUMN_ENTRY(7, m_ReturnToNormalMessageBody)
  COLUMN_ENTRY(8, m_DeadBand)
  QUARNEL_LIMIT_LEVEL_ENTRIES(9, m_LoLo)
  QUARNEL_LIMIT_LEVEL_ENTRIES(14, m_Lo)
  QUARNEL_LIMIT_LEVEL_ENTRIES(19, m_Hi)
  QUARNEL_LIMIT_LEVEL_ENTRIES(24, m_HiHi)
  END_COLUMN_MAP()
};

#undef QUARNEL_LIMIT_LEVEL_ENTRIES

// Sizes the array in the record and bounds the loop that binds it, so the two cannot drift apart.
inline constexpr int kDiagnosticCodeCount = 21;

// Has no column map: a new field also needs a line in GetColumnBindings, with its ordinal, or it
// is never filled.
struct CDeviceParametersAccessor {
  LONG m_ID;
  LONG m_ParentID;
  char m_Name[kRecordNameBytes];
  LONG m_Sequence;
  LONG m_ReadCoilStatus_MaxCoils;
  LONG m_ReadInputStatus_MaxInputs;
  LONG m_ReadHoldingRegisters_MaxRegisters;
  LONG m_ReadInputRegisters_MaxRegisters;
  VARIANT_BOOL m_Program484_Supported;
  VARIANT_BOOL m_Poll484_Supported;
  VARIANT_BOOL m_ProgramGeneral_Supported;
  VARIANT_BOOL m_PollGeneral_Supported;
  LONG m_ForceMultipleCoils_MaxCoils;
  LONG m_LoadMultipleRegisters_MaxRegisters;
  LONG m_Program_BufferSize;
  LONG m_ExtendedMemorySize;
  VARIANT_BOOL m_DiagnosticCode[kDiagnosticCodeCount];  // DiagnosticCode00 to DiagnosticCode20
  VARIANT_BOOL m_WordSwap;
  VARIANT_BOOL m_SwapBits;

  // Takes the place of the column map. It uses offsets within this struct, so the bindings fit a
  // buffer laid out as this record.
  static void GetColumnBindings(std::vector<DBBINDING>& bindings);
};

// The name is column 1 and the number column 2, the reverse of CTableIDsAccessor.
struct CIDSequencesAccessor {
  char m_SeqName[kRecordTableNameBytes];
  LONG m_ID;

  BEGIN_COLUMN_MAP(CIDSequencesAccessor)
  COLUMN_ENTRY(1, m_SeqName)
  COLUMN_ENTRY(2, m_ID)
  END_COLUMN_MAP()
};

// Pairs a table's number with its name.
struct CTableIDsAccessor {
  LONG m_ID;
  char m_TableName[kRecordTableNameBytes];

  BEGIN_COLUMN_MAP(CTableIDsAccessor)
  COLUMN_ENTRY(1, m_ID)
  COLUMN_ENTRY(2, m_TableName)
  END_COLUMN_MAP()
};
