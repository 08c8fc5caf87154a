// Progress of long operations: the dialog prepared by the operation kind, one line per object.

#include "configurator/database/DatabaseStrings.h"
#include "configurator/document/CommonUtilities.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"

namespace {

struct SProgressKind {
  UINT captionId;
  UINT animationId;
  bool withTotal;
  UINT messageId;
  bool showsFirst;
  bool showsSecond;
};

// By kind: caption, animation, whether the caller's total is kept, and the line.
constexpr SProgressKind kKinds[] = {
    {50030, 24630, true, 50040, false, true},   // multiply: "Inserting '%1'" of the destination
    {50035, 24631, true, 50042, true, false},   // delete
    {50031, 24630, true, 50041, true, true},    // copy
    {50032, 24632, true, 50041, true, true},    // move
    {50033, 24630, true, 50041, true, true},    // export
    {50034, 24630, true, 50041, true, true},    // import
    {50037, 24633, true, 50044, true, false},   // prepare
    {50036, 24634, true, 50043, false, true},   // update
    {50038, 24634, false, 50045, true, false},  // read copied data
    {50034, 24630, true, 50383, true, true},    // import pass
    {50033, 24630, true, 40068, true, true},    // export of items: the second is passed, not shown
    {30120, 24634, false, 30122, true, false},  // search
    {30121, 24634, false, 30123, true, false},  // replace
};
constexpr int kKindCount = static_cast<int>(std::size(kKinds));
constexpr int kLineWidth = 60;
constexpr DWORD kShowDelayMs = 500;
constexpr DWORD kMinimumDisplayMs = 1000;

}  // namespace

void COPCDocument::StartProgress(int kind, CProgressDlg& dialog, DWORD total) {
  if (kind < 0 || kind >= kKindCount) return;
  const SProgressKind& entry = kKinds[kind];
  // Search and replace run from the Find And Replace window, which is then their parent.
  IDocumentWindow* parent = kind == kProgressSearch || kind == kProgressReplace ? GetFindDialog() : nullptr;
  const CProgressDlgParams params(entry.withTotal ? total : 0, entry.captionId, entry.animationId, kind, parent,
                                  kShowDelayMs, kMinimumDisplayMs);
  dialog.SetParams(params);
}

void COPCDocument::SetProgressText(CProgressDlg& dialog, int step, const std::string* first,
                                   const std::string* second) {
  const int kind = dialog.GetParams().kind;
  if (kind < 0 || kind >= kKindCount) return;
  const SProgressKind& entry = kKinds[kind];
  const std::string* shownFirst = entry.showsFirst ? first : nullptr;
  const std::string* shownSecond = entry.showsSecond ? second : nullptr;
  // The lines with one text take it as %1, whichever the caller passed it as.
  if (!entry.showsFirst) std::swap(shownFirst, shownSecond);
  FormatProgressLine(dialog, step, entry.messageId, shownFirst, shownSecond);
}

void COPCDocument::FormatProgressLine(CProgressDlg& dialog, int step, UINT messageId, const std::string* first,
                                      const std::string* second) {
  std::string shortFirst;
  std::string shortSecond;
  if (second != nullptr) {
    shortSecond = ShortenPathForProgress(*second, GetPlaceholderRoom(messageId, 2, kLineWidth));
    second = &shortSecond;
  }
  if (first != nullptr) {
    shortFirst = ShortenPathForProgress(*first, GetPlaceholderRoom(messageId, 1, kLineWidth));
    first = &shortFirst;
  }
  dialog.SetTextFormat(step, messageId, first, second);
}

int COPCDocument::GetPlaceholderRoom(UINT messageId, int placeholder, int width) {
  const std::string text = DatabaseString(messageId);
  const size_t at = text.find("%" + std::to_string(placeholder));
  if (at == std::string::npos) return width;
  const size_t lineFeed = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  const long lineStart = lineFeed == std::string::npos ? 0 : static_cast<long>(lineFeed);
  const size_t next = text.find('\n', at);
  const long lineEnd = static_cast<long>(next == std::string::npos ? text.size() : next);
  const long others = lineEnd - lineStart - 2;
  return others < 0 ? width : width - static_cast<int>(others);
}

std::string COPCDocument::ShortenPathForProgress(const std::string& text, int room) {
  if (room < 0 || text.size() <= static_cast<size_t>(room)) return text;
  std::string shortened = text;
  const std::string separator = GetPathSeparator();
  if (!separator.empty()) CompactPathText(shortened, room, GetEscapedPathSeparator(), separator.front());
  return shortened;
}

long COPCDocument::CountObjects(int objectTypeId) {
  long total = 0;
  for (CDataAccessBase* table : m_dbAccess.GetSchema().Tables) {
    // A recursive clone reads its original's table: counted there alone, not twice.
    if (table->ObjectTypeId != objectTypeId || table->IsClone()) continue;
    const long count = table->GetRecordCount(m_dbAccess.GetSession());
    if (count > 0) total += count;
  }
  return total;
}
