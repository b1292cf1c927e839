// Temporary, never exported: answers as the bridge does while no emulator has
// registered a session (Set Session Parameters is answered by the bridge
// itself; everything else finds no session). Goes when the entry is built.
#include "ehllapi/function_numbers.h"
#include "ehllapi/standard_entry.h"

extern "C" DWORD WINAPI WinHLLAPI(WORD* function, void* data, WORD* length, WORD* rc) {
  if (function == nullptr || length == nullptr || rc == nullptr) return 9;
  *rc = *function == HA_SET_SESSION_PARMS ? 0 : 1;
  return *rc;
}
