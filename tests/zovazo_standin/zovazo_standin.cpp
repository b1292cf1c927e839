// zovazo32.dll for the tests: a stand-in for the outside EHLLAPI library
// whose entry "hllapi" the utility interface asks for a session's window
// handle. It answers the three requests the library sends and records each
// one, so a test sees what reached it.
//
// Record: with ZOVAZO_RECORD naming a file, one line is appended when the
// library is loaded ("attach pid=<pid>") and one per call:
//   call fn=<function> len=<length> data=<hex of the data's bytes>
// (4 bytes for functions 101 and 102, 28 for 104, as they come in).
// Answers, read at every call:
//   ZOVAZO_RC101, ZOVAZO_RC104   the return code of function 101 / 104 (default 0)
//   ZOVAZO_WINDOW                the window handle function 104 writes at
//                                byte 20 of its record, 8 bytes (default 0)
// Every other function answers return code 1.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

unsigned long long Setting(const char* name, unsigned long long fallback) {
  char value[64];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
  if (n == 0 || n >= sizeof(value)) return fallback;
  return std::strtoull(value, nullptr, 0);
}

void Record(const char* line) {
  char path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableA("ZOVAZO_RECORD", path, sizeof(path));
  if (n == 0 || n >= sizeof(path)) return;
  if (std::FILE* file = std::fopen(path, "ab")) {
    std::fprintf(file, "%s\n", line);
    std::fclose(file);
  }
}

size_t DataSize(int function) { return function == 104 ? 28 : 4; }

}  // namespace

extern "C" __declspec(dllexport) int WINAPI hllapi(int* function, char* data, int* length, int* rc) {
  if (function == nullptr || length == nullptr || rc == nullptr) return 2;
  char line[256];
  int used = std::snprintf(line, sizeof(line), "call fn=%d len=%d data=", *function, *length);
  for (size_t i = 0; data != nullptr && i < DataSize(*function); ++i)
    used += std::snprintf(line + used, sizeof(line) - used, "%02x", static_cast<unsigned char>(data[i]));
  Record(line);
  switch (*function) {
    case 101:
      *rc = static_cast<int>(Setting("ZOVAZO_RC101", 0));
      break;
    case 104: {
      *rc = static_cast<int>(Setting("ZOVAZO_RC104", 0));
      const uint64_t window = Setting("ZOVAZO_WINDOW", 0);
      if (*rc == 0 && data != nullptr) std::memcpy(data + 20, &window, sizeof(window));
      break;
    }
    case 102:
      *rc = 0;
      break;
    default:
      *rc = 1;
  }
  return *rc;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    char line[64];
    std::snprintf(line, sizeof(line), "attach pid=%lu", GetCurrentProcessId());
    Record(line);
  }
  return TRUE;
}
