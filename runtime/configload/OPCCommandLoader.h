#pragma once
// Reading one table of the configuration database: the whole table in ID order, or the rows of a
// change window in change order (COPCCommandLoader), or a table's deletion records in a window of
// deletion numbers (COPCCommandDeletedLoader). A class per table derives from one of them and
// handles each row in ProcessRow; it lives for one table pass. TableNamePass decides between the
// whole table and the window and keeps the table's last loaded change number.

#include <cstdio>
#include <string>

#include "platform/kernel/text.h"
#include "platform/oledb/Command.h"
#include "runtime/configload/ConfigurationSources.h"

inline constexpr LONG kWholeTable = 0x7FFFFFFF;

template <class TAccessor>
class COPCCommandLoader {
 public:
  virtual ~COPCCommandLoader() = default;

  // from: the last change number already loaded; to: the last one handed out. 0 and
  // kWholeTable ask for the whole table.
  HRESULT Open(const CSession& session, const std::wstring& table, LONG from, LONG to) {
    m_table = table;
    const std::string name = platform::text::ToUtf8(table);
    char text[1024];
    if (from == 0 && to == kWholeTable) {
      std::snprintf(text, sizeof(text), "SELECT * FROM [%s] ORDER BY [%s].[ID]", name.c_str(), name.c_str());
    } else {
      std::snprintf(text, sizeof(text),
                    "SELECT * FROM [%s] WHERE [%s].[Sequence] BETWEEN %ld AND %ld ORDER BY [%s].[Sequence]",
                    name.c_str(), name.c_str(), static_cast<long>(from) + 1, static_cast<long>(to), name.c_str());
    }
    return m_command.Open(session, text);
  }

  // Hands every selected row to ProcessRow; a NULL reads as 0 (an empty text), with the null
  // status where the record binds one. A row fetched with a warning (a text cut, a value that did
  // not convert) goes to SkipUnreadRow instead; the rows after it are still read, since ending the
  // rows there would lose them until the next full load. Answers DB_S_ENDOFROWSET after the last
  // row, or the first failure of a fetch or of ProcessRow.
  HRESULT Load() {
    for (;;) {
      m_command.ClearRecord();
      const HRESULT hr = m_command.MoveNext();
      if (hr == DB_S_ERRORSOCCURRED) {
        SkipUnreadRow();
        continue;
      }
      if (hr != S_OK) return hr;
      const HRESULT handled = ProcessRow();
      if (FAILED(handled)) return handled;
    }
  }

  const TAccessor& Record() const { return m_command; }
  const std::wstring& TableName() const { return m_table; }

 protected:
  virtual HRESULT ProcessRow() = 0;
  virtual void SkipUnreadRow() = 0;

 private:
  CCommand<CAccessor<TAccessor>> m_command;
  std::wstring m_table;
};

// The deletion records of one table. TMap is the table's position map (row ID to node).
template <class TMap, class TDeletedAccessor>
class COPCCommandDeletedLoader {
 public:
  virtual ~COPCCommandDeletedLoader() = default;

  // from: the first deletion number to read (the last one processed + 1); to: the last one.
  HRESULT Open(const CSession& session, LONG tableID, LONG from, LONG to) {
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "SELECT * FROM [DeletedObjects] WHERE [DeletedObjects].[TableID] LIKE %ld AND "
                  "[DeletedObjects].[Sequence] BETWEEN %ld AND %ld ORDER BY [DeletedObjects].[Sequence]",
                  static_cast<long>(tableID), static_cast<long>(from), static_cast<long>(to));
    return m_command.Open(session, text);
  }

  // Visits every deletion record of the window. A record whose ID is not in the map is nothing
  // to do; a record that really fails does not stop the pass. *lastDone is the deletion number
  // up to which every record was handled: the number before the first real failure, or the
  // window's end, so that no deletion is passed over and its node served until a full load.
  // Answers the fetch failure, if any, else S_OK (S_FALSE when a record failed).
  HRESULT Load(TMap& map, LONG to, LONG* lastDone) {
    *lastDone = to;
    HRESULT result = S_OK;
    for (;;) {
      m_command.ClearRecord();
      const HRESULT hr = m_command.MoveNext();
      if (hr == DB_S_ENDOFROWSET) return result;
      if (FAILED(hr)) {
        if (result == S_OK) *lastDone = m_command.m_Sequence - 1;
        return hr;
      }
      if (!map.contains(m_command.m_ID)) continue;
      if (FAILED(ProcessRow(map)) && result == S_OK) {
        *lastDone = m_command.m_Sequence - 1;
        result = S_FALSE;
      }
    }
  }

  const TDeletedAccessor& Record() const { return m_command; }

 protected:
  virtual HRESULT ProcessRow(TMap& map) = 0;

 private:
  CCommand<CAccessor<TDeletedAccessor>> m_command;
};

// The change numbers of one table pass. current: the last change number handed out for the
// table (0 when the table has no counter); lastLoaded: the owner's last loaded number.
struct STablePass {
  // Whether the pass reads anything, and the window it reads.
  static bool Window(bool incremental, LONG current, LONG lastLoaded, LONG* from, LONG* to) {
    *from = incremental ? lastLoaded : 0;
    *to = incremental ? current : kWholeTable;
    return *from < *to;
  }
  // The last loaded number after a successful pass.
  static LONG Advanced(LONG current, LONG lastLoaded) { return current != 0 ? current : lastLoaded; }
};

// The ID column alone, to read a table's rows through without converting them.
struct CRowIDAccessor {
  LONG m_ID;

  BEGIN_COLUMN_MAP(CRowIDAccessor)
  COLUMN_ENTRY(1, m_ID)
  END_COLUMN_MAP()
};

// Whether the table is there with the columns TAccessor binds and every row of it can be read
// through; *reason says what is not, with the provider's words.
template <class TAccessor>
HRESULT VerifyTable(const CSession& session, const std::wstring& table, std::wstring* reason) {
  const std::string name = platform::text::ToUtf8(table);
  const std::wstring named = L"the table \"" + table + L"\"";
  CCommand<CAccessor<TAccessor>> columns;
  HRESULT hr = columns.Open(session, ("SELECT * FROM [" + name + "] WHERE 1 = 0").c_str(), nullptr, nullptr,
                            DBGUID_DEFAULT, false);
  if (FAILED(hr)) {
    *reason = named + L" cannot be read: " + ProviderReason(hr);
    return hr;
  }
  hr = columns.Bind();
  if (FAILED(hr)) {
    std::vector<DBBINDING> bindings;
    TAccessor::GetColumnBindings(bindings);
    *reason = named + L" has fewer than the " + std::to_wstring(bindings.size()) + L" columns the runtime reads";
    return hr;
  }
  CCommand<CAccessor<CRowIDAccessor>> rows;
  hr = rows.Open(session, ("SELECT [ID] FROM [" + name + "] ORDER BY [" + name + "].[ID]").c_str());
  while (hr == S_OK) hr = rows.MoveNext();
  if (FAILED(hr)) *reason = named + L" cannot be read through: " + ProviderReason(hr);
  return FAILED(hr) ? hr : S_OK;
}
