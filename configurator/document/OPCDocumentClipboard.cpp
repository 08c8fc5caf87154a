// Copy, cut, paste and drop through the clipboard and drags the user services carry. A cut or a
// moving drag deletes its objects only when a paste or drop confirms that it stored them: the dummy
// format names this process's socket and a token of the cut or drag, and only such a token, heard
// back, deletes anything. A window system's drag ends for its source before a drop in another
// process has even read the data, so its answer deletes nothing.

#include <algorithm>
#include <sstream>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/database/UserException.h"
#include "configurator/document/ClipboardOffer.h"
#include "configurator/document/CutNotifier.h"
#include "configurator/document/DataStorage.h"
#include "configurator/document/DescDataStorage.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/framework.h"

bool IDocumentUIServices::SetClipboard(const std::shared_ptr<CClipboardOffer>&) { return false; }

std::unique_ptr<IClipboardData> IDocumentUIServices::GetClipboard() { return nullptr; }

namespace {

// The document of the process, reached from handlers that may outlive a document.
void WithDocument(const std::function<void(COPCDocument&)>& action) {
  if (COPCDocument* document = GetCurrentDocument()) action(*document);
}

// Moving drags kept waiting for their drops' answers; a drop answers within moments of its drag.
constexpr size_t kMaximumPendingMoves = 16;

// The dummy format of a cut or drag with the token: the token and this process's socket, which
// listens from now on.
std::vector<BYTE> ConfirmationAddress(const std::string& token) {
  CCutNotifier& notifier = CCutNotifier::Instance();
  notifier.SetHandler(
      [](const std::string& heard) { WithDocument([&](COPCDocument& document) { document.OnCutPasted(heard); }); });
  const std::string address = token + " " + notifier.GetSocketName();
  if (IDocumentUIServices* services = GetDocumentUIServices()) services->WatchPasteConfirmations();
  return std::vector<BYTE>(address.begin(), address.end());
}

// The token and socket the dummy format names; false when it names none.
bool ReadConfirmationAddress(IClipboardData& data, const std::string& format, std::string& token,
                             std::string& socketName) {
  std::vector<BYTE> bytes;
  if (!data.GetData(format, bytes)) return false;
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  return static_cast<bool>(text >> token >> socketName);
}

// The socket the dummy format names; empty when it names none.
std::string ConfirmationSocket(IClipboardData& data, const std::string& format) {
  std::string token;
  std::string socketName;
  ReadConfirmationAddress(data, format, token, socketName);
  return socketName;
}

}  // namespace

BOOL COPCDocument::CopyItemsToClipboard(CTagItem* item, BOOL cut) {
  if (item == nullptr) return FALSE;
  auto storage = std::make_shared<CDataStorage>(this, cut, FALSE);
  {
    CProgressDlg progress;
    storage->StartProgress(&progress);
    if (item->IsLevel())
      storage->AddLevel(static_cast<CTagLevel*>(item), TRUE, &progress);
    else
      storage->AddItem(item, &progress);
  }
  return PutOnClipboard(storage, cut);
}

BOOL COPCDocument::PutOnClipboard(const std::shared_ptr<CDataStorage>& storage, BOOL cut) {
  IDocumentUIServices* services = GetDocumentUIServices();
  if (services == nullptr) return FALSE;
  auto offer = std::make_shared<CClipboardOffer>();
  RenderDataSource(*offer, storage, TRUE);
  const std::string token = cut ? CCutNotifier::MakeToken() : std::string();
  offer->SetData(GetDummyFormatName(), cut ? ConfirmationAddress(token) : std::vector<BYTE>{' '});
  // Whatever this offer marked loses its marks when the clipboard lets it go.
  offer->SetReleaseHandler([token] {
    WithDocument([&](COPCDocument& document) {
      if (!token.empty() && document.GetCutToken() == token) document.ClearCutItems();
    });
  });
  // The earlier offer is released first and takes its own marks with it.
  if (!services->SetClipboard(offer)) return FALSE;
  m_clipboardOffer = offer;
  if (cut) {
    ClearCutItems();
    m_cut.token = token;
    MarkCutItems(*storage);
  }
  return TRUE;
}

void COPCDocument::RenderDataSource(CClipboardOffer& offer, const std::shared_ptr<CDataStorage>& storage,
                                    BOOL immediate) {
  CDescDataStorage description;
  description.Build(*storage);
  offer.SetData(GetDescriptorFormatName(), description.Render());
  if (immediate) {
    offer.SetData(GetDataFormatName(), storage->Render());
  } else {
    offer.SetProvider(GetDataFormatName(), [storage](std::vector<BYTE>& bytes) {
      CProgressDlg progress;
      storage->StartProgress(&progress);
      try {
        storage->LoadSubtrees(&progress);
      } catch (const CUserException&) {
        return false;
      }
      bytes = storage->Render();
      return true;
    });
  }
  AddCustomFormats(offer, storage, immediate);
}

BOOL COPCDocument::CanCopyItem(CTagItem* item) {
  return item != nullptr && item->GetState() == CTagItem::kStored && !IsItemReadOnly(item) ? TRUE : FALSE;
}

