// The active database (the one the runtime loads) and the question whether pending edits may go.

#include "configurator/database/DatabaseStrings.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/ProfileStore.h"
#include "platform/ui/core/framework.h"

namespace {

// The runtime's key: HKEY_LOCAL_MACHINE\Software\Brevant\<profile>\Configuration.
CProfileStore RuntimeProfile() { return CProfileStore(HKEY_LOCAL_MACHINE, L"Brevant", L"Ardentis and Ardentis"); }
constexpr const wchar_t* kSection = L"Configuration";

}  // namespace

const std::wstring& COPCDocument::GetActiveFilePath() {
  if (!m_activeRead) {
    m_activeFilePath = RuntimeProfile().GetString(kSection, L"FileName", L"");
    m_activeRead = true;
  }
  return m_activeFilePath;
}

BOOL COPCDocument::IsActiveDatabase() {
  // "FileName" also for a data link: it is what Make Active writes, while the data-link path is
  // never set, so comparing with it would leave Make Active enabled on an active link, doing nothing.
  return !GetPathName().empty() && GetPathName() == GetActiveFilePath() ? TRUE : FALSE;
}

BOOL COPCDocument::WriteActiveDatabase() {
  m_activeFilePath = GetPathName();
  m_activeRead = true;
  // The runtime loads a "DataLinkFile" in preference: it goes, or the database would not be active.
  const CProfileStore runtime = RuntimeProfile();
  return runtime.WriteString(kSection, L"FileName", m_activeFilePath.c_str()) &&
                 runtime.WriteString(kSection, L"DataLinkFile", nullptr)
             ? TRUE
             : FALSE;
}

BOOL COPCDocument::MakeActive() {
  if (!IsConnected()) return FALSE;
  const std::wstring& document = GetPathName();
  const std::wstring active = GetActiveFilePath();
  if (document == active) return TRUE;
  const std::string documentText = platform::text::ToUtf8(document);
  const std::string question = active.empty()
                                   ? FormatDatabaseString(50212, {documentText})
                                   : FormatDatabaseString(50213, {platform::text::ToUtf8(active), documentText});
  if (DocumentMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) return FALSE;
  if (WriteActiveDatabase()) return TRUE;
  m_activeFilePath = active;
  DocumentMessageBox(DatabaseString(50246), MB_OK | MB_ICONERROR);
  return FALSE;
}

BOOL COPCDocument::SaveModified() {
  // A view that loses its focus to the box asks again: the first question answers for both.
  if (m_savingModified) return TRUE;
  m_savingModified = true;
  struct SClear {
    bool& flag;
    ~SClear() { flag = false; }
  } clear{m_savingModified};
  IDocumentUIServices* services = GetDocumentUIServices();
  if (services != nullptr && services->HasMainFrame() && services->IsFrameBusy()) return FALSE;
  CTagItem* item = GetCurrentItem();
  if (item != nullptr && IsModified()) {
    const bool automatic = services != nullptr && services->GetSetting(EDocumentSetting::kAutoApplyChanges) != 0;
    const SHeldItem held = HoldItem(item);
    const int answer =
        automatic ? IDYES
                  : DocumentMessageBox(FormatDatabaseString(50200, {held.typeName}), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return FALSE;
    // A Delete queued before the question ran in its loop: the edit went with the object, and
    // writing it would write freed memory. Nothing is pending any more.
    if (answer == IDYES && !automatic && (item = FindHeldItem(held)) == nullptr) {
      SetModifiedFlag(FALSE);
      return TRUE;
    }
    if (answer == IDYES) {
      const bool formView = services != nullptr && services->HasMainFrame() && services->HasTagView() &&
                            GetSelectedItem() == item;
      const BOOL written = formView ? services->ApplyTagViewChanges() : SaveItemEdit(item, nullptr, TRUE);
      if (!written) return FALSE;
    }
  }
  SetModifiedFlag(FALSE);
  return TRUE;
}
