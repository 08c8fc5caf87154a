#pragma once
// What the exchange's file dialogs with an options panel share: OK on a folder, typed or chosen,
// opens it; OK on a file closes the dialog only when the panel's data exchange passes (which says
// why it does not).

#include <QFileDialog>
#include <functional>

class CDataExchange;

// Whether the dialog's accept may go on.
bool MayAcceptExchangeFileDialog(QFileDialog& dialog, const std::function<void(CDataExchange*)>& exchange);
