/*
 * Loads, saves and resets a section through a table whose rows point at the members of the derived
 * class. GetEntryTable builds the table on first use from the derived GetEntries, which also sets
 * the default members; SetDefaults, LoadFrom and SaveTo therefore fetch it before they touch a
 * value. The row's type decides whether a member is handled as a text or as a raw 32-bit number.
 */
#include "configurator/ui/app/RegSection.h"

#include <cstring>

#include "configurator/ui/app/MachineRegistry.h"
#include "platform/ui/core/ProfileStore.h"

namespace {

// Copies the bits whatever the member's type: a LONG of -1 becomes 0xFFFFFFFF here, and SetNumber
// turns it back into -1.
DWORD Number(const void* member) {
  DWORD number = 0;
  std::memcpy(&number, member, sizeof number);
  return number;
}

void SetNumber(void* member, DWORD number) { std::memcpy(member, &number, sizeof number); }

}  // namespace

// The count is both the next row's index and the result, and it grows even without a table, so
// both passes agree. Rows hold addresses, not values, so they are valid only while the section
// object lives.
template <typename T>
void CRegSection::CEntries::Add(int type, LPCWSTR name, T& value, T& defaultMember, const T& defaultValue) {
  if (m_table != nullptr) {
    m_table[m_count] = CRegEntry{type, &value, &defaultMember, name};
    defaultMember = defaultValue;
  }
  ++m_count;
}

void CRegSection::CEntries::Int(LPCWSTR name, LONG& value, LONG& defaultMember, LONG defaultValue) {
  Add(CRegEntry::Int, name, value, defaultMember, defaultValue);
}

void CRegSection::CEntries::Bool(LPCWSTR name, BOOL& value, BOOL& defaultMember, BOOL defaultValue) {
  Add(CRegEntry::Bool, name, value, defaultMember, defaultValue);
}

void CRegSection::CEntries::Dword(LPCWSTR name, DWORD& value, DWORD& defaultMember, DWORD defaultValue) {
  Add(CRegEntry::Dword, name, value, defaultMember, defaultValue);
}

void CRegSection::CEntries::String(LPCWSTR name, std::wstring& value, std::wstring& defaultMember,
                                   LPCWSTR defaultValue) {
  Add(CRegEntry::String, name, value, defaultMember, std::wstring(defaultValue));
}

int CRegSection::GetEntryTable(CRegEntry*& table) {
  if (m_table.empty()) {
    // Counting comes first because the rows need their final size before they are filled.
    // GetEntries must add the same number of rows both times, since Add indexes the table by its
    // own count.
    m_table.resize(static_cast<size_t>(GetEntries(nullptr)));
    GetEntries(m_table.data());
  }
  table = m_table.data();
  return static_cast<int>(m_table.size());
}

void CRegSection::SetDefaults() {
  CRegEntry* table = nullptr;
  const int count = GetEntryTable(table);
  for (int i = 0; i < count; ++i) {
    if (table[i].type == CRegEntry::String) {
      *static_cast<std::wstring*>(table[i].value) = *static_cast<const std::wstring*>(table[i].defaultValue);
    } else {
      SetNumber(table[i].value, Number(table[i].defaultValue));
    }
  }
}

void CRegSection::LoadFromProfile() { LoadFrom(UserProfile()); }

void CRegSection::SaveToProfile() { SaveTo(UserProfile()); }

void CRegSection::LoadFromMachine() { LoadFrom(MachineProfile()); }

void CRegSection::SaveToMachine() { SaveTo(MachineProfile()); }

// Overwrites every member in the table, so changes not yet saved are lost.
void CRegSection::LoadFrom(const CProfileStore& profile) {
  CRegEntry* table = nullptr;
  const int count = GetEntryTable(table);
  for (int i = 0; i < count; ++i) {
    const CRegEntry& entry = table[i];
    if (entry.type == CRegEntry::String) {
      *static_cast<std::wstring*>(entry.value) =
          profile.GetString(m_strSection.c_str(), entry.name.c_str(),
                            static_cast<const std::wstring*>(entry.defaultValue)->c_str());
    } else {
      SetNumber(entry.value, profile.GetInt(m_strSection.c_str(), entry.name.c_str(), Number(entry.defaultValue)));
    }
  }
}

void CRegSection::SaveTo(const CProfileStore& profile) {
  CRegEntry* table = nullptr;
  const int count = GetEntryTable(table);
  for (int i = 0; i < count; ++i) {
    const CRegEntry& entry = table[i];
    if (entry.type == CRegEntry::String) {
      const auto& value = *static_cast<const std::wstring*>(entry.value);
      const bool isDefault = value == *static_cast<const std::wstring*>(entry.defaultValue);
      // A null text deletes the stored value. The next load then falls back to the default, so a
      // default changed in the code also reaches users who never chose another value.
      profile.WriteString(m_strSection.c_str(), entry.name.c_str(), isDefault ? nullptr : value.c_str());
    } else if (Number(entry.value) == Number(entry.defaultValue)) {
      // With an XSize default of 640, a saved 700 is written; setting it back to 640 removes the
      // entry.
      profile.WriteString(m_strSection.c_str(), entry.name.c_str(), nullptr);
    } else {
      profile.WriteInt(m_strSection.c_str(), entry.name.c_str(), Number(entry.value));
    }
  }
}
