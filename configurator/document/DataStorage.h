#pragma once
// The root of one transfer of copied objects: the top-level copies, whether they were cut, and the
// database they came from. Its own CDataItem part stays empty.

#include <memory>
#include <string>

#include "configurator/document/DataLevel.h"

class CDataStorage : public CDataLevel {
 public:
  // For reading.
  CDataStorage() = default;
  CDataStorage(COPCDocument* document, BOOL cut, BOOL reserved);

  void Serialize(CDataArchive& archive) override;

  BOOL AddItem(CTagItem* item, CProgressDlg* progress);
  BOOL AddLevel(CTagLevel* level, BOOL withSubtree, CProgressDlg* progress);
  // The document's progress display for reading copied data, without total.
  void StartProgress(CProgressDlg* progress);
  void LoadSubtrees(CProgressDlg* progress);
  // The archive's bytes.
  std::vector<BYTE> Render();
  // The storage in the bytes; null when they are malformed.
  static std::unique_ptr<CDataStorage> Read(const BYTE* data, size_t size);

  BOOL IsCut() const { return m_cut != 0; }
  void SetCut(BOOL cut) { m_cut = cut ? 1 : 0; }
  COPCDocument* GetDocument() const { return m_document; }
  const std::string& GetSourcePath() const { return m_sourcePath; }

 private:
  DWORD m_reserved = 0;
  DWORD m_cut = 0;
  COPCDocument* m_document = nullptr;  // not owned; not written
  std::string m_sourcePath;
};
