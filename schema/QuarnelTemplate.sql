-- The template configuration database: every table both programs share, in the stored column
-- order that the runtime binds by position, with the defaults, indexes, relationships and rows a
-- new database starts with. The build runs it on a new empty database file (see
-- schema/MakeTemplate.cpp), which already holds the default-texts table QuarnelColumnDefaults.
--
-- Types as the database layer maps them (platform/oledb/oledb.h): integer and yes/no INTEGER
-- (yes/no holds 0 or -1 and is NOT NULL), double REAL, text(n) TEXT COLLATE NOCASE with a length
-- check, date REAL in OLE automation days, autonumber INTEGER PRIMARY KEY AUTOINCREMENT;
-- relationships are foreign keys; index names begin with their table's name.
--
-- The stored query procClearDeletedObjects has no object here: the provider rewrites
-- "EXECUTE procClearDeletedObjects n" into the deletion of the DeletedObjects rows older than n
-- hours (platform/oledb/JetSqlRewriter.h).

BEGIN;

CREATE TABLE [AddressSpaceRoot] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER DEFAULT 0
);
CREATE UNIQUE INDEX [AddressSpaceRoot_ParentID] ON [AddressSpaceRoot] ([ParentID], [Name]);
CREATE INDEX [AddressSpaceRoot_Sequence] ON [AddressSpaceRoot] ([Sequence]);
CREATE INDEX [AddressSpaceRoot_AddressSpaceRootParentID] ON [AddressSpaceRoot] ([ParentID]);

CREATE TABLE [ConversionsRoot] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER DEFAULT 0
);
CREATE UNIQUE INDEX [ConversionsRoot_ParentID] ON [ConversionsRoot] ([ParentID], [Name]);
CREATE INDEX [ConversionsRoot_Sequence] ON [ConversionsRoot] ([Sequence]);
CREATE INDEX [ConversionsRoot_ConversionsRootParentID] ON [ConversionsRoot] ([ParentID]);

CREATE TABLE [DeviceParametersRoot] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER DEFAULT 0
);
CREATE UNIQUE INDEX [DeviceParametersRoot_ParentID] ON [DeviceParametersRoot] ([ParentID], [Name]);
CREATE INDEX [DeviceParametersRoot_Sequence] ON [DeviceParametersRoot] ([Sequence]);
CREATE INDEX [DeviceParametersRoot_DeviceParametersRootParentID] ON [DeviceParametersRoot] ([ParentID]);

CREATE TABLE [SimulationSignalsRoot] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER DEFAULT 0
);
CREATE UNIQUE INDEX [SimulationSignalsRoot_ParentID] ON [SimulationSignalsRoot] ([ParentID], [Name]);
CREATE INDEX [SimulationSignalsRoot_Sequence] ON [SimulationSignalsRoot] ([Sequence]);
CREATE INDEX [SimulationSignalsRoot_SimulationSignalsRootParentID] ON [SimulationSignalsRoot] ([ParentID]);

CREATE TABLE [AlarmDefinitionsRoot] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER DEFAULT 0
);
CREATE UNIQUE INDEX [AlarmDefinitionsRoot_ParentID] ON [AlarmDefinitionsRoot] ([ParentID], [Name]);
CREATE INDEX [AlarmDefinitionsRoot_Sequence] ON [AlarmDefinitionsRoot] ([Sequence]);
CREATE INDEX [AlarmDefinitionsRoot_AlarmDefinitionsRootParentID] ON [AlarmDefinitionsRoot] ([ParentID]);

CREATE TABLE [TemplatesRoot] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER DEFAULT 0
);
CREATE UNIQUE INDEX [TemplatesRoot_ParentID] ON [TemplatesRoot] ([ParentID], [Name]);
CREATE INDEX [TemplatesRoot_Sequence] ON [TemplatesRoot] ([Sequence]);
CREATE INDEX [TemplatesRoot_AddressSpaceRootParentID] ON [TemplatesRoot] ([ParentID]);

CREATE TABLE [Conversions] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'New Conversion' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [Type] INTEGER DEFAULT 1,
  [LowEU] REAL DEFAULT 0,
  [HighEU] REAL DEFAULT 100,
  [LowIR] REAL DEFAULT 0,
  [HighIR] REAL DEFAULT 10000,
  [Clamping] INTEGER DEFAULT 1,
  [LowClamp] REAL DEFAULT 0,
  [HighClamp] REAL DEFAULT 100,
  CONSTRAINT [ConversionsRootConversions] FOREIGN KEY ([ParentID]) REFERENCES [ConversionsRoot] ([ID]) ON DELETE CASCADE
);
CREATE UNIQUE INDEX [Conversions_ParentID] ON [Conversions] ([ParentID], [Name]);
CREATE INDEX [Conversions_Sequence] ON [Conversions] ([Sequence]);
CREATE INDEX [Conversions_ConversionsRootConversions] ON [Conversions] ([ParentID]);

CREATE TABLE [DeviceParameters] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'New Device Parameters' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [ReadCoilStatus_MaxCoils] INTEGER DEFAULT 0,
  [ReadInputStatus_MaxInputs] INTEGER DEFAULT 0,
  [ReadHoldingRegisters_MaxRegisters] INTEGER DEFAULT 0,
  [ReadInputRegisters_MaxRegisters] INTEGER DEFAULT 0,
  [Program484_Supported] INTEGER NOT NULL DEFAULT 0,
  [Poll484_Supported] INTEGER NOT NULL DEFAULT 0,
  [ProgramGeneral_Supported] INTEGER NOT NULL DEFAULT 0,
  [PollGeneral_Supported] INTEGER NOT NULL DEFAULT 0,
  [ForceMultipleCoils_MaxCoils] INTEGER DEFAULT 0,
  [LoadMultipleRegisters_MaxRegisters] INTEGER DEFAULT 0,
  [Program_BufferSize] INTEGER DEFAULT 0,
  [ExtendedMemorySize] INTEGER DEFAULT 0,
  [DiagnosticCode00] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode01] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode02] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode03] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode04] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode05] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode06] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode07] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode08] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode09] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode10] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode11] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode12] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode13] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode14] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode15] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode16] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode17] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode18] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode19] INTEGER NOT NULL DEFAULT 0,
  [DiagnosticCode20] INTEGER NOT NULL DEFAULT 0,
  [WordSwap] INTEGER NOT NULL DEFAULT 0,
  [SwapBits] INTEGER NOT NULL DEFAULT 0,
  CONSTRAINT [DeviceParametersRootDeviceParameters] FOREIGN KEY ([ParentID]) REFERENCES [DeviceParametersRoot] ([ID]) ON DELETE CASCADE
);
CREATE UNIQUE INDEX [DeviceParameters_ParentID] ON [DeviceParameters] ([ParentID], [Name]);
CREATE INDEX [DeviceParameters_Sequence] ON [DeviceParameters] ([Sequence]);
CREATE INDEX [DeviceParameters_DeviceParametersRootDeviceParameters] ON [DeviceParameters] ([ParentID]);

CREATE TABLE [IntrinsicConversions] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER DEFAULT 0,
  CONSTRAINT [ConversionsIntrinsicConversions] FOREIGN KEY ([ParentID]) REFERENCES [Conversions] ([ID])
);
CREATE INDEX [IntrinsicConversions_ID] ON [IntrinsicConversions] ([ID]);
CREATE INDEX [IntrinsicConversions_ParentID] ON [IntrinsicConversions] ([ParentID]);
CREATE INDEX [IntrinsicConversions_ConversionsIntrinsicConversions] ON [IntrinsicConversions] ([ParentID]);

CREATE TABLE [SimulationSignals] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'New Signal' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [Type] INTEGER DEFAULT 4,
  [Position] REAL DEFAULT 0,
  [Amplitude] REAL DEFAULT 1,
  [Period] REAL DEFAULT 1,
  [Phase] REAL DEFAULT 0,
  [Ratio] REAL DEFAULT 0.333333333333333,
  [NumSteps] INTEGER DEFAULT 3,
  CONSTRAINT [SimulationSignalsRootSimulationSignals] FOREIGN KEY ([ParentID]) REFERENCES [SimulationSignalsRoot] ([ID]) ON DELETE CASCADE
);
CREATE UNIQUE INDEX [SimulationSignals_ParentID] ON [SimulationSignals] ([ParentID], [Name]);
CREATE INDEX [SimulationSignals_Sequence] ON [SimulationSignals] ([Sequence]);
CREATE INDEX [SimulationSignals_SimulationSignalsRootSimulationSignals] ON [SimulationSignals] ([ParentID]);

