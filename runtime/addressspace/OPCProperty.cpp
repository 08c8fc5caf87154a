/*
 * Copies both texts into the entry; since copying entries is deleted, each Raise is matched by one
 * Lower.
 */
#include "runtime/addressspace/OPCProperty.h"

#include "runtime/core/util/Counters.h"

COPCProperty::COPCProperty(LPCWSTR name, DWORD id, VARTYPE type, LPCWSTR description, DWORD rights)
    : m_name(name), m_id(id), m_type(type), m_description(description), m_rights(rights) {
  ObjectCount(kObjectProperty).Raise();
}

COPCProperty::~COPCProperty() { ObjectCount(kObjectProperty).Lower(); }
