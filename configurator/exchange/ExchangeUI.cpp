#include "configurator/exchange/ExchangeUI.h"

namespace {

IExchangeUI* g_ui = nullptr;

}  // namespace

void SetExchangeUI(IExchangeUI* ui) { g_ui = ui; }

IExchangeUI* GetExchangeUI() { return g_ui; }