CREATE TABLE [LimitAlarmDefinitions] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'New Limit Alarm Definition' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [UpdateRate] REAL DEFAULT 5,
  [ReturnToNormalEnable] INTEGER NOT NULL DEFAULT 0,
  [ReturnToNormalMessageBody] TEXT COLLATE NOCASE DEFAULT 'Return to Normal' CHECK (length([ReturnToNormalMessageBody]) <= 255 AND [ReturnToNormalMessageBody] <> ''),
  [Deadband] REAL DEFAULT 1,
  [LoLoEnable] INTEGER NOT NULL DEFAULT -1,
  [LoLoValue] REAL DEFAULT 0,
  [LoLoMessageBody] TEXT COLLATE NOCASE DEFAULT 'LoLo Level Alarm' CHECK (length([LoLoMessageBody]) <= 255 AND [LoLoMessageBody] <> ''),
  [LoLoSeverity] INTEGER DEFAULT 850,
  [LoLoAckRequired] INTEGER NOT NULL DEFAULT -1,
  [LoEnable] INTEGER NOT NULL DEFAULT -1,
  [LoValue] REAL DEFAULT 10,
  [LoMessageBody] TEXT COLLATE NOCASE DEFAULT 'Lo Level Alarm' CHECK (length([LoMessageBody]) <= 255 AND [LoMessageBody] <> ''),
  [LoSeverity] INTEGER DEFAULT 500,
  [LoAckRequired] INTEGER NOT NULL DEFAULT -1,
  [HiEnable] INTEGER NOT NULL DEFAULT -1,
  [HiValue] REAL DEFAULT 90,
  [HiMessageBody] TEXT COLLATE NOCASE DEFAULT 'Hi Level Alarm' CHECK (length([HiMessageBody]) <= 255 AND [HiMessageBody] <> ''),
  -- 500 as in the template's rows: the A&E severities run from 1 to 1000, and the form refuses a new
  -- definition with a severity of 0.
  [HiSeverity] INTEGER DEFAULT 500,
  [HiAckRequired] INTEGER NOT NULL DEFAULT -1,
  [HiHiEnable] INTEGER NOT NULL DEFAULT -1,
  [HiHiValue] REAL DEFAULT 100,
  [HiHiMessageBody] TEXT COLLATE NOCASE DEFAULT 'HiHi Level Alarm' CHECK (length([HiHiMessageBody]) <= 255 AND [HiHiMessageBody] <> ''),
  [HiHiSeverity] INTEGER DEFAULT 850,
  [HiHiAckRequired] INTEGER NOT NULL DEFAULT -1,
  CONSTRAINT [AlarmDefinitionsRootLimitAlarmDefinitions] FOREIGN KEY ([ParentID]) REFERENCES [AlarmDefinitionsRoot] ([ID]) ON DELETE CASCADE
);
CREATE UNIQUE INDEX [LimitAlarmDefinitions_ParentID] ON [LimitAlarmDefinitions] ([ParentID], [Name]);
CREATE INDEX [LimitAlarmDefinitions_Sequence] ON [LimitAlarmDefinitions] ([Sequence]);
CREATE INDEX [LimitAlarmDefinitions_AlarmDefinitionsRootLimitAlarmDefinitions] ON [LimitAlarmDefinitions] ([ParentID]);

CREATE TABLE [DigitalAlarmDefinitions] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'New Digital Alarm Definition' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [UpdateRate] REAL DEFAULT 5,
  [ReturnToNormalEnable] INTEGER NOT NULL DEFAULT 0,
  [ReturnToNormalMessageBody] TEXT COLLATE NOCASE DEFAULT 'Return to Normal' CHECK (length([ReturnToNormalMessageBody]) <= 255 AND [ReturnToNormalMessageBody] <> ''),
  [Enable] INTEGER NOT NULL DEFAULT -1,
  [AlarmValue] INTEGER NOT NULL DEFAULT -1,
  [MessageBody] TEXT COLLATE NOCASE DEFAULT 'Digital Alarm' CHECK (length([MessageBody]) <= 255 AND [MessageBody] <> ''),
  [Severity] INTEGER DEFAULT 500,
  [AckRequired] INTEGER NOT NULL DEFAULT -1,
  CONSTRAINT [AlarmDefinitionsRootDigitalAlarmDefinitions] FOREIGN KEY ([ParentID]) REFERENCES [AlarmDefinitionsRoot] ([ID]) ON DELETE CASCADE
);
CREATE UNIQUE INDEX [DigitalAlarmDefinitions_ParentID] ON [DigitalAlarmDefinitions] ([ParentID], [Name]);
CREATE INDEX [DigitalAlarmDefinitions_Sequence] ON [DigitalAlarmDefinitions] ([Sequence]);
CREATE INDEX [DigitalAlarmDefinitions_AlarmDefinitionsRootDigitalAlarmDefinitions] ON [DigitalAlarmDefinitions] ([ParentID]);

CREATE TABLE [Ports] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'NewPort' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [Simulate] INTEGER NOT NULL DEFAULT 0,
  [TransmissionMode] INTEGER DEFAULT 1,
  [FileName] TEXT COLLATE NOCASE DEFAULT '\\.\COM1' CHECK (length([FileName]) <= 50),
  [BaudRate] INTEGER DEFAULT 9600,
  [ByteSize] INTEGER DEFAULT 8,
  [OutxCtsFlow] INTEGER NOT NULL DEFAULT 0,
  [ParityChecking] INTEGER NOT NULL DEFAULT 0,
  [ParityScheme] INTEGER DEFAULT 0,
  [RtsControl] INTEGER DEFAULT 0,
  [StopBits] INTEGER DEFAULT 2,
  CONSTRAINT [AddressSpaceRootPorts] FOREIGN KEY ([ParentID]) REFERENCES [AddressSpaceRoot] ([ID]) ON DELETE CASCADE
);
CREATE UNIQUE INDEX [Ports_ParentID] ON [Ports] ([ParentID], [Name]);
CREATE INDEX [Ports_Sequence] ON [Ports] ([Sequence]);
CREATE INDEX [Ports_AddressSpaceRootPorts] ON [Ports] ([ParentID]);

CREATE TABLE [Devices] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'NewDevice' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [Simulate] INTEGER NOT NULL DEFAULT 0,
  [Address] INTEGER DEFAULT 1,
  [Type] INTEGER DEFAULT 7,
  [Parameters] INTEGER,
  [ReadTimeout] INTEGER DEFAULT 1000,
  [WriteTimeout] INTEGER DEFAULT 1000,
  [TimeoutsToSuspend] INTEGER DEFAULT 3,
  [SuspendPeriod] INTEGER DEFAULT 60000,
  [MaxMergeBits] INTEGER DEFAULT 160,
  [MaxMergeWords] INTEGER DEFAULT 5,
  [UseTemplateSimple] INTEGER NOT NULL DEFAULT 0,
  [TemplateIDSimple] INTEGER,
  [UseTemplateParam] INTEGER NOT NULL DEFAULT 0,
  [TemplateIDParam] INTEGER,
  [StartingAddressBase] INTEGER DEFAULT 0,
  CONSTRAINT [PortsDevices] FOREIGN KEY ([ParentID]) REFERENCES [Ports] ([ID]) ON DELETE CASCADE,
  CONSTRAINT [DeviceParametersDevices] FOREIGN KEY ([Parameters]) REFERENCES [DeviceParameters] ([ID]),
  CONSTRAINT [Template1FoldersRootDevices] FOREIGN KEY ([TemplateIDSimple]) REFERENCES [Template1FoldersRoot] ([ID]),
  CONSTRAINT [Template2FoldersRootDevices] FOREIGN KEY ([TemplateIDParam]) REFERENCES [Template2FoldersRoot] ([ID])
);
CREATE UNIQUE INDEX [Devices_ParentID] ON [Devices] ([ParentID], [Name]);
CREATE INDEX [Devices_Sequence] ON [Devices] ([Sequence]);
CREATE INDEX [Devices_PortsDevices] ON [Devices] ([ParentID]);
CREATE INDEX [Devices_DeviceParametersDevices] ON [Devices] ([Parameters]);
CREATE INDEX [Devices_Template1FoldersRootDevices] ON [Devices] ([TemplateIDSimple]);
CREATE INDEX [Devices_Template2FoldersRootDevices] ON [Devices] ([TemplateIDParam]);

CREATE TABLE [Folders] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [RecursiveParentID] INTEGER,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'NewFolder' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [Simulate] INTEGER NOT NULL DEFAULT 0,
  [UseTemplateSimple] INTEGER NOT NULL DEFAULT 0,
  [TemplateIDSimple] INTEGER,
  [UseTemplateParam] INTEGER NOT NULL DEFAULT 0,
  [TemplateIDParam] INTEGER,
  [StartingAddressBase] INTEGER DEFAULT 0,
  CONSTRAINT [DevicesFolders1] FOREIGN KEY ([ParentID]) REFERENCES [Devices] ([ID]) ON DELETE CASCADE,
  CONSTRAINT [FoldersFolders] FOREIGN KEY ([RecursiveParentID]) REFERENCES [Folders] ([ID]) ON DELETE CASCADE ON UPDATE CASCADE,
  CONSTRAINT [Template1FoldersRootFolders] FOREIGN KEY ([TemplateIDSimple]) REFERENCES [Template1FoldersRoot] ([ID]),
  CONSTRAINT [Template2FoldersRootFolders] FOREIGN KEY ([TemplateIDParam]) REFERENCES [Template2FoldersRoot] ([ID])
);
CREATE UNIQUE INDEX [Folders_Unique Parent] ON [Folders] ([ParentID], [RecursiveParentID], [Name]);
CREATE INDEX [Folders_ParentID] ON [Folders] ([ParentID]);
CREATE INDEX [Folders_RecursiveParentID] ON [Folders] ([RecursiveParentID]);
CREATE INDEX [Folders_Sequence] ON [Folders] ([Sequence]);
CREATE INDEX [Folders_DevicesFolders1] ON [Folders] ([ParentID]);
CREATE INDEX [Folders_FoldersFolders] ON [Folders] ([RecursiveParentID]);
CREATE INDEX [Folders_Template1FoldersRootFolders] ON [Folders] ([TemplateIDSimple]);
CREATE INDEX [Folders_Template2FoldersRootFolders] ON [Folders] ([TemplateIDParam]);

