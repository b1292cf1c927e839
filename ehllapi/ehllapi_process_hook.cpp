/*
 * Reads EHLLAPI_DELAY once at attach and keeps it in milliseconds for the entries to sleep before
 * each call; detach hands the ending process and thread ids to ApplicationDestroyed.
 */
#include "ehllapi/ehllapi_process_hook.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shared/application_list.h"
#include "shared/os_layer.h"
#include "shared/trace.h"

namespace {

int32_t g_ehllapiDelayMs = 0;

}  // namespace

int32_t EhllapiDelayMs() { return g_ehllapiDelayMs; }

int32_t ParseEhllapiDelay(const char* value) {
  if (value == nullptr) return 0;
  while (*value == ' ') ++value;
  long long number = 0;
  if (std::sscanf(value, "%lld", &number) != 1) return 0;
  if (number < 0) {
    WriteTraceLine("zovazo32 *** EHLLAPI_DELAY ERROR value < 0 [%s]", value);
    return 0;
  }
  // The largest value kept is 214748364, giving 2147483640 ms; anything above would overflow int32
  // when multiplied by ten.
  if (number > INT32_MAX / 10) return 0;
  return static_cast<int32_t>(number * 10);
}

BOOL EHLLAPIProcessHook(HMODULE module, DWORD reason, void* reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    std::string value;
    // Without the variable the delay stays 0.
    if (GetHLLEnvironment("EHLLAPI_DELAY", &value)) g_ehllapiDelayMs = ParseEhllapiDelay(value.c_str());
  } else if (reason == DLL_PROCESS_DETACH) {
    ApplicationDestroyed(GetHLLProcessId(), GetHLLThreadId());
  }
  return TRUE;
}
