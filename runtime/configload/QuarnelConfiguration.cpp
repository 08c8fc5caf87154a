#include "runtime/configload/QuarnelConfiguration.h"

#include "runtime/core/CreateComObject.h"

HRESULT CQuarnelConfiguration::Create(IKeldaConfiguration** configuration) {
  return CreateComObject<CQuarnelConfiguration>(configuration);
}
