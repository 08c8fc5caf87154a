#include "configurator/database/DAColumnDesc.h"

DAColumnDesc::DAColumnDesc() : DBBINDING{} {}

DAColumnDesc::DAColumnDesc(const DAColumnDesc& other) : DBBINDING{} {
  *this = other;
}

DAColumnDesc& DAColumnDesc::operator=(const DAColumnDesc& other) {
  if (this == &other) return *this;
  delete pObject;
  static_cast<DBBINDING&>(*this) = other;
  CopyObject();
  ColumnName = other.ColumnName;
  LookupTable = other.LookupTable;
  HeaderStringId = other.HeaderStringId;
  Computed = other.Computed;
  Role = other.Role;
  ListOrder = other.ListOrder;
  Visible = other.Visible;
  ListWidth = other.ListWidth;
  ListFormat = other.ListFormat;
  ExistsInDb = other.ExistsInDb;
  Nullable = other.Nullable;
  HasDefault = other.HasDefault;
  DefaultIsResource = other.DefaultIsResource;
  DefaultText = other.DefaultText;
  RecursionDepth = other.RecursionDepth;
  return *this;
}

DAColumnDesc::~DAColumnDesc() { delete pObject; }

void DAColumnDesc::SetBinding(const DBBINDING& binding) {
  delete pObject;
  static_cast<DBBINDING&>(*this) = binding;
  CopyObject();
}

void DAColumnDesc::CopyObject() {
  if (pObject != nullptr) pObject = new DBOBJECT(*pObject);
}
