/*
 * Holds the program's one exchange pointer without owning it: the interface's protected destructor
 * rules out deleting through it.
 */
#include "configurator/document/ConfigurationExchange.h"

namespace {

IConfigurationExchange* g_exchange = nullptr;

}  // namespace

void SetConfigurationExchange(IConfigurationExchange* exchange) { g_exchange = exchange; }

IConfigurationExchange* GetConfigurationExchange() { return g_exchange; }