CREATE TABLE [DataItemsRoot] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'NewDataItem' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [Monitor] INTEGER NOT NULL DEFAULT 0,
  [Simulate] INTEGER NOT NULL DEFAULT 0,
  [SimulationSignal] INTEGER,
  [Vector] INTEGER NOT NULL DEFAULT 0,
  [VectorLowerBound] INTEGER DEFAULT 0,
  [VectorNumElements] INTEGER DEFAULT 20,
  [Manual] INTEGER NOT NULL DEFAULT 0,
  [ManualValue] TEXT COLLATE NOCASE CHECK (length([ManualValue]) <= 255),
  [UseConversion] INTEGER NOT NULL DEFAULT -1,
  [Conversion] INTEGER DEFAULT 1,
  [EUUnits] TEXT COLLATE NOCASE CHECK (length([EUUnits]) <= 50),
  [Description] TEXT COLLATE NOCASE CHECK (length([Description]) <= 50),
  [CloseLabel] TEXT COLLATE NOCASE CHECK (length([CloseLabel]) <= 50),
  [OpenLabel] TEXT COLLATE NOCASE CHECK (length([OpenLabel]) <= 50),
  [DefDisplay] TEXT COLLATE NOCASE CHECK (length([DefDisplay]) <= 50),
  [FgColor] INTEGER DEFAULT 0,
  [BkColor] INTEGER DEFAULT 0,
  [Blink] INTEGER NOT NULL DEFAULT 0,
  [BMPFile] TEXT COLLATE NOCASE CHECK (length([BMPFile]) <= 50),
  [SoundFile] TEXT COLLATE NOCASE CHECK (length([SoundFile]) <= 50),
  [HTMLFile] TEXT COLLATE NOCASE CHECK (length([HTMLFile]) <= 50),
  [AVIFile] TEXT COLLATE NOCASE CHECK (length([AVIFile]) <= 50),
  [LocationType] INTEGER DEFAULT 4,
  [StartingAddress] INTEGER DEFAULT 1,
  [BitField] INTEGER NOT NULL DEFAULT 0,
  [BitNumber] INTEGER DEFAULT 0,
  [BitCount] INTEGER DEFAULT 1,
  [ModbusType] INTEGER DEFAULT 7,
  [DataLength] INTEGER DEFAULT 10,
  [GenerateAlarms] INTEGER NOT NULL DEFAULT 0,
  [MessagePrefix] TEXT COLLATE NOCASE CHECK (length([MessagePrefix]) <= 50),
  [DigitalAlarmDefinition] INTEGER,
  [LimitAlarmDefinition] INTEGER,
  CONSTRAINT [DevicesDataItemsRoot] FOREIGN KEY ([ParentID]) REFERENCES [Devices] ([ID]) ON DELETE CASCADE,
  CONSTRAINT [SimulationSignalsDataItems2] FOREIGN KEY ([SimulationSignal]) REFERENCES [SimulationSignals] ([ID]),
  CONSTRAINT [ConversionsDataItems2] FOREIGN KEY ([Conversion]) REFERENCES [Conversions] ([ID]),
  CONSTRAINT [LimitAlarmDefinitionsDataItems2] FOREIGN KEY ([LimitAlarmDefinition]) REFERENCES [LimitAlarmDefinitions] ([ID]),
  CONSTRAINT [DigitalAlarmDefinitionsDataItems2] FOREIGN KEY ([DigitalAlarmDefinition]) REFERENCES [DigitalAlarmDefinitions] ([ID])
);
CREATE UNIQUE INDEX [DataItemsRoot_ParentID] ON [DataItemsRoot] ([ParentID], [Name]);
CREATE INDEX [DataItemsRoot_Sequence] ON [DataItemsRoot] ([Sequence]);
CREATE INDEX [DataItemsRoot_DevicesDataItemsRoot] ON [DataItemsRoot] ([ParentID]);
CREATE INDEX [DataItemsRoot_SimulationSignalsDataItems2] ON [DataItemsRoot] ([SimulationSignal]);
CREATE INDEX [DataItemsRoot_ConversionsDataItems2] ON [DataItemsRoot] ([Conversion]);
CREATE INDEX [DataItemsRoot_LimitAlarmDefinitionsDataItems2] ON [DataItemsRoot] ([LimitAlarmDefinition]);
CREATE INDEX [DataItemsRoot_DigitalAlarmDefinitionsDataItems2] ON [DataItemsRoot] ([DigitalAlarmDefinition]);

CREATE TABLE [DataItems] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'NewDataItem' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [Monitor] INTEGER NOT NULL DEFAULT 0,
  [Simulate] INTEGER NOT NULL DEFAULT 0,
  [SimulationSignal] INTEGER,
  [Vector] INTEGER NOT NULL DEFAULT 0,
  [VectorLowerBound] INTEGER DEFAULT 0,
  [VectorNumElements] INTEGER DEFAULT 20,
  [Manual] INTEGER NOT NULL DEFAULT 0,
  [ManualValue] TEXT COLLATE NOCASE CHECK (length([ManualValue]) <= 255),
  [UseConversion] INTEGER NOT NULL DEFAULT -1,
  [Conversion] INTEGER DEFAULT 1,
  [EUUnits] TEXT COLLATE NOCASE CHECK (length([EUUnits]) <= 255),
  [Description] TEXT COLLATE NOCASE CHECK (length([Description]) <= 255),
  [CloseLabel] TEXT COLLATE NOCASE CHECK (length([CloseLabel]) <= 255),
  [OpenLabel] TEXT COLLATE NOCASE CHECK (length([OpenLabel]) <= 255),
  [DefDisplay] TEXT COLLATE NOCASE CHECK (length([DefDisplay]) <= 255),
  [FgColor] INTEGER DEFAULT 0,
  [BkColor] INTEGER DEFAULT 0,
  [Blink] INTEGER NOT NULL DEFAULT 0,
  [BMPFile] TEXT COLLATE NOCASE CHECK (length([BMPFile]) <= 255),
  [SoundFile] TEXT COLLATE NOCASE CHECK (length([SoundFile]) <= 255),
  [HTMLFile] TEXT COLLATE NOCASE CHECK (length([HTMLFile]) <= 255),
  [AVIFile] TEXT COLLATE NOCASE CHECK (length([AVIFile]) <= 255),
  [LocationType] INTEGER DEFAULT 4,
  [StartingAddress] INTEGER DEFAULT 1,
  [BitField] INTEGER NOT NULL DEFAULT 0,
  [BitNumber] INTEGER DEFAULT 0,
  [BitCount] INTEGER DEFAULT 1,
  [ModbusType] INTEGER DEFAULT 7,
  [DataLength] INTEGER DEFAULT 10,
  [GenerateAlarms] INTEGER NOT NULL DEFAULT 0,
  [MessagePrefix] TEXT COLLATE NOCASE CHECK (length([MessagePrefix]) <= 255),
  [DigitalAlarmDefinition] INTEGER,
  [LimitAlarmDefinition] INTEGER,
  CONSTRAINT [FoldersDataItems] FOREIGN KEY ([ParentID]) REFERENCES [Folders] ([ID]) ON DELETE CASCADE,
  CONSTRAINT [SimulationSignalsDataItems1] FOREIGN KEY ([SimulationSignal]) REFERENCES [SimulationSignals] ([ID]),
  CONSTRAINT [ConversionsDeviceDataItems] FOREIGN KEY ([Conversion]) REFERENCES [Conversions] ([ID]),
  CONSTRAINT [LimitAlarmDefinitionsDataItems1] FOREIGN KEY ([LimitAlarmDefinition]) REFERENCES [LimitAlarmDefinitions] ([ID]),
  CONSTRAINT [DigitalAlarmDefinitionsDataItems1] FOREIGN KEY ([DigitalAlarmDefinition]) REFERENCES [DigitalAlarmDefinitions] ([ID])
);
CREATE UNIQUE INDEX [DataItems_ParentID] ON [DataItems] ([ParentID], [Name]);
CREATE INDEX [DataItems_Sequence] ON [DataItems] ([Sequence]);
CREATE INDEX [DataItems_FoldersDataItems] ON [DataItems] ([ParentID]);
CREATE INDEX [DataItems_SimulationSignalsDataItems1] ON [DataItems] ([SimulationSignal]);
CREATE INDEX [DataItems_ConversionsDeviceDataItems] ON [DataItems] ([Conversion]);
CREATE INDEX [DataItems_LimitAlarmDefinitionsDataItems1] ON [DataItems] ([LimitAlarmDefinition]);
CREATE INDEX [DataItems_DigitalAlarmDefinitionsDataItems1] ON [DataItems] ([DigitalAlarmDefinition]);

CREATE TABLE [Template1FoldersRoot] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'New Simple Template' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [Description] TEXT COLLATE NOCASE CHECK (length([Description]) <= 255),
  CONSTRAINT [TemplatesRootTemplate1FoldersRoot] FOREIGN KEY ([ParentID]) REFERENCES [TemplatesRoot] ([ID]) ON DELETE CASCADE
);
CREATE UNIQUE INDEX [Template1FoldersRoot_Unique Parent] ON [Template1FoldersRoot] ([ParentID], [Name]);
CREATE INDEX [Template1FoldersRoot_Sequence] ON [Template1FoldersRoot] ([Sequence]);
CREATE INDEX [Template1FoldersRoot_TemplatesRootTemplate1FoldersRoot] ON [Template1FoldersRoot] ([ParentID]);

CREATE TABLE [Template1Folders] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [RecursiveParentID] INTEGER,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'NewFolder' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [Simulate] INTEGER NOT NULL DEFAULT 0,
  CONSTRAINT [Template1FoldersRootTemplate1Folders] FOREIGN KEY ([ParentID]) REFERENCES [Template1FoldersRoot] ([ID]) ON DELETE CASCADE,
  CONSTRAINT [Template1FoldersTemplate1Folders] FOREIGN KEY ([RecursiveParentID]) REFERENCES [Template1Folders] ([ID]) ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE UNIQUE INDEX [Template1Folders_Unique Parent] ON [Template1Folders] ([ParentID], [RecursiveParentID], [Name]);
CREATE INDEX [Template1Folders_Sequence] ON [Template1Folders] ([Sequence]);
CREATE INDEX [Template1Folders_Template1FoldersRootTemplate1Folders] ON [Template1Folders] ([ParentID]);
CREATE INDEX [Template1Folders_Template1FoldersTemplate1Folders] ON [Template1Folders] ([RecursiveParentID]);

