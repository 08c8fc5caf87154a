// The document's clipboard on QClipboard, and the socket on which a paste of a cut or a drop of a
// moving drag is confirmed.

#include <QClipboard>
#include <QGuiApplication>
#include <QSocketNotifier>

#include "configurator/document/CutNotifier.h"
#include "configurator/ui/app/ClipboardMimeData.h"
#include "configurator/ui/app/ConfiguratorUIServices.h"

bool CConfiguratorUIServices::SetClipboard(const std::shared_ptr<CClipboardOffer>& offer) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr || offer == nullptr) return false;
  // The clipboard owns the data and deletes the earlier one, which releases its offer.
  clipboard->setMimeData(new CClipboardMimeData(offer));
  return true;
}

void CConfiguratorUIServices::WatchPasteConfirmations() {
  static QSocketNotifier* notifier = nullptr;
  const int socket = CCutNotifier::Instance().GetListeningSocket();
  if (notifier != nullptr || socket < 0) return;
  notifier = new QSocketNotifier(socket, QSocketNotifier::Read, QGuiApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] { CCutNotifier::Instance().Poll(); });
}

std::unique_ptr<IClipboardData> CConfiguratorUIServices::GetClipboard() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard != nullptr ? clipboard->mimeData() : nullptr;
  return data != nullptr ? std::make_unique<CMimeDataReader>(data) : nullptr;
}
