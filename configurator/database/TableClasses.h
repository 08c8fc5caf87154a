#pragma once
// The table classes of the schema: one table definition per row layout, each with its record and
// its field map. Tables of one layout share a class and differ only in the constants their
// definition is created with (STableConstants), which the schema gives per table.

#include <memory>
#include <string>
#include <vector>

#include "configurator/database/DataAccessTable.h"
#include "configurator/database/RowAccessors.h"

// What a table class sets besides the names and flags it is created with.
struct STableConstants {
  const char* accessorClassName;
  int objectTypeId;
  int tableNumber;
  int imageIndex;
  int selectedImageIndex;
  const char* formViewClass;  // null: no form view
};

template <class TRecord, std::vector<SFieldMapEntry> (*Map)()>
class CTableDAB : public CDataAccessTable<TRecord> {
 public:
  CTableDAB(const std::string& tableName, const std::string& parentTableName, int kind, int rootFlag, int itemFlag,
            const STableConstants& constants) {
    this->Define(tableName, parentTableName, kind, rootFlag, itemFlag);
    this->AccessorClassName = constants.accessorClassName;
    this->ObjectTypeId = constants.objectTypeId;
    this->TableNumber = constants.tableNumber;
    this->ImageIndex = constants.imageIndex;
    this->SelectedImageIndex = constants.selectedImageIndex;
    this->FormViewClass = constants.formViewClass;
    this->ClearRecord();
  }

  std::unique_ptr<CDataAccessBase> Clone(const std::string& parentTableName, const std::string& suffix) override {
    auto clone = std::make_unique<CTableDAB>("", "", 0, 0, 1, STableConstants{"", 0, 0, 0, 0, nullptr});
    clone->CopyDefinition(*this);
    clone->SetTableName(this->TableName + suffix);
    clone->SetParentTableName(parentTableName);
    return clone;
  }
  const char* GetTypeTag() const override { return "#ClassDAB"; }

 protected:
  std::vector<SFieldMapEntry> FieldMap() const override { return Map(); }
};

namespace configurator {

std::vector<SFieldMapEntry> GroupRootFieldMap();
std::vector<SFieldMapEntry> PortsFieldMap();
std::vector<SFieldMapEntry> DevicesFieldMap();
std::vector<SFieldMapEntry> FoldersFieldMap();
std::vector<SFieldMapEntry> DataItemsFieldMap();
std::vector<SFieldMapEntry> Template2DataItemsFieldMap();
std::vector<SFieldMapEntry> ConversionsFieldMap();
std::vector<SFieldMapEntry> DeviceParametersFieldMap();
std::vector<SFieldMapEntry> SimulationSignalsFieldMap();
std::vector<SFieldMapEntry> LimitAlarmDefinitionsFieldMap();
std::vector<SFieldMapEntry> DigitalAlarmDefinitionsFieldMap();
std::vector<SFieldMapEntry> TemplateFoldersRootFieldMap();
std::vector<SFieldMapEntry> TemplateFoldersFieldMap();

}  // namespace configurator

// The group roots: AddressSpaceRoot, ConversionsRoot, DeviceParametersRoot, SimulationSignalsRoot,
// AlarmDefinitionsRoot and TemplatesRoot.
using CGroupRootDAB = CTableDAB<configurator::CRootAccessor, &configurator::GroupRootFieldMap>;
using CPortsDAB = CTableDAB<configurator::CPortsAccessor, &configurator::PortsFieldMap>;
using CDevicesDAB = CTableDAB<configurator::CDevicesAccessor, &configurator::DevicesFieldMap>;
using CFoldersDAB = CTableDAB<configurator::CRecursiveTemplateFoldersAccessor, &configurator::FoldersFieldMap>;
// DataItemsRoot, DataItems and the two tables of the simple templates.
using CDataItemsDAB = CTableDAB<configurator::CDataItemsAccessor, &configurator::DataItemsFieldMap>;
// The data items of the parameterized templates: StartingAddressOffset at position 28.
using CTemplate2DataItemsDAB = CTableDAB<configurator::CDataItemsAccessor, &configurator::Template2DataItemsFieldMap>;
using CConversionsDAB = CTableDAB<configurator::CConversionsAccessor, &configurator::ConversionsFieldMap>;
using CDeviceParametersDAB = CTableDAB<configurator::CDeviceParametersAccessor, &configurator::DeviceParametersFieldMap>;
using CSimulationSignalsDAB = CTableDAB<configurator::CSimulationSignalsAccessor, &configurator::SimulationSignalsFieldMap>;
using CLimitAlarmDefinitionsDAB = CTableDAB<configurator::CLimitAlarmDefinitionsAccessor, &configurator::LimitAlarmDefinitionsFieldMap>;
using CDigitalAlarmDefinitionsDAB = CTableDAB<configurator::CDigitalAlarmDefinitionsAccessor, &configurator::DigitalAlarmDefinitionsFieldMap>;
// Template1FoldersRoot and Template2FoldersRoot.
using CTemplateFoldersRootDAB = CTableDAB<configurator::CTemplateFoldersRootAccessor, &configurator::TemplateFoldersRootFieldMap>;
// Template1Folders and Template2Folders.
using CTemplateFoldersDAB = CTableDAB<configurator::CTemplateFoldersAccessor, &configurator::TemplateFoldersFieldMap>;
