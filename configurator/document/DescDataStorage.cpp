/*
 * Stores the list of names as a count followed by the strings, and loads it in the same form.
 * Render and Read turn the whole description into bytes and back through CDataArchive.
 */
#include "configurator/document/DescDataStorage.h"

void CDescDataStorage::Serialize(CDataArchive& archive) {
  if (archive.IsStoring()) {
    archive.WriteDword(static_cast<DWORD>(m_names.size()));
    for (const std::string& name : m_names) archive.WriteString(name);
    return;
  }
  // Reading replaces the names already held instead of adding to them.
  m_names.clear();
  // The argument is the least size of one record; here a record is a single string, counted as at
  // least one byte.
  const DWORD count = archive.ReadCount(1);
  for (DWORD i = 0; i < count; ++i) m_names.push_back(archive.ReadString());
}

std::vector<BYTE> CDescDataStorage::Render() { return CDataArchive::Store(*this); }

std::unique_ptr<CDescDataStorage> CDescDataStorage::Read(const BYTE* data, size_t size) {
  return CDataArchive::Load<CDescDataStorage>(data, size);
}