BOOL COPCDocument::CanPaste(CTagItem* destination) {
  if (destination == nullptr || destination->GetState() != CTagItem::kStored) return FALSE;
  IDocumentUIServices* services = GetDocumentUIServices();
  std::unique_ptr<IClipboardData> data = services != nullptr ? services->GetClipboard() : nullptr;
  return data != nullptr && CanDropData(*data, destination) ? TRUE : FALSE;
}

BOOL COPCDocument::CanDropData(IClipboardData& data, CTagItem* destination) {
  if (IsReadOnly()) return FALSE;
  if (CanDropCustomData(data, destination)) return TRUE;
  return CanDropOwnData(data, destination);
}

BOOL COPCDocument::HasAllClipboardFormats(IClipboardData& data) {
  const std::vector<std::string> formats = data.GetFormats();
  for (const std::string& name : {GetDescriptorFormatName(), GetDataFormatName(), GetDummyFormatName()}) {
    if (std::find(formats.begin(), formats.end(), name) == formats.end()) return FALSE;
  }
  return TRUE;
}

BOOL COPCDocument::CanDropOwnData(IClipboardData& data, CTagItem* destination) {
  if (!HasAllClipboardFormats(data)) return FALSE;
  std::vector<BYTE> bytes;
  if (!data.GetData(GetDescriptorFormatName(), bytes)) return FALSE;
  std::unique_ptr<CDescDataStorage> description = CDescDataStorage::Read(bytes.data(), bytes.size());
  return description != nullptr && description->CanDropOn(destination) ? TRUE : FALSE;
}

BOOL COPCDocument::PasteFromClipboard(CTagItem* destination) {
  IDocumentUIServices* services = GetDocumentUIServices();
  std::unique_ptr<IClipboardData> data = services != nullptr ? services->GetClipboard() : nullptr;
  if (data == nullptr || destination == nullptr) return FALSE;
  return DoPasteItems(*data, destination->GetHandle());
}

std::unique_ptr<CDataStorage> COPCDocument::ReadStorage(IClipboardData& data) {
  std::vector<BYTE> bytes;
  std::unique_ptr<CDataStorage> storage;
  if (data.GetData(GetDataFormatName(), bytes)) storage = CDataStorage::Read(bytes.data(), bytes.size());
  if (storage == nullptr) m_lastError = DatabaseString(50233);
  return storage;
}

BOOL COPCDocument::DoPasteItems(IClipboardData& data, DWORD destination) {
  if (CProgressDlg::IsPumping()) return FALSE;
  CDocumentWaitCursor waitCursor;
  CTagLevel* level = m_dbAccess.FindLevel(destination);
  if (level == nullptr) return FALSE;
  CTransactionOb scope(this, CTransactionOb::kPaste);
  std::map<std::string, DWORD> pasted;
  const BOOL own = CanDropOwnData(data, level);
  // Data that cannot be read inserts nothing (the reason is the last error); the paste itself still
  // ends as one whose engine failed.
  std::unique_ptr<CDataStorage> storage = own ? ReadStorage(data) : nullptr;
  BOOL inserted = FALSE;
  if (storage != nullptr) {
    m_pastedObjects = &pasted;
    inserted = InsertStorage(*storage, level);
    m_pastedObjects = nullptr;
  }
  const BOOL custom = DoCustomPasteItems(data, level, own ? &pasted : nullptr);
  // The source of a cut deletes its objects only once they are stored here: a commit that fails
  // leaves them where they are.
  if (!EndScope(scope)) return FALSE;
  if (inserted && storage->IsCut() && ConfirmCutPasted(data))
    ForgetMovedSources(*storage, ConfirmationSocket(data, GetDummyFormatName()));
  return custom;
}

BOOL COPCDocument::DoDrop(IClipboardData& data, DWORD destination, int dropEffect) {
  // A drop while an operation runs: a move would delete what the operation holds.
  if (CProgressDlg::IsPumping()) return FALSE;
  CTagLevel* level = m_dbAccess.FindLevel(destination);
  if (level == nullptr) return FALSE;
  UpdateAllViews(nullptr, kHintTransactionBegin, nullptr);
  // The insertion and the product's part are stored together: only a drop whose rows reached the
  // database tells the source of a move that it may go.
  CTransactionOb scope(this, CTransactionOb::kPaste);
  std::map<std::string, DWORD> pasted;
  BOOL result = FALSE;
  const BOOL own = CanDropOwnData(data, level);
  const bool move = own && dropEffect == kDropEffectMove;
  std::string token;
  std::string socketName;
  std::unique_ptr<CDataStorage> storage;
  if (own) {
    // Data that cannot be had (its rendering was cancelled, or it cannot be read) refuses the drop:
    // an empty storage would insert nothing and succeed, and the source of a move would then go.
    storage = ReadStorage(data);
    if (storage == nullptr) return FALSE;
    // Read with the data: the dragging process may end before the copy is stored.
    if (move) ReadConfirmationAddress(data, GetDummyFormatName(), token, socketName);
    storage->SetCut(move);
    m_pastedObjects = &pasted;
    result = InsertStorage(*storage, level);
    m_pastedObjects = nullptr;
    if (!result) return FALSE;
  }
  if (!DoCustomDropItems(data, level, own ? &pasted : nullptr, dropEffect)) return FALSE;
  if (!EndScope(scope)) return FALSE;
  // A source that cannot be told keeps its objects: they are then in both places, and said so.
  if (move && !CCutNotifier::Instance().SendPasted(socketName, token))
    DocumentMessageBox(DatabaseString(50249), MB_OK | MB_ICONWARNING);
  else if (move) ForgetMovedSources(*storage, socketName);
  return result;
}