CREATE TABLE [Template1DataItemsRoot] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'NewDataItem' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [Monitor] INTEGER NOT NULL DEFAULT 0,
  [Simulate] INTEGER NOT NULL DEFAULT 0,
  [SimulationSignal] INTEGER,
  [Vector] INTEGER NOT NULL DEFAULT 0,
  [VectorLowerBound] INTEGER DEFAULT 0,
  [VectorNumElements] INTEGER DEFAULT 20,
  [Manual] INTEGER NOT NULL DEFAULT 0,
  [ManualValue] TEXT COLLATE NOCASE CHECK (length([ManualValue]) <= 255),
  [UseConversion] INTEGER NOT NULL DEFAULT -1,
  [Conversion] INTEGER DEFAULT 1,
  [EUUnits] TEXT COLLATE NOCASE CHECK (length([EUUnits]) <= 50),
  [Description] TEXT COLLATE NOCASE CHECK (length([Description]) <= 50),
  [CloseLabel] TEXT COLLATE NOCASE CHECK (length([CloseLabel]) <= 50),
  [OpenLabel] TEXT COLLATE NOCASE CHECK (length([OpenLabel]) <= 50),
  [DefDisplay] TEXT COLLATE NOCASE CHECK (length([DefDisplay]) <= 50),
  [FgColor] INTEGER DEFAULT 0,
  [BkColor] INTEGER DEFAULT 0,
  [Blink] INTEGER NOT NULL DEFAULT 0,
  [BMPFile] TEXT COLLATE NOCASE CHECK (length([BMPFile]) <= 50),
  [SoundFile] TEXT COLLATE NOCASE CHECK (length([SoundFile]) <= 50),
  [HTMLFile] TEXT COLLATE NOCASE CHECK (length([HTMLFile]) <= 50),
  [AVIFile] TEXT COLLATE NOCASE CHECK (length([AVIFile]) <= 50),
  [LocationType] INTEGER DEFAULT 4,
  [StartingAddress] INTEGER DEFAULT 1,
  [BitField] INTEGER NOT NULL DEFAULT 0,
  [BitNumber] INTEGER DEFAULT 0,
  [BitCount] INTEGER DEFAULT 1,
  [ModbusType] INTEGER DEFAULT 7,
  [DataLength] INTEGER DEFAULT 10,
  [GenerateAlarms] INTEGER NOT NULL DEFAULT 0,
  [MessagePrefix] TEXT COLLATE NOCASE CHECK (length([MessagePrefix]) <= 50),
  [DigitalAlarmDefinition] INTEGER,
  [LimitAlarmDefinition] INTEGER,
  CONSTRAINT [Template1FoldersRootTemplate1DataItemsRoot] FOREIGN KEY ([ParentID]) REFERENCES [Template1FoldersRoot] ([ID]) ON DELETE CASCADE
);
CREATE UNIQUE INDEX [Template1DataItemsRoot_ParentID] ON [Template1DataItemsRoot] ([ParentID], [Name]);
CREATE INDEX [Template1DataItemsRoot_Sequence] ON [Template1DataItemsRoot] ([Sequence]);
CREATE INDEX [Template1DataItemsRoot_Template1FoldersRootTemplate1DataItemsRoot] ON [Template1DataItemsRoot] ([ParentID]);

CREATE TABLE [Template1DataItems] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'NewDataItem' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [Monitor] INTEGER NOT NULL DEFAULT 0,
  [Simulate] INTEGER NOT NULL DEFAULT 0,
  [SimulationSignal] INTEGER,
  [Vector] INTEGER NOT NULL DEFAULT 0,
  [VectorLowerBound] INTEGER DEFAULT 0,
  [VectorNumElements] INTEGER DEFAULT 20,
  [Manual] INTEGER NOT NULL DEFAULT 0,
  [ManualValue] TEXT COLLATE NOCASE CHECK (length([ManualValue]) <= 255),
  [UseConversion] INTEGER NOT NULL DEFAULT -1,
  [Conversion] INTEGER DEFAULT 1,
  [EUUnits] TEXT COLLATE NOCASE CHECK (length([EUUnits]) <= 255),
  [Description] TEXT COLLATE NOCASE CHECK (length([Description]) <= 255),
  [CloseLabel] TEXT COLLATE NOCASE CHECK (length([CloseLabel]) <= 255),
  [OpenLabel] TEXT COLLATE NOCASE CHECK (length([OpenLabel]) <= 255),
  [DefDisplay] TEXT COLLATE NOCASE CHECK (length([DefDisplay]) <= 255),
  [FgColor] INTEGER DEFAULT 0,
  [BkColor] INTEGER DEFAULT 0,
  [Blink] INTEGER NOT NULL DEFAULT 0,
  [BMPFile] TEXT COLLATE NOCASE CHECK (length([BMPFile]) <= 255),
  [SoundFile] TEXT COLLATE NOCASE CHECK (length([SoundFile]) <= 255),
  [HTMLFile] TEXT COLLATE NOCASE CHECK (length([HTMLFile]) <= 255),
  [AVIFile] TEXT COLLATE NOCASE CHECK (length([AVIFile]) <= 255),
  [LocationType] INTEGER DEFAULT 4,
  [StartingAddress] INTEGER DEFAULT 1,
  [BitField] INTEGER NOT NULL DEFAULT 0,
  [BitNumber] INTEGER DEFAULT 0,
  [BitCount] INTEGER DEFAULT 1,
  [ModbusType] INTEGER DEFAULT 7,
  [DataLength] INTEGER DEFAULT 10,
  [GenerateAlarms] INTEGER NOT NULL DEFAULT 0,
  [MessagePrefix] TEXT COLLATE NOCASE CHECK (length([MessagePrefix]) <= 255),
  [DigitalAlarmDefinition] INTEGER,
  [LimitAlarmDefinition] INTEGER,
  CONSTRAINT [Template1FoldersTemplate1DataItems] FOREIGN KEY ([ParentID]) REFERENCES [Template1Folders] ([ID]) ON DELETE CASCADE
);
CREATE UNIQUE INDEX [Template1DataItems_ParentID] ON [Template1DataItems] ([ParentID], [Name]);
CREATE INDEX [Template1DataItems_Sequence] ON [Template1DataItems] ([Sequence]);
CREATE INDEX [Template1DataItems_Template1FoldersTemplate1DataItems] ON [Template1DataItems] ([ParentID]);

CREATE TABLE [Template2FoldersRoot] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'New Parameterized Template' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [Description] TEXT COLLATE NOCASE CHECK (length([Description]) <= 255),
  CONSTRAINT [TemplatesRootTemplate2FoldersRoot] FOREIGN KEY ([ParentID]) REFERENCES [TemplatesRoot] ([ID]) ON DELETE CASCADE
);
CREATE UNIQUE INDEX [Template2FoldersRoot_Unique Parent] ON [Template2FoldersRoot] ([ParentID], [Name]);
CREATE INDEX [Template2FoldersRoot_Sequence] ON [Template2FoldersRoot] ([Sequence]);
CREATE INDEX [Template2FoldersRoot_TemplatesRootTemplate2FoldersRoot] ON [Template2FoldersRoot] ([ParentID]);

CREATE TABLE [Template2Folders] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [RecursiveParentID] INTEGER,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'NewFolder' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [Simulate] INTEGER NOT NULL DEFAULT 0,
  CONSTRAINT [Template2FoldersRootTemplate2Folders] FOREIGN KEY ([ParentID]) REFERENCES [Template2FoldersRoot] ([ID]) ON DELETE CASCADE,
  CONSTRAINT [Template2FoldersTemplate2Folders] FOREIGN KEY ([RecursiveParentID]) REFERENCES [Template2Folders] ([ID]) ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE UNIQUE INDEX [Template2Folders_Unique Parent] ON [Template2Folders] ([ParentID], [RecursiveParentID], [Name]);
CREATE INDEX [Template2Folders_Sequence] ON [Template2Folders] ([Sequence]);
CREATE INDEX [Template2Folders_Template2FoldersRootTemplate2Folders] ON [Template2Folders] ([ParentID]);
CREATE INDEX [Template2Folders_Template2FoldersTemplate2Folders] ON [Template2Folders] ([RecursiveParentID]);

CREATE TABLE [Template2DataItemsRoot] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'NewDataItem' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [Monitor] INTEGER NOT NULL DEFAULT 0,
  [Simulate] INTEGER NOT NULL DEFAULT 0,
  [SimulationSignal] INTEGER,
  [Vector] INTEGER NOT NULL DEFAULT 0,
  [VectorLowerBound] INTEGER DEFAULT 0,
  [VectorNumElements] INTEGER DEFAULT 20,
  [Manual] INTEGER NOT NULL DEFAULT 0,
  [ManualValue] TEXT COLLATE NOCASE CHECK (length([ManualValue]) <= 255),
  [UseConversion] INTEGER NOT NULL DEFAULT -1,
  [Conversion] INTEGER DEFAULT 1,
  [EUUnits] TEXT COLLATE NOCASE CHECK (length([EUUnits]) <= 50),
  [Description] TEXT COLLATE NOCASE CHECK (length([Description]) <= 50),
  [CloseLabel] TEXT COLLATE NOCASE CHECK (length([CloseLabel]) <= 50),
  [OpenLabel] TEXT COLLATE NOCASE CHECK (length([OpenLabel]) <= 50),
  [DefDisplay] TEXT COLLATE NOCASE CHECK (length([DefDisplay]) <= 50),
  [FgColor] INTEGER DEFAULT 0,
  [BkColor] INTEGER DEFAULT 0,
  [Blink] INTEGER NOT NULL DEFAULT 0,
  [BMPFile] TEXT COLLATE NOCASE CHECK (length([BMPFile]) <= 50),
  [SoundFile] TEXT COLLATE NOCASE CHECK (length([SoundFile]) <= 50),
  [HTMLFile] TEXT COLLATE NOCASE CHECK (length([HTMLFile]) <= 50),
  [AVIFile] TEXT COLLATE NOCASE CHECK (length([AVIFile]) <= 50),
  [LocationType] INTEGER DEFAULT 4,
  [StartingAddressOffset] INTEGER DEFAULT 0,
  [BitField] INTEGER NOT NULL DEFAULT 0,
  [BitNumber] INTEGER DEFAULT 0,
  [BitCount] INTEGER DEFAULT 1,
  [ModbusType] INTEGER DEFAULT 7,
  [DataLength] INTEGER DEFAULT 10,
  [GenerateAlarms] INTEGER NOT NULL DEFAULT 0,
  [MessagePrefix] TEXT COLLATE NOCASE CHECK (length([MessagePrefix]) <= 50),
  [DigitalAlarmDefinition] INTEGER,
  [LimitAlarmDefinition] INTEGER,
  CONSTRAINT [Template2FoldersRootTemplate2DataItemsRoot] FOREIGN KEY ([ParentID]) REFERENCES [Template2FoldersRoot] ([ID]) ON DELETE CASCADE
);
CREATE UNIQUE INDEX [Template2DataItemsRoot_ParentID] ON [Template2DataItemsRoot] ([ParentID], [Name]);
CREATE INDEX [Template2DataItemsRoot_Sequence] ON [Template2DataItemsRoot] ([Sequence]);
CREATE INDEX [Template2DataItemsRoot_Template2FoldersRootTemplate2DataItemsRoot] ON [Template2DataItemsRoot] ([ParentID]);

