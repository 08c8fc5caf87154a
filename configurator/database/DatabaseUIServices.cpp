#include "configurator/database/DatabaseUIServices.h"

#include <cstring>

#include "configurator/database/DatabaseStrings.h"

namespace {

IDatabaseUIServices* g_services = nullptr;

// What a box answers when nobody can press a button: its default one.
int DefaultAnswer(UINT type) { return (type & 0x0F) == MB_YESNO ? IDNO : IDOK; }

}  // namespace

void SetDatabaseUIServices(IDatabaseUIServices* services) { g_services = services; }

IDatabaseUIServices* GetDatabaseUIServices() { return g_services; }

int DatabaseMessageBox(const std::string& text, UINT type) {
  return g_services != nullptr ? g_services->MessageBox(text, type) : DefaultAnswer(type);
}

int DatabaseChooseFile(SFileDialogRequest& request) {
  return g_services != nullptr ? g_services->ChooseFile(request) : IDCANCEL;
}

std::vector<std::pair<std::string, std::string>> BuildFileDialogFilter(
    std::initializer_list<std::pair<UINT, UINT>> extensionAndDescription) {
  std::vector<std::pair<std::string, std::string>> filter;
  for (const auto& [extensionId, descriptionId] : extensionAndDescription) {
    std::string extension, description;
    if (!LoadDatabaseString(extensionId, extension) || !LoadDatabaseString(descriptionId, description)) continue;
    filter.emplace_back(description + " (*." + extension + ")", "*." + extension);
  }
  return filter;
}

void ShowSystemErrorMessage(const std::string& text, int error) {
  DatabaseMessageBox(text + std::strerror(error), MB_OK | MB_ICONSTOP);
}

CDatabaseWaitCursor::CDatabaseWaitCursor() : services_(g_services) {
  if (services_ != nullptr) services_->BeginWaitCursor();
}

CDatabaseWaitCursor::~CDatabaseWaitCursor() {
  if (services_ != nullptr) services_->EndWaitCursor();
}
