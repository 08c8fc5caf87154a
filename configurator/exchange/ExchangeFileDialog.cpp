/*
 * A folder as the first selected path passes at once, without running the panel's data exchange;
 * otherwise the exchange decides.
 */
#include "configurator/exchange/ExchangeFileDialog.h"

#include "platform/ui/DataExchange.h"

bool MayAcceptExchangeFileDialog(QFileDialog& dialog, const std::function<void(CDataExchange*)>& exchange) {
  const QStringList files = dialog.selectedFiles();
  return (!files.isEmpty() && QFileInfo(files.front()).isDir()) || RunDataExchange(&dialog, TRUE, exchange);
}
