#pragma once
// Data on offer to a paste or a drop, by format name: bytes given at once, or a provider asked
// when a reader wants them (a drag's subtree is copied only when it is dropped). The clipboard and
// drags of the user interface carry it; readers see it through IClipboardData.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "configurator/document/ClipboardData.h"

class CClipboardOffer : public IClipboardData {
 public:
  using Provider = std::function<bool(std::vector<BYTE>&)>;

  void SetData(const std::string& format, std::vector<BYTE> bytes);
  void SetProvider(const std::string& format, Provider provider);
  // Runs once, when the clipboard no longer holds the offer.
  void SetReleaseHandler(std::function<void()> handler) { m_release = std::move(handler); }
  void Release();

  std::vector<std::string> GetFormats() override;
  bool GetData(const std::string& format, std::vector<BYTE>& bytes) override;

 private:
  std::map<std::string, std::vector<BYTE>> m_data;
  std::map<std::string, Provider> m_providers;
  std::vector<std::string> m_order;
  std::function<void()> m_release;
};
