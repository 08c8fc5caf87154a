#include "configurator/database/OPCIDs.h"

#include <strings.h>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/DatabaseUIServices.h"
#include "configurator/database/OLEDBException.h"
#include "configurator/database/SequenceRows.h"
#include "platform/kernel/text.h"
#include "platform/oledb/Restrictions.h"

namespace {

constexpr char kSequenceTable[] = "IDSequences";

}  // namespace

CComVariant COPCIDs::GetNewID(const std::string& sequence) {
  LONG id = -1;
  if (!m_cache.Take(sequence, id)) id = ReserveBlock(sequence, 1);
  return CComVariant(id);
}

void COPCIDs::PreReserveIDs(const std::string& sequence, long count) {
  const LONG cached = m_cache.Count(sequence);
  if (cached >= count || count - cached == 1) return;
  const long wanted = count - cached;
  const LONG last = ReserveBlock(sequence, wanted);
  m_cache.Add(sequence, last - wanted + 1, last);
}

LONG COPCIDs::ReserveBlock(const std::string& sequence, long count) {
  XACTTRANSINFO info{};
  const bool own = m_session.GetTransactionInfo(&info) != S_OK;
  if (own && FAILED(m_session.StartTransaction(ISOLATIONLEVEL_READCOMMITTED)))
    ThrowOleDbException(m_session.m_spOpenRowset, IID_ITransaction, 50015, {sequence});
  LONG last = -1;
  try {
    last = ReserveInTransaction(sequence, count);
  } catch (COLEDBException& exception) {
    if (own && FAILED(m_session.Abort()))
      ThrowOleDbException(m_session.m_spOpenRowset, IID_ITransaction, 50015, {sequence});
    exception.AddError(50015, {sequence});
    throw;
  }
  if (own && FAILED(m_session.Commit(FALSE, XACTTC_SYNC)))
    ThrowOleDbException(m_session.m_spOpenRowset, IID_ITransaction, 50015, {sequence});
  return last;
}

LONG COPCIDs::ReserveInTransaction(const std::string& sequence, long count) {
  const std::string update =
      "UPDATE IDSequences SET ID = ID + " + std::to_string(count) + " \t\t\t\t\t\t\t WHERE SeqName = ? ";
  DBROWCOUNT changed = 0;
  CSequenceCommand command(sequence);
  if (FAILED(command.Open(m_session, update.c_str(), nullptr, &changed, DBGUID_DEFAULT, false)))
    ThrowOleDbException(command.m_spCommand, IID_ICommand, 0);
  if (changed == 0) InsertSequence(sequence, count, 100);
  std::optional<COLEDBException> failure;
  LONG next = 0;
  const HRESULT hr = ReadSequenceRow(m_session, sequence, next, &failure);
  if (FAILED(hr)) throw *failure;
  // A sequence whose row cannot be read has no ID to give; never hand out -1.
  if (hr != S_OK) ThrowOleDbException(nullptr, GUID_NULL, 0);
  return next - 1;
}

void COPCIDs::InsertSequence(const std::string& sequence, long first, long offset) {
  CSequenceCommand command(sequence);
  const std::string insert =
      "INSERT INTO IDSequences ( ID, SeqName ) \t\t\t\t\t\t\t VALUES ( " + std::to_string(first + offset) + ", ? ) ";
  if (FAILED(command.Open(m_session, insert.c_str(), nullptr, nullptr, DBGUID_DEFAULT, false)))
    ThrowOleDbException(command.m_spCommand, IID_ICommand, 50016, {sequence});
}

void COPCIDs::CreateSequence(const std::string& sequence) { InsertSequence(sequence, 1, 100); }

bool COPCIDs::CheckTable(bool silent) {
  CColumns columns;
  const std::wstring table = platform::text::ToWide(kSequenceTable);
  if (FAILED(columns.Open(m_session, nullptr, nullptr, table.c_str())))
    ThrowOleDbException(m_session.m_spOpenRowset, IID_IDBSchemaRowset, 50005);
  size_t count = 0;
  bool name = false, id = false;
  HRESULT hr = S_OK;
  while ((hr = columns.MoveNext()) == S_OK) {
    ++count;
    const std::string column = platform::text::ToUtf8(columns.m_szColumnName);
    name = name || strcasecmp(column.c_str(), "SeqName") == 0;
    id = id || strcasecmp(column.c_str(), "ID") == 0;
  }
  if (FAILED(hr)) ThrowOleDbException(columns.GetInterface(), IID_IRowset, 50005);
  if (name && id) return true;
  if (!silent) {
    const std::string text = count > 0 ? FormatDatabaseString(50007, {name ? "ID" : "SeqName", kSequenceTable})
                                       : FormatDatabaseString(50006, {kSequenceTable});
    DatabaseMessageBox(text, MB_OK | MB_ICONSTOP);
  }
  return false;
}