CREATE TABLE [Template2DataItems] (
  [ID] INTEGER NOT NULL PRIMARY KEY DEFAULT 0,
  [ParentID] INTEGER NOT NULL DEFAULT 0,
  [Name] TEXT COLLATE NOCASE NOT NULL DEFAULT 'NewDataItem' CHECK (length([Name]) <= 50 AND [Name] <> ''),
  [Sequence] INTEGER NOT NULL DEFAULT 0,
  [Monitor] INTEGER NOT NULL DEFAULT 0,
  [Simulate] INTEGER NOT NULL DEFAULT 0,
  [SimulationSignal] INTEGER,
  [Vector] INTEGER NOT NULL DEFAULT 0,
  [VectorLowerBound] INTEGER DEFAULT 0,
  [VectorNumElements] INTEGER DEFAULT 20,
  [Manual] INTEGER NOT NULL DEFAULT 0,
  [ManualValue] TEXT COLLATE NOCASE CHECK (length([ManualValue]) <= 255),
  [UseConversion] INTEGER NOT NULL DEFAULT -1,
  [Conversion] INTEGER DEFAULT 1,
  [EUUnits] TEXT COLLATE NOCASE CHECK (length([EUUnits]) <= 255),
  [Description] TEXT COLLATE NOCASE CHECK (length([Description]) <= 255),
  [CloseLabel] TEXT COLLATE NOCASE CHECK (length([CloseLabel]) <= 255),
  [OpenLabel] TEXT COLLATE NOCASE CHECK (length([OpenLabel]) <= 255),
  [DefDisplay] TEXT COLLATE NOCASE CHECK (length([DefDisplay]) <= 255),
  [FgColor] INTEGER DEFAULT 0,
  [BkColor] INTEGER DEFAULT 0,
  [Blink] INTEGER NOT NULL DEFAULT 0,
  [BMPFile] TEXT COLLATE NOCASE CHECK (length([BMPFile]) <= 255),
  [SoundFile] TEXT COLLATE NOCASE CHECK (length([SoundFile]) <= 255),
  [HTMLFile] TEXT COLLATE NOCASE CHECK (length([HTMLFile]) <= 255),
  [AVIFile] TEXT COLLATE NOCASE CHECK (length([AVIFile]) <= 255),
  [LocationType] INTEGER DEFAULT 4,
  [StartingAddressOffset] INTEGER DEFAULT 0,
  [BitField] INTEGER NOT NULL DEFAULT 0,
  [BitNumber] INTEGER DEFAULT 0,
  [BitCount] INTEGER DEFAULT 1,
  [ModbusType] INTEGER DEFAULT 7,
  [DataLength] INTEGER DEFAULT 10,
  [GenerateAlarms] INTEGER NOT NULL DEFAULT 0,
  [MessagePrefix] TEXT COLLATE NOCASE CHECK (length([MessagePrefix]) <= 255),
  [DigitalAlarmDefinition] INTEGER,
  [LimitAlarmDefinition] INTEGER,
  CONSTRAINT [Template2FoldersTemplate2DataItems] FOREIGN KEY ([ParentID]) REFERENCES [Template2Folders] ([ID]) ON DELETE CASCADE
);
CREATE UNIQUE INDEX [Template2DataItems_ParentID] ON [Template2DataItems] ([ParentID], [Name]);
CREATE INDEX [Template2DataItems_Sequence] ON [Template2DataItems] ([Sequence]);
CREATE INDEX [Template2DataItems_Template2FoldersTemplate2DataItems] ON [Template2DataItems] ([ParentID]);

-- Bookkeeping of the change protocol: ID sequences and change counters, the table numbers of
-- the deletion records, the deletion records themselves and the structure version.
CREATE TABLE [IDSequences] (
  [SeqName] TEXT COLLATE NOCASE NOT NULL PRIMARY KEY CHECK (length([SeqName]) <= 50 AND [SeqName] <> ''),
  [ID] INTEGER DEFAULT 0
);
CREATE TABLE [TableIDs] (
  [ID] INTEGER PRIMARY KEY AUTOINCREMENT,
  [TableName] TEXT COLLATE NOCASE NOT NULL CHECK (length([TableName]) <= 255 AND [TableName] <> '')
);
CREATE UNIQUE INDEX [TableIDs_TableName] ON [TableIDs] ([TableName]);
CREATE TABLE [DeletedObjects] (
  [Sequence] INTEGER PRIMARY KEY AUTOINCREMENT,
  [TimeStamp] REAL DEFAULT (julianday('now', 'localtime') - 2415018.5),
  [TableID] INTEGER DEFAULT 0,
  [ID] INTEGER DEFAULT 0
);
CREATE INDEX [DeletedObjects_TableID] ON [DeletedObjects] ([TableID], [Sequence]);
CREATE INDEX [DeletedObjects_TimeStamp] ON [DeletedObjects] ([TimeStamp]);
CREATE TABLE [DBVersions] (
  [DatabaseID] TEXT COLLATE NOCASE NOT NULL CHECK (length([DatabaseID]) <= 50),
  [MajorVerNumber] INTEGER CHECK ([MajorVerNumber] BETWEEN 0 AND 255),
  [MinorVerNumber] INTEGER CHECK ([MinorVerNumber] BETWEEN 0 AND 255),
  [Description] TEXT COLLATE NOCASE CHECK (length([Description]) <= 255),
  [InfoOnly] INTEGER DEFAULT 0
);

