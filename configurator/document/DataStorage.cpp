/*
 * Adds the storage's own fields behind the level part and wraps the archive's store and load.
 * Serialize does not touch m_document, so a storage that was read does not get its document from
 * the bytes.
 */
#include "configurator/document/DataStorage.h"

void CDataStorage::Serialize(CDataArchive& archive) {
  SerializeLevel(archive);
  if (archive.IsStoring()) {
    archive.WriteDword(m_reserved);
    archive.WriteDword(m_cut);
    archive.WriteString(m_sourcePath);
    return;
  }
  // Same order as written: reserved, cut, source path.
  m_reserved = archive.ReadDword();
  m_cut = archive.ReadDword();
  m_sourcePath = archive.ReadString();
}

std::vector<BYTE> CDataStorage::Render() { return CDataArchive::Store(*this); }

std::unique_ptr<CDataStorage> CDataStorage::Read(const BYTE* data, size_t size) {
  return CDataArchive::Load<CDataStorage>(data, size);
}
