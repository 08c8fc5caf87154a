#pragma once
// A product node of class TNode as the address-space exchange makes it for a row of a table read
// with TAccessor: the exchange's IRecordNode hands the row on as the node's own record.

#include "runtime/configload/IRecordNode.h"
#include "runtime/configload/ProductRecords.h"

template <class TNode, class TAccessor>
class CProductRecordNode : public TNode, public IRecordNode<TAccessor> {
 public:
  HRESULT InitFromRecord(const TAccessor& row, IKeldaConfiguration* configuration) override {
    TNode::InitFromRecord(ProductRecord(row, configuration));
    return S_OK;
  }
};
