/*
 * Keeps each format either as bytes or as a provider, whichever was set last, and lists the
 * formats in the order they were first offered.
 */
#include "configurator/document/ClipboardOffer.h"

#include <algorithm>

void CClipboardOffer::SetData(const std::string& format, std::vector<BYTE> bytes) {
  if (std::find(m_order.begin(), m_order.end(), format) == m_order.end()) m_order.push_back(format);
  m_providers.erase(format);
  m_data[format] = std::move(bytes);
}

void CClipboardOffer::SetProvider(const std::string& format, Provider provider) {
  if (std::find(m_order.begin(), m_order.end(), format) == m_order.end()) m_order.push_back(format);
  m_data.erase(format);
  m_providers[format] = std::move(provider);
}

void CClipboardOffer::Release() {
  // Taken out before it runs, so a second or nested Release finds no handler.
  auto handler = std::move(m_release);
  m_release = nullptr;
  if (handler) handler();
}

std::vector<std::string> CClipboardOffer::GetFormats() { return m_order; }

bool CClipboardOffer::GetData(const std::string& format, std::vector<BYTE>& bytes) {
  bytes.clear();
  if (const auto data = m_data.find(format); data != m_data.end()) {
    bytes = data->second;
    return true;
  }
  const auto provider = m_providers.find(format);
  // The provider is asked again on each call, as its bytes are not kept; an empty function counts
  // as not available.
  return provider != m_providers.end() && provider->second && provider->second(bytes);
}