bool COPCDocument::ConfirmCutPasted(IClipboardData& data) {
  std::string token;
  std::string socketName;
  ReadConfirmationAddress(data, GetDummyFormatName(), token, socketName);
  if (CCutNotifier::Instance().SendPasted(socketName, token)) return true;
  // As a drop's: a source that cannot be told keeps its objects, which are then in both places.
  DocumentMessageBox(DatabaseString(50249), MB_OK | MB_ICONWARNING);
  return false;
}

std::vector<SRowKey> COPCDocument::SourceRows(const CDataStorage& storage) const {
  std::vector<SRowKey> rows;
  for (const auto& item : storage.GetItems()) rows.push_back(GetRowKey(m_dbAccess.FindItem(item->GetSourceHandle())));
  for (const auto& level : storage.GetLevels())
    rows.push_back(GetRowKey(m_dbAccess.FindItem(level->GetSourceHandle())));
  return rows;
}

void COPCDocument::MarkCutItems(const CDataStorage& storage) {
  m_cut.rows = SourceRows(storage);
  MarkCutRows();
}

void COPCDocument::MarkCutRows() {
  for (const SRowKey& row : m_cut.rows) SetItemCutMark(FindItemByRow(row), TRUE);
}

void COPCDocument::ClearCutItems() {
  m_cut = {};
  while (!m_cutItems.empty()) SetItemCutMark(m_cutItems.front(), FALSE);
}

void COPCDocument::DeleteCutItems() {
  // Not at once: the paste is heard in whatever loop runs, also a box's that asks about a cut object
  // (a delete question, the Multiply dialog), whose caller then used the deleted object and crashed.
  if (m_cut.token.empty()) return;
  m_cut.stored = true;
  m_moves.push_back(std::move(m_cut));
  m_cut = {};
}

void COPCDocument::EndSourceDelete(CTransactionOb& scope) {
  // The paste or drop that took the objects is stored: a commit that fails here undoes only the
  // delete, and the box says so.
  m_deletingStoredMove = true;
  EndScope(scope);
  m_deletingStoredMove = false;
}

void COPCDocument::OnCutPasted(const std::string& token) {
  if (token.empty()) return;
  if (token == m_cut.token) DeleteCutItems();
  for (SPendingMove& move : m_moves) {
    if (move.token == token) move.stored = true;
  }
}

std::string COPCDocument::OfferDragMove(CClipboardOffer& offer, const CDataStorage& storage) {
  SPendingMove move{CCutNotifier::MakeToken(), SourceRows(storage), false};
  offer.SetData(GetDummyFormatName(), ConfirmationAddress(move.token));
  // The oldest drag still unanswered makes room; stored moves go at the next idle time.
  if (m_moves.size() >= kMaximumPendingMoves) {
    const auto oldest = std::find_if(m_moves.begin(), m_moves.end(), [](const SPendingMove& m) { return !m.stored; });
    if (oldest != m_moves.end()) m_moves.erase(oldest);
  }
  m_moves.push_back(std::move(move));
  return m_moves.back().token;
}

BOOL COPCDocument::EndDragMove(const std::string& token, int effect) {
  const auto move = std::find_if(m_moves.begin(), m_moves.end(),
                                 [&](const SPendingMove& pending) { return pending.token == token; });
  if (move == m_moves.end()) return FALSE;
  const BOOL stored = move->stored ? TRUE : FALSE;
  // A drag that ended with no effect was dropped nowhere.
  if (stored || effect == kDropEffectNone) m_moves.erase(move);
  return stored;
}

void COPCDocument::DeleteMovedSources() {
  // An operation that runs may hold the objects.
  if (m_transactions.IsOpen() || CProgressDlg::IsPumping()) return;
  std::vector<SRowKey> rows;
  std::erase_if(m_moves, [&](const SPendingMove& move) {
    if (move.stored) rows.insert(rows.end(), move.rows.begin(), move.rows.end());
    return move.stored;
  });
  if (rows.empty()) return;
  CTransactionOb scope(this, CTransactionOb::kDelete);
  // By row: the tree may have been read again since. Deleting a level also deletes moved objects
  // below it, whose rows are then gone.
  for (const SRowKey& row : rows) DeleteItem(FindItemByRow(row), nullptr, FALSE);
  EndSourceDelete(scope);
}
