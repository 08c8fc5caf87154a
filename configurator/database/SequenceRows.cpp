#include "configurator/database/SequenceRows.h"

#include <algorithm>
#include <cstring>

#include "configurator/database/DatabaseTrace.h"
#include "platform/oledb/DynamicAccessor.h"

CSequenceCommand::CSequenceCommand(const std::string& name) {
  std::memcpy(m_SeqName, name.data(), std::min(name.size(), sizeof m_SeqName - 1));
}

HRESULT ReadSequenceRow(const CSession& session, const std::string& name, LONG& id,
                        std::optional<COLEDBException>* failure) {
  CSequenceCommand command(name);
  HRESULT hr = command.Open(session, "SELECT SeqName, ID FROM IDSequences WHERE \t  SeqName = ? ");
  if (SUCCEEDED(hr)) hr = command.MoveNext();
  if (FAILED(hr)) {
    // Taken before the command goes: its release clears the thread's error object.
    if (failure != nullptr) failure->emplace(nullptr, GUID_NULL);
    return hr;
  }
  if (hr != S_OK) return S_FALSE;
  id = command.m_ID;
  return S_OK;
}

bool RaiseSequenceRow(const CSession& session, const std::string& name, LONG value) {
  CSequenceCommand command(name);
  const std::string text = "UPDATE IDSequences SET ID = " + std::to_string(value) + " WHERE (SeqName = ? ) AND (ID < " +
                           std::to_string(value) + " )";
  if (SUCCEEDED(command.Open(session, text.c_str(), nullptr, nullptr, DBGUID_DEFAULT, false))) return true;
  DatabaseTrace("Can't update IDSequences");
  return false;
}

bool InsertSequenceRow(const CSession& session, const std::string& name, LONG value,
                       std::optional<COLEDBException>* failure) {
  CSequenceCommand command(name);
  const std::string text = "INSERT INTO IDSequences (ID, SeqName) VALUES (" + std::to_string(value) + ", ?)";
  if (SUCCEEDED(command.Open(session, text.c_str(), nullptr, nullptr, DBGUID_DEFAULT, false))) return true;
  if (failure != nullptr) failure->emplace(command.m_spCommand, IID_ICommand);
  DatabaseTrace("FAILED to Insert Sequence Number.");
  return false;
}

void RaiseSequenceToMax(const CSession& session, const std::string& name, const std::string& table,
                        const std::string& column) {
  CCommand<CDynamicAccessor> maximum;
  const std::string text = "SELECT MAX([" + column + "]) FROM [" + table + "]";
  if (FAILED(maximum.Open(session, text.c_str())) || FAILED(maximum.MoveNext())) {
    DatabaseTrace("Can't get MAX(Sequence)");
    return;
  }
  std::int32_t highest = 0;
  if (!maximum.GetValue(1, &highest)) return;  // no rows
  maximum.Close();
  LONG current = 0;
  const HRESULT row = ReadSequenceRow(session, name, current);
  if (FAILED(row)) {
    DatabaseTrace("FAILED to read Sequence Number.");
  } else if (row == S_OK) {
    RaiseSequenceRow(session, name, highest + 1);
  } else {
    InsertSequenceRow(session, name, highest + 1);
  }
}
