#pragma once
// An accessor joined with the rowset it reads: what commands and tables are made of.

#include "platform/oledb/Rowset.h"

template <class TAccessor, template <class> class TRowset>
class CAccessorRowset : public TAccessor, public TRowset<TAccessor> {
 public:
  CAccessorRowset() { this->SetAccessor(this); }
  ~CAccessorRowset() { Close(); }

  // Makes the column accessors on the open rowset.
  HRESULT Bind() {
    IUnknown* rowset = this->GetInterface();
    return rowset == nullptr ? E_UNEXPECTED : this->BindColumns(rowset);
  }

  // Frees the current row's values, releases the column accessors and the rowset.
  void Close() {
    if (IUnknown* rowset = this->GetInterface()) {
      this->FreeRecordMemory();
      this->ReleaseAccessors(rowset);
    }
    TRowset<TAccessor>::Close();
  }
};
