#pragma once
// The toolkit's data item filled from a row of any data-item table: name, simulation with its
// signal, conversion, vector shape, manual value and alarm settings. Lookup columns that are NULL
// (or name a row that does not exist) leave the item without that object.

#include "runtime/addressspace/OPCMemoryDataItem.h"
#include "runtime/configload/AddressSpaceAccessors.h"
#include "runtime/configload/IRecordNode.h"

class CRecordDataItem : public COPCMemoryDataItem,
                        public IRecordNode<CDataItemsAccessor>,
                        public IRecordNode<CTessalyClassBranch2DataItemsAccessor> {
 public:
  HRESULT InitFromRecord(const CDataItemsAccessor& record, IKeldaConfiguration* configuration) override {
    return Fill(record, configuration);
  }
  HRESULT InitFromRecord(const CTessalyClassBranch2DataItemsAccessor& record,
                         IKeldaConfiguration* configuration) override {
    return Fill(record, configuration);
  }

 private:
  template <class TRecord>
  HRESULT Fill(const TRecord& record, IKeldaConfiguration* configuration);
};
