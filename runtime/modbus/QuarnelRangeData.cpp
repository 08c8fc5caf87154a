/*
 * Tells whether an address falls in a range and how far the range goes on from it, and allocates
 * message buffers without throwing.
 */
#include "runtime/modbus/QuarnelRangeData.h"

#include <new>

#include "runtime/core/util/CoreUtils.h"

bool CQuarnelRangeData::Covers(LONG registerType, WORD address, WORD* remaining) const {
  // Start 10 and count 5 leave 3 at address 12; on false remaining stays unwritten.
  if (registerType != m_registerType || address < m_start || address - m_start >= m_count) return false;
  *remaining = static_cast<WORD>(m_start + m_count - address);
  return true;
}

std::unique_ptr<CMessageBuffer> NewMessageBuffer(DWORD capacity) {
  std::unique_ptr<CMessageBuffer> buffer(new (std::nothrow) CMessageBuffer(capacity, TRUE));
  if (!buffer) TrackOutOfMemory(E_OUTOFMEMORY);
  return buffer;
}
