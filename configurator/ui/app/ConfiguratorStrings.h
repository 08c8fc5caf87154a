#pragma once
// Adds the configurator's own texts (the application's and its windows') to the string table;
// the application does it once, before anything shows them.
void AddConfiguratorStrings();
