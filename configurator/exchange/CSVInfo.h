#pragma once
// The result of one record of a CSV import, and the list of them an import keeps for its report.

#include <memory>
#include <string>
#include <vector>

class CCSVInfo {
 public:
  enum EAction { kRejected = 1, kInserted = 2, kUpdated = 3 };
  enum EReason { kNoReason = 0, kErrorOccurred = 1, kAlreadyExists = 2, kDoesNotExist = 3, kInvalidLocation = 4 };

  std::string location;
  std::string itemName;
  std::string errorText;  // empty unless the record failed
  int action = kRejected;
  int reason = kNoReason;
  int line = 0;  // 1 for the first record after the heading row
};

// The counts of a report: read is every record with an action, errors the rejections for an error.
struct SCSVResultCounts {
  int read = 0;
  int inserted = 0;
  int updated = 0;
  int rejected = 0;
  int errors = 0;
};

class CCSVInfoList {
 public:
  // A new result (rejected, no reason) at the end.
  CCSVInfo* Add(int line, const std::string& itemName, const std::string& location);
  void Clear() {
    m_results.clear();
    m_notes.clear();
  }
  // Moves every result and note of other to the end of this list, in their order.
  void Append(CCSVInfoList& other);
  // What the report says of the import as a whole (where it stopped, what it left out), in order.
  void AddNote(const std::string& note) { m_notes.push_back(note); }
  const std::vector<std::string>& GetNotes() const { return m_notes; }
  size_t GetCount() const { return m_results.size(); }
  bool IsEmpty() const { return m_results.empty(); }
  const CCSVInfo& operator[](size_t index) const { return *m_results[index]; }
  CCSVInfo& operator[](size_t index) { return *m_results[index]; }

  void CountResults(SCSVResultCounts& counts) const;
  // The first result of the line; null for none.
  CCSVInfo* FindByLine(int line) const;
  // Replaces the location text of the line's first result; false for none.
  bool SetTextByLine(int line, const std::string& location);
  // After the import's changes were rolled back: every record inserted or updated becomes one
  // rejected for an error, with the reason. The lines of those records, in list order.
  std::vector<int> MarkUndone(const std::string& reason);

 private:
  std::vector<std::unique_ptr<CCSVInfo>> m_results;  // the records stay where they are while the list grows
  std::vector<std::string> m_notes;
};