-- The default texts the COLUMNS schema rowset reports, as the configurator evaluates them.
INSERT INTO [QuarnelColumnDefaults] ([TableName], [ColumnName], [DefaultText]) VALUES
  ('AddressSpaceRoot', 'ID', '0'),
  ('AddressSpaceRoot', 'ParentID', '0'),
  ('AddressSpaceRoot', 'Sequence', '0'),
  ('ConversionsRoot', 'ID', '0'),
  ('ConversionsRoot', 'ParentID', '0'),
  ('ConversionsRoot', 'Sequence', '0'),
  ('DeviceParametersRoot', 'ID', '0'),
  ('DeviceParametersRoot', 'ParentID', '0'),
  ('DeviceParametersRoot', 'Sequence', '0'),
  ('SimulationSignalsRoot', 'ID', '0'),
  ('SimulationSignalsRoot', 'ParentID', '0'),
  ('SimulationSignalsRoot', 'Sequence', '0'),
  ('AlarmDefinitionsRoot', 'ID', '0'),
  ('AlarmDefinitionsRoot', 'ParentID', '0'),
  ('AlarmDefinitionsRoot', 'Sequence', '0'),
  ('TemplatesRoot', 'ID', '0'),
  ('TemplatesRoot', 'ParentID', '0'),
  ('TemplatesRoot', 'Sequence', '0'),
  ('Conversions', 'ID', '0'),
  ('Conversions', 'ParentID', '0'),
  ('Conversions', 'Name', '"New Conversion"'),
  ('Conversions', 'Sequence', '0'),
  ('Conversions', 'Type', '1'),
  ('Conversions', 'LowEU', '0'),
  ('Conversions', 'HighEU', '100'),
  ('Conversions', 'LowIR', '0'),
  ('Conversions', 'HighIR', '10000'),
  ('Conversions', 'Clamping', '1'),
  ('Conversions', 'LowClamp', '0'),
  ('Conversions', 'HighClamp', '100'),
  ('DeviceParameters', 'ID', '0'),
  ('DeviceParameters', 'ParentID', '0'),
  ('DeviceParameters', 'Name', '"New Device Parameters"'),
  ('DeviceParameters', 'Sequence', '0'),
  ('DeviceParameters', 'ReadCoilStatus_MaxCoils', '0'),
  ('DeviceParameters', 'ReadInputStatus_MaxInputs', '0'),
  ('DeviceParameters', 'ReadHoldingRegisters_MaxRegisters', '0'),
  ('DeviceParameters', 'ReadInputRegisters_MaxRegisters', '0'),
  ('DeviceParameters', 'Program484_Supported', '0'),
  ('DeviceParameters', 'Poll484_Supported', '0'),
  ('DeviceParameters', 'ProgramGeneral_Supported', '0'),
  ('DeviceParameters', 'PollGeneral_Supported', '0'),
  ('DeviceParameters', 'ForceMultipleCoils_MaxCoils', '0'),
  ('DeviceParameters', 'LoadMultipleRegisters_MaxRegisters', '0'),
  ('DeviceParameters', 'Program_BufferSize', '0'),
  ('DeviceParameters', 'ExtendedMemorySize', '0'),
  ('DeviceParameters', 'DiagnosticCode00', '0'),
  ('DeviceParameters', 'DiagnosticCode01', '0'),
  ('DeviceParameters', 'DiagnosticCode02', '0'),
  ('DeviceParameters', 'DiagnosticCode03', '0'),
  ('DeviceParameters', 'DiagnosticCode04', '0'),
  ('DeviceParameters', 'DiagnosticCode05', '0'),
  ('DeviceParameters', 'DiagnosticCode06', '0'),
  ('DeviceParameters', 'DiagnosticCode07', '0'),
  ('DeviceParameters', 'DiagnosticCode08', '0'),
  ('DeviceParameters', 'DiagnosticCode09', '0'),
  ('DeviceParameters', 'DiagnosticCode10', '0'),
  ('DeviceParameters', 'DiagnosticCode11', '0'),
  ('DeviceParameters', 'DiagnosticCode12', '0'),
  ('DeviceParameters', 'DiagnosticCode13', '0'),
  ('DeviceParameters', 'DiagnosticCode14', '0'),
  ('DeviceParameters', 'DiagnosticCode15', '0'),
  ('DeviceParameters', 'DiagnosticCode16', '0'),
  ('DeviceParameters', 'DiagnosticCode17', '0'),
  ('DeviceParameters', 'DiagnosticCode18', '0'),
  ('DeviceParameters', 'DiagnosticCode19', '0'),
  ('DeviceParameters', 'DiagnosticCode20', '0'),
  ('DeviceParameters', 'WordSwap', '0'),
  ('DeviceParameters', 'SwapBits', '0'),
  ('IntrinsicConversions', 'ID', '0'),
  ('IntrinsicConversions', 'ParentID', '0'),
  ('SimulationSignals', 'ID', '0'),
  ('SimulationSignals', 'ParentID', '0'),
  ('SimulationSignals', 'Name', '"New Signal"'),
  ('SimulationSignals', 'Sequence', '0'),
  ('SimulationSignals', 'Type', '4'),
  ('SimulationSignals', 'Position', '0'),
  ('SimulationSignals', 'Amplitude', '1'),
  ('SimulationSignals', 'Period', '1'),
  ('SimulationSignals', 'Phase', '0'),
  ('SimulationSignals', 'Ratio', '0.333333333333333'),
  ('SimulationSignals', 'NumSteps', '3'),
  ('LimitAlarmDefinitions', 'ID', '0'),
  ('LimitAlarmDefinitions', 'ParentID', '0'),
  ('LimitAlarmDefinitions', 'Name', '"New Limit Alarm Definition"'),
  ('LimitAlarmDefinitions', 'Sequence', '0'),
  ('LimitAlarmDefinitions', 'UpdateRate', '5'),
  ('LimitAlarmDefinitions', 'ReturnToNormalEnable', '0'),
  ('LimitAlarmDefinitions', 'ReturnToNormalMessageBody', '"Return to Normal"'),
  ('LimitAlarmDefinitions', 'Deadband', '1'),
  ('LimitAlarmDefinitions', 'LoLoEnable', '1'),
  ('LimitAlarmDefinitions', 'LoLoValue', '0'),
  ('LimitAlarmDefinitions', 'LoLoMessageBody', '"LoLo Level Alarm"'),
  ('LimitAlarmDefinitions', 'LoLoSeverity', '850'),
  ('LimitAlarmDefinitions', 'LoLoAckRequired', '1'),
  ('LimitAlarmDefinitions', 'LoEnable', '1'),
  ('LimitAlarmDefinitions', 'LoValue', '10'),
  ('LimitAlarmDefinitions', 'LoMessageBody', '"Lo Level Alarm"'),
  ('LimitAlarmDefinitions', 'LoSeverity', '500'),
  ('LimitAlarmDefinitions', 'LoAckRequired', '1'),
  ('LimitAlarmDefinitions', 'HiEnable', '1'),
  ('LimitAlarmDefinitions', 'HiValue', '90'),
  ('LimitAlarmDefinitions', 'HiMessageBody', '"Hi Level Alarm"'),
  -- Not 0: see the column's default above.
  ('LimitAlarmDefinitions', 'HiSeverity', '500'),
  ('LimitAlarmDefinitions', 'HiAckRequired', '1'),
  ('LimitAlarmDefinitions', 'HiHiEnable', '1'),
  ('LimitAlarmDefinitions', 'HiHiValue', '100'),
  ('LimitAlarmDefinitions', 'HiHiMessageBody', '"HiHi Level Alarm"'),
  ('LimitAlarmDefinitions', 'HiHiSeverity', '850'),
  ('LimitAlarmDefinitions', 'HiHiAckRequired', '1'),
  ('DigitalAlarmDefinitions', 'ID', '0'),
  ('DigitalAlarmDefinitions', 'ParentID', '0'),
  ('DigitalAlarmDefinitions', 'Name', '"New Digital Alarm Definition"'),
  ('DigitalAlarmDefinitions', 'Sequence', '0'),
  ('DigitalAlarmDefinitions', 'UpdateRate', '5'),
  ('DigitalAlarmDefinitions', 'ReturnToNormalEnable', '0'),
  ('DigitalAlarmDefinitions', 'ReturnToNormalMessageBody', '"Return to Normal"'),
  ('DigitalAlarmDefinitions', 'Enable', '1'),
  ('DigitalAlarmDefinitions', 'AlarmValue', '1'),
  ('DigitalAlarmDefinitions', 'MessageBody', '"Digital Alarm"'),
  ('DigitalAlarmDefinitions', 'Severity', '500'),
  ('DigitalAlarmDefinitions', 'AckRequired', '1'),
  ('Ports', 'ID', '0'),
  ('Ports', 'ParentID', '0'),
  ('Ports', 'Name', '"NewPort"'),
  ('Ports', 'Sequence', '0'),
  ('Ports', 'Simulate', '0'),
  ('Ports', 'TransmissionMode', '1'),
  ('Ports', 'FileName', '"\\.\COM1"'),
  ('Ports', 'BaudRate', '9600'),
  ('Ports', 'ByteSize', '8'),
  ('Ports', 'OutxCtsFlow', '0'),
  ('Ports', 'ParityChecking', '0'),
  ('Ports', 'ParityScheme', '0'),
  ('Ports', 'RtsControl', '0'),
  ('Ports', 'StopBits', '2'),
  ('Devices', 'ID', '0'),
  ('Devices', 'ParentID', '0'),
  ('Devices', 'Name', '"NewDevice"'),
  ('Devices', 'Sequence', '0'),
  ('Devices', 'Simulate', '0'),
  ('Devices', 'Address', '1'),
  ('Devices', 'Type', '7'),
  ('Devices', 'ReadTimeout', '1000'),
  ('Devices', 'WriteTimeout', '1000'),
  ('Devices', 'TimeoutsToSuspend', '3'),
  ('Devices', 'SuspendPeriod', '60000'),
  ('Devices', 'MaxMergeBits', '160'),
  ('Devices', 'MaxMergeWords', '5'),
  ('Devices', 'UseTemplateSimple', 'No'),
  ('Devices', 'UseTemplateParam', 'No'),
  ('Devices', 'StartingAddressBase', '0'),
  ('Folders', 'ID', '0'),
  ('Folders', 'ParentID', '0'),
  ('Folders', 'Name', '"NewFolder"'),
  ('Folders', 'Sequence', '0'),
  ('Folders', 'Simulate', 'No'),
  ('Folders', 'UseTemplateSimple', 'No'),
  ('Folders', 'UseTemplateParam', 'No'),
  ('Folders', 'StartingAddressBase', '0'),
  ('DataItemsRoot', 'ID', '0'),
  ('DataItemsRoot', 'ParentID', '0'),
  ('DataItemsRoot', 'Name', '"NewDataItem"'),
  ('DataItemsRoot', 'Sequence', '0'),
  ('DataItemsRoot', 'Monitor', '0'),
  ('DataItemsRoot', 'Simulate', '0'),
  ('DataItemsRoot', 'Vector', '0'),
  ('DataItemsRoot', 'VectorLowerBound', '0'),
  ('DataItemsRoot', 'VectorNumElements', '20'),
  ('DataItemsRoot', 'Manual', '0'),
  ('DataItemsRoot', 'UseConversion', '1'),
  ('DataItemsRoot', 'Conversion', '1'),
  ('DataItemsRoot', 'FgColor', '0'),
  ('DataItemsRoot', 'BkColor', '0'),
  ('DataItemsRoot', 'Blink', '0'),
  ('DataItemsRoot', 'LocationType', '4'),
  ('DataItemsRoot', 'StartingAddress', '1'),
  ('DataItemsRoot', 'BitField', '0'),
  ('DataItemsRoot', 'BitNumber', '0'),
  ('DataItemsRoot', 'BitCount', '1'),
  ('DataItemsRoot', 'ModbusType', '7'),
  ('DataItemsRoot', 'DataLength', '10'),
  ('DataItemsRoot', 'GenerateAlarms', '0'),
  ('DataItems', 'ID', '0'),
  ('DataItems', 'ParentID', '0'),
  ('DataItems', 'Name', '"NewDataItem"'),
  ('DataItems', 'Sequence', '0'),
  ('DataItems', 'Monitor', '0'),
  ('DataItems', 'Simulate', '0'),
  ('DataItems', 'Vector', '0'),
  ('DataItems', 'VectorLowerBound', '0'),
  ('DataItems', 'VectorNumElements', '20'),
  ('DataItems', 'Manual', '0'),
  ('DataItems', 'UseConversion', '1'),
  ('DataItems', 'Conversion', '1'),
  ('DataItems', 'FgColor', '0'),
  ('DataItems', 'BkColor', '0'),
  ('DataItems', 'Blink', '0'),
  ('DataItems', 'LocationType', '4'),
  ('DataItems', 'StartingAddress', '1'),
  ('DataItems', 'BitField', '0'),
  ('DataItems', 'BitNumber', '0'),
  ('DataItems', 'BitCount', '1'),
  ('DataItems', 'ModbusType', '7'),
  ('DataItems', 'DataLength', '10'),
  ('DataItems', 'GenerateAlarms', '0'),
  ('Template1FoldersRoot', 'ID', '0'),
  ('Template1FoldersRoot', 'ParentID', '0'),
  ('Template1FoldersRoot', 'Name', '"New Simple Template"'),
  ('Template1FoldersRoot', 'Sequence', '0'),
  ('Template1Folders', 'ID', '0'),
  ('Template1Folders', 'ParentID', '0'),
  ('Template1Folders', 'Name', '"NewFolder"'),
  ('Template1Folders', 'Sequence', '0'),
  ('Template1Folders', 'Simulate', 'No'),
  ('Template1DataItemsRoot', 'ID', '0'),
  ('Template1DataItemsRoot', 'ParentID', '0'),
  ('Template1DataItemsRoot', 'Name', '"NewDataItem"'),
  ('Template1DataItemsRoot', 'Sequence', '0'),
  ('Template1DataItemsRoot', 'Monitor', '0'),
  ('Template1DataItemsRoot', 'Simulate', '0'),
  ('Template1DataItemsRoot', 'Vector', '0'),
  ('Template1DataItemsRoot', 'VectorLowerBound', '0'),
  ('Template1DataItemsRoot', 'VectorNumElements', '20'),
  ('Template1DataItemsRoot', 'Manual', '0'),
  ('Template1DataItemsRoot', 'UseConversion', '1'),
  ('Template1DataItemsRoot', 'Conversion', '1'),
  ('Template1DataItemsRoot', 'FgColor', '0'),
  ('Template1DataItemsRoot', 'BkColor', '0'),
  ('Template1DataItemsRoot', 'Blink', '0'),
  ('Template1DataItemsRoot', 'LocationType', '4'),
  ('Template1DataItemsRoot', 'StartingAddress', '1'),
  ('Template1DataItemsRoot', 'BitField', '0'),
  ('Template1DataItemsRoot', 'BitNumber', '0'),
  ('Template1DataItemsRoot', 'BitCount', '1'),
  ('Template1DataItemsRoot', 'ModbusType', '7'),
  ('Template1DataItemsRoot', 'DataLength', '10'),
  ('Template1DataItemsRoot', 'GenerateAlarms', '0'),
  ('Template1DataItems', 'ID', '0'),
  ('Template1DataItems', 'ParentID', '0'),
  ('Template1DataItems', 'Name', '"NewDataItem"'),
  ('Template1DataItems', 'Sequence', '0'),
  ('Template1DataItems', 'Monitor', '0'),
  ('Template1DataItems', 'Simulate', '0'),
  ('Template1DataItems', 'Vector', '0'),
  ('Template1DataItems', 'VectorLowerBound', '0'),
  ('Template1DataItems', 'VectorNumElements', '20'),
  ('Template1DataItems', 'Manual', '0'),
  ('Template1DataItems', 'UseConversion', '1'),
  ('Template1DataItems', 'Conversion', '1'),
  ('Template1DataItems', 'FgColor', '0'),
  ('Template1DataItems', 'BkColor', '0'),
  ('Template1DataItems', 'Blink', '0'),
  ('Template1DataItems', 'LocationType', '4'),
  ('Template1DataItems', 'StartingAddress', '1'),
  ('Template1DataItems', 'BitField', '0'),
  ('Template1DataItems', 'BitNumber', '0'),
  ('Template1DataItems', 'BitCount', '1'),
  ('Template1DataItems', 'ModbusType', '7'),
  ('Template1DataItems', 'DataLength', '10'),
  ('Template1DataItems', 'GenerateAlarms', '0'),
  ('Template2FoldersRoot', 'ID', '0'),
  ('Template2FoldersRoot', 'ParentID', '0'),
  ('Template2FoldersRoot', 'Name', '"New Parameterized Template"'),
  ('Template2FoldersRoot', 'Sequence', '0'),
  ('Template2Folders', 'ID', '0'),
  ('Template2Folders', 'ParentID', '0'),
  ('Template2Folders', 'Name', '"NewFolder"'),
  ('Template2Folders', 'Sequence', '0'),
  ('Template2Folders', 'Simulate', 'No'),
  ('Template2DataItemsRoot', 'ID', '0'),
  ('Template2DataItemsRoot', 'ParentID', '0'),
  ('Template2DataItemsRoot', 'Name', '"NewDataItem"'),
  ('Template2DataItemsRoot', 'Sequence', '0'),
  ('Template2DataItemsRoot', 'Monitor', '0'),
  ('Template2DataItemsRoot', 'Simulate', '0'),
  ('Template2DataItemsRoot', 'Vector', '0'),
  ('Template2DataItemsRoot', 'VectorLowerBound', '0'),
  ('Template2DataItemsRoot', 'VectorNumElements', '20'),
  ('Template2DataItemsRoot', 'Manual', '0'),
  ('Template2DataItemsRoot', 'UseConversion', '1'),
  ('Template2DataItemsRoot', 'Conversion', '1'),
  ('Template2DataItemsRoot', 'FgColor', '0'),
  ('Template2DataItemsRoot', 'BkColor', '0'),
  ('Template2DataItemsRoot', 'Blink', '0'),
  ('Template2DataItemsRoot', 'LocationType', '4'),
  ('Template2DataItemsRoot', 'StartingAddressOffset', '0'),
  ('Template2DataItemsRoot', 'BitField', '0'),
  ('Template2DataItemsRoot', 'BitNumber', '0'),
  ('Template2DataItemsRoot', 'BitCount', '1'),
  ('Template2DataItemsRoot', 'ModbusType', '7'),
  ('Template2DataItemsRoot', 'DataLength', '10'),
  ('Template2DataItemsRoot', 'GenerateAlarms', '0'),
  ('Template2DataItems', 'ID', '0'),
  ('Template2DataItems', 'ParentID', '0'),
  ('Template2DataItems', 'Name', '"NewDataItem"'),
  ('Template2DataItems', 'Sequence', '0'),
  ('Template2DataItems', 'Monitor', '0'),
  ('Template2DataItems', 'Simulate', '0'),
  ('Template2DataItems', 'Vector', '0'),
  ('Template2DataItems', 'VectorLowerBound', '0'),
  ('Template2DataItems', 'VectorNumElements', '20'),
  ('Template2DataItems', 'Manual', '0'),
  ('Template2DataItems', 'UseConversion', '1'),
  ('Template2DataItems', 'Conversion', '1'),
  ('Template2DataItems', 'FgColor', '0'),
  ('Template2DataItems', 'BkColor', '0'),
  ('Template2DataItems', 'Blink', '0'),
  ('Template2DataItems', 'LocationType', '4'),
  ('Template2DataItems', 'StartingAddressOffset', '0'),
  ('Template2DataItems', 'BitField', '0'),
  ('Template2DataItems', 'BitNumber', '0'),
  ('Template2DataItems', 'BitCount', '1'),
  ('Template2DataItems', 'ModbusType', '7'),
  ('Template2DataItems', 'DataLength', '10'),
  ('Template2DataItems', 'GenerateAlarms', '0'),
  ('DeletedObjects', 'TimeStamp', 'Now()'),
  ('DeletedObjects', 'TableID', '0'),
  ('DeletedObjects', 'ID', '0'),
  ('IDSequences', 'ID', '0'),
  ('DBVersions', 'InfoOnly', '0');

