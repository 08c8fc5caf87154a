/*
 * Writes a copied object to an archive and restores it, and finds a column by its name. The
 * storing and loading halves of SerializeItem must keep the same field order: the value count
 * stands between the location path and the accessor name, and each value is followed by its column
 * name.
 */
#include "configurator/document/DataItem.h"

#include "configurator/document/ArchiveOleSafeArray.h"

namespace {

constexpr size_t kMinimumColumnBytes = 3;  // a VARTYPE and an empty name

}  // namespace

void CDataItem::Serialize(CDataArchive& archive) { SerializeItem(archive); }

void CDataItem::SerializeItem(CDataArchive& archive) {
  if (archive.IsStoring()) {
    archive.WriteString(kFormatMarker);
    archive.WriteString(m_tableName);
    archive.WriteString(m_locationPath);
    archive.WriteDword(static_cast<DWORD>(m_values.size()));
    archive.WriteString(m_accessorName);
    archive.WriteString(m_baseTableName);
    for (size_t i = 0; i < m_values.size(); ++i) {
      archive.WriteVariant(m_values[i]);
      if ((m_values[i].vt & VT_ARRAY) != 0) CArchiveOleSafeArray::Store(archive, m_values[i]);
      // Missing names are written as empty strings, so that each value has a name to read back.
      archive.WriteString(i < m_columnNames.size() ? m_columnNames[i] : std::string());
    }
    archive.WriteDword(m_objectTypeId);
    return;
  }
  m_tableName = archive.ReadString();
  // A record without the marker starts directly with its table name and has no object type at its
  // end; its type then becomes 0. Reading the type regardless would eat into the bytes that
  // follow.
  const bool marked = m_tableName == kFormatMarker;
  if (marked) m_tableName = archive.ReadString();
  m_locationPath = archive.ReadString();
  // The count is checked against the bytes left before it sizes the two vectors below.
  const DWORD count = archive.ReadCount(kMinimumColumnBytes);
  m_accessorName = archive.ReadString();
  m_baseTableName = archive.ReadString();
  m_values.clear();
  m_columnNames.clear();
  m_values.reserve(count);
  m_columnNames.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    m_values.emplace_back();
    archive.ReadVariant(m_values.back());
    if ((m_values.back().vt & VT_ARRAY) != 0) CArchiveOleSafeArray::Load(archive, m_values.back());
    m_columnNames.push_back(archive.ReadString());
  }
  m_objectTypeId = marked ? archive.ReadDword() : 0;
  m_sourceHandle = 0;
}

int CDataItem::FindColumnIndex(const std::string& name) const {
  for (size_t i = 0; i < m_columnNames.size(); ++i) {
    if (m_columnNames[i] == name) return static_cast<int>(i);
  }
  return -1;
}
