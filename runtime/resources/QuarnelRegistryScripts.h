#pragma once
// The registration scripts of the runtime program: its three creatable classes, its application
// id and its type library, as written under the classes root.

#include "runtime/core/process/RegistryScript.h"

enum class EQuarnelScript { kServer, kEventServer, kManager, kAppId, kTypeLibrary };

SRegistryScript QuarnelRegistryScript(EQuarnelScript which);