-- Rows of a new database.
INSERT INTO [AddressSpaceRoot] ([ID], [ParentID], [Name], [Sequence]) VALUES (1, 1, '%RESOURCE_ID%=40508', 0);
INSERT INTO [ConversionsRoot] ([ID], [ParentID], [Name], [Sequence]) VALUES (1, 2, '%RESOURCE_ID%=40505', 0);
INSERT INTO [DeviceParametersRoot] ([ID], [ParentID], [Name], [Sequence]) VALUES (1, 3, '%RESOURCE_ID%=480', 0);
INSERT INTO [SimulationSignalsRoot] ([ID], [ParentID], [Name], [Sequence]) VALUES (1, 4, '%RESOURCE_ID%=40506', 0);
INSERT INTO [AlarmDefinitionsRoot] ([ID], [ParentID], [Name], [Sequence]) VALUES (1, 2, '%RESOURCE_ID%=40507', 0);
INSERT INTO [TemplatesRoot] ([ID], [ParentID], [Name], [Sequence]) VALUES (1, 1, '%RESOURCE_ID%=40509', 0);

INSERT INTO [Conversions] ([ID], [ParentID], [Name], [Sequence], [Type], [LowEU], [HighEU], [LowIR], [HighIR], [Clamping], [LowClamp], [HighClamp]) VALUES
  (1, 1, 'None (to/from float)', 1, 0, 0, 100, 0, 10000, 0, 0, 100),
  (103, 1, 'Default Linear', 103, 1, 0, 100, 0, 10000, 1, 0, 100),
  (104, 1, 'Default Square Root', 104, 2, 0, 100, 0, 10000, 1, 0, 100);
INSERT INTO [IntrinsicConversions] ([ID], [ParentID]) VALUES (1, 1);

INSERT INTO [DeviceParameters] ([ID], [ParentID], [Name], [Sequence], [ReadCoilStatus_MaxCoils], [ReadInputStatus_MaxInputs], [ReadHoldingRegisters_MaxRegisters], [ReadInputRegisters_MaxRegisters], [ForceMultipleCoils_MaxCoils], [LoadMultipleRegisters_MaxRegisters], [WordSwap], [SwapBits]) VALUES
  (1, 1, 'Simple', 1, 0, 0, 0, 0, 0, 0, 0, 0),
  (2, 1, 'Ideal', 2, 2040, 2040, 127, 127, 2040, 127, 0, 0),
  (4, 1, 'SwapBits', 4, 800, 800, 100, 100, 800, 100, 0, -1);

