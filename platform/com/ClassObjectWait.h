#pragma once
// Activation from another process: the class object of a class registered here, waited for while
// the server is still starting (registered suspended, not yet resumed).

#include "platform/com/ComPtr.h"

namespace platform::com {

// S_OK with the class object; CO_E_SERVER_STOPPING once the classes have been suspended or revoked
// after a resume (the process is ending); CO_E_SERVER_EXEC_FAILURE when the wait ran out.
HRESULT WaitForClassObject(REFCLSID clsid, DWORD context, DWORD milliseconds, CComPtr<IUnknown>* classObject);

// How many WaitForClassObject calls are blocked now, waiting for their class; tests learn from it
// that an activation has reached its wait.
DWORD ClassObjectWaiters();

}  // namespace platform::com