-- Row 111 is a sine although its name says otherwise; IDs 112 and 113 are unused.
INSERT INTO [SimulationSignals] ([ID], [ParentID], [Name], [Sequence], [Type], [Position], [Amplitude], [Period], [Phase], [Ratio], [NumSteps]) VALUES
  (102, 1, 'ReadCount', 102, 0, 0, 1, 1, 0, 0.333333333333333, 3),
  (103, 1, 'WriteCount', 103, 1, 0, 1, 1, 0, 0.333333333333333, 3),
  (104, 1, 'Random', 104, 2, 0, 1, 1, 0, 0.333333333333333, 3),
  (105, 1, 'Ramp(T)', 105, 3, 0, 1, 1, 0, 0.333333333333333, 3),
  (106, 1, 'Sine(T)', 106, 4, 0, 1, 1, 0, 0.333333333333333, 3),
  (107, 1, 'Square(T)', 107, 5, 0, 1, 1, 0, 0.333333333333333, 3),
  (108, 1, 'Triangle(T)', 108, 6, 0, 1, 1, 0, 0.333333333333333, 3),
  (109, 1, 'Step(T)', 109, 7, 0, 1, 1, 0, 0.333333333333333, 3),
  (110, 1, '100*Ramp(T)', 110, 3, 0, 100, 1, 0, 0.333333333333333, 3),
  (111, 1, '100*Random', 111, 4, 0, 100, 1, 0, 0.333333333333333, 3),
  (114, 1, '100*Sine(T)', 114, 4, 0, 100, 1, 0, 0.333333333333333, 3),
  (115, 1, '100*Square(T)', 115, 5, 0, 100, 1, 0, 0.333333333333333, 3),
  (116, 1, '100*Step(T)', 116, 7, 0, 100, 1, 0, 0.333333333333333, 3),
  (117, 1, '100*Triangle(T)', 117, 6, 0, 100, 1, 0, 0.333333333333333, 3),
  (118, 1, '100*Sine(T/10)', 118, 4, 0, 100, 10, 0, 0.333333333333333, 3),
  (119, 1, 'Square(T/10)', 119, 5, 0, 1, 10, 0, 0.333333333333333, 3),
  (120, 1, '100*Sine(T/100)', 120, 4, 0, 100, 100, 0, 0.333333333333333, 3),
  (121, 1, '100*Ramp(T/10)', 121, 3, 0, 100, 10, 0, 0.333333333333333, 3),
  (122, 1, '100*Ramp(T/100)', 122, 3, 0, 100, 100, 0, 0.333333333333333, 3),
  (123, 1, '100*Square(T/10)', 123, 5, 0, 100, 10, 0, 0.333333333333333, 3),
  (124, 1, '100*Square(T/100)', 124, 5, 0, 100, 100, 0, 0.333333333333333, 3),
  (125, 1, '100*Step(T/10)', 125, 7, 0, 100, 10, 0, 0.333333333333333, 3),
  (126, 1, '100*Step(T/100)', 126, 7, 0, 100, 100, 0, 0.333333333333333, 3),
  (127, 1, '100*Triangle(T/10)', 127, 6, 0, 100, 10, 0, 0.333333333333333, 3),
  (128, 1, '100*Triangle(T/100)', 128, 6, 0, 100, 100, 0, 0.333333333333333, 3),
  (129, 1, 'Ramp(T/10)', 129, 3, 0, 1, 10, 0, 0.333333333333333, 3),
  (130, 1, 'Ramp(T/100)', 130, 3, 0, 1, 100, 0, 0.333333333333333, 3),
  (131, 1, 'Sine(T/10)', 131, 4, 0, 1, 10, 0, 0.333333333333333, 3),
  (132, 1, 'Sine(T/100)', 132, 4, 0, 1, 100, 0, 0.333333333333333, 3),
  (133, 1, 'Square(T/100)', 133, 5, 0, 1, 100, 0, 0.333333333333333, 3),
  (134, 1, 'Step(T/10)', 134, 7, 0, 1, 10, 0, 0.333333333333333, 3),
  (135, 1, 'Step(T/100)', 135, 7, 0, 1, 100, 0, 0.333333333333333, 3),
  (136, 1, 'Triangle(T/10)', 136, 6, 0, 1, 10, 0, 0.333333333333333, 3),
  (137, 1, 'Triangle(T/100)', 137, 6, 0, 1, 100, 0, 0.333333333333333, 3);

INSERT INTO [LimitAlarmDefinitions] VALUES
  (1, 1, 'Default Limit Alarm (0-10-90-100)', 1, 2, 0, 'Return to Normal', 1, -1, 0, 'LoLo Level Alarm', 850, 0, -1, 10, 'Lo Level Alarm', 500, 0, -1, 90, 'Hi Level Alarm', 500, 0, -1, 100, 'HiHi Level Alarm', 850, 0),
  (99, 1, 'Demo Limit Alarm', 99, 1, -1, 'Demo Limit - Normal', 1, -1, -90, 'Demo LoLo', 850, -1, -1, -80, 'Demo Lo', 500, -1, -1, 80, 'Demo Hi', 500, -1, -1, 90, 'Demo HiHi', 850, -1),
  (100, 1, 'Faster Limit Alarm (0-10-90-100)', 100, 1, -1, 'Return to Normal', 1, -1, 0, 'LoLo Level Alarm', 850, 0, -1, 10, 'Lo Level Alarm', 500, 0, -1, 90, 'Hi Level Alarm', 500, 0, -1, 100, 'HiHi Level Alarm', 850, 0);
INSERT INTO [DigitalAlarmDefinitions] VALUES
  (1, 1, 'Default Digital Alarm (on TRUE)', 1, 2, 0, 'Return to Normal', -1, -1, 'Digital Alarm', 500, -1),
  (99, 1, 'Demo Digital Alarm', 99, 1, -1, 'Demo Digital - Normal', -1, -1, 'Demo Digital Alarm', 500, -1),
  (100, 1, 'Faster Digital Alarm (on TRUE)', 100, 1, -1, 'Return to Normal', -1, -1, 'Digital Alarm', 500, -1);

-- Per object table: its ID sequence, its change counter ($) and its deletion counter ($Del$),
-- each holding the next number to hand out.
INSERT INTO [IDSequences] ([SeqName], [ID]) VALUES
  ('Conversions', 105),
  ('$Conversions', 105),
  ('$Del$Conversions', 1),
  ('DataItems', 1),
  ('$DataItems', 1),
  ('$Del$DataItems', 1),
  ('DataItemsRoot', 1),
  ('$DataItemsRoot', 1),
  ('$Del$DataItemsRoot', 1),
  ('DeviceParameters', 5),
  ('$DeviceParameters', 5),
  ('$Del$DeviceParameters', 1),
  ('Devices', 1),
  ('$Devices', 1),
  ('$Del$Devices', 1),
  ('DigitalAlarmDefinitions', 101),
  ('$DigitalAlarmDefinitions', 101),
  ('$Del$DigitalAlarmDefinitions', 1),
  ('Folders', 1),
  ('$Folders', 1),
  ('$Del$Folders', 1),
  ('LimitAlarmDefinitions', 101),
  ('$LimitAlarmDefinitions', 101),
  ('$Del$LimitAlarmDefinitions', 1),
  ('Ports', 1),
  ('$Ports', 1),
  ('$Del$Ports', 1),
  ('SimulationSignals', 138),
  ('$SimulationSignals', 138),
  ('$Del$SimulationSignals', 1),
  ('Template1DataItems', 1),
  ('$Template1DataItems', 1),
  ('$Del$Template1DataItems', 1),
  ('Template1DataItemsRoot', 1),
  ('$Template1DataItemsRoot', 1),
  ('$Del$Template1DataItemsRoot', 1),
  ('Template1Folders', 1),
  ('$Template1Folders', 1),
  ('$Del$Template1Folders', 1),
  ('Template1FoldersRoot', 1),
  ('$Template1FoldersRoot', 1),
  ('$Del$Template1FoldersRoot', 1),
  ('Template2DataItems', 1),
  ('$Template2DataItems', 1),
  ('$Del$Template2DataItems', 1),
  ('Template2DataItemsRoot', 1),
  ('$Template2DataItemsRoot', 1),
  ('$Del$Template2DataItemsRoot', 1),
  ('Template2Folders', 1),
  ('$Template2Folders', 1),
  ('$Del$Template2Folders', 1),
  ('Template2FoldersRoot', 1),
  ('$Template2FoldersRoot', 1),
  ('$Del$Template2FoldersRoot', 1);
INSERT INTO [TableIDs] ([ID], [TableName]) VALUES
  (1, 'Conversions'),
  (2, 'DataItems'),
  (3, 'DataItemsRoot'),
  (4, 'DeletedObjects'),
  (5, 'DeviceParameters'),
  (6, 'Devices'),
  (7, 'DigitalAlarmDefinitions'),
  (8, 'Folders'),
  (9, 'LimitAlarmDefinitions'),
  (10, 'SimulationSignals'),
  (11, 'Template1DataItems'),
  (12, 'Template1DataItemsRoot'),
  (13, 'Template1Folders'),
  (14, 'Template1FoldersRoot'),
  (15, 'Template2DataItems'),
  (16, 'Template2DataItemsRoot'),
  (17, 'Template2Folders'),
  (18, 'Template2FoldersRoot'),
  (19, 'Ports');
INSERT INTO [DBVersions] ([DatabaseID], [MajorVerNumber], [MinorVerNumber], [Description], [InfoOnly]) VALUES
  ('{3F6A9C21-5B7D-4E18-8C2A-610D94B73E10}', 2, 2, 'Quarnel configuration database', 0);

COMMIT;
