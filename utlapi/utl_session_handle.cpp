// The window handle of a session, asked of the outside EHLLAPI library
// "zovazo32.dll" through its entry "hllapi": connect window services (101),
// window status (104) and disconnect window services (102).
#include <cstring>

#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_sessions.h"
#include "utlapi/utl_trace.h"

namespace {

constexpr char kOutsideLibrary[] = "zovazo32.dll";
constexpr char kOutsideEntry[] = "hllapi";

// hllapi(function, data, length, return code), each passed by address.
using OutsideHllapi = int(WINAPI*)(int* function, char* data, int* length, int* rc);

constexpr int kConnectWindowServices = 101;
constexpr int kDisconnectWindowServices = 102;
constexpr int kWindowStatus = 104;

// Window status: the letter at byte 0, the option at byte 4, the window
// handle read back at byte 20.
constexpr size_t kWindowStatusSize = 28;
constexpr size_t kWindowStatusOptionOffset = 4;
constexpr size_t kWindowStatusHandleOffset = 20;
constexpr char kWindowStatusQuery = 3;

// Loaded on the first call, from the application's folder or the system
// folder, and kept for the life of the process (never freed): null when it
// is in neither or has no such entry. Looked for once.
OutsideHllapi OutsideEntry() {
  static const OutsideHllapi entry = [] {
    HMODULE library = LoadHLLLibraryFromTrustedFolders(kOutsideLibrary);
    return reinterpret_cast<OutsideHllapi>(reinterpret_cast<void*>(FindHLLLibraryEntry(library, kOutsideEntry)));
  }();
  return entry;
}

int Request(OutsideHllapi hllapi, int function, char* data, int length) {
  int rc = 0;
  hllapi(&function, data, &length, &rc);
  return UTLMapReturnCode(static_cast<uint16_t>(rc));
}

int SessionHandle(const char* session) {
  if (session == nullptr) return kUTLBadArgument;
  OutsideHllapi hllapi = OutsideEntry();
  if (hllapi == nullptr) return 0;
  char letter[4] = {UpperSessionLetter(session[0]), 0, 0, 0};
  int result = Request(hllapi, kConnectWindowServices, letter, 1);
  if (result != kUTLOk) return result;
  char status[kWindowStatusSize] = {};
  status[0] = letter[0];
  status[kWindowStatusOptionOffset] = kWindowStatusQuery;
  result = Request(hllapi, kWindowStatus, status, kWindowStatusSize);
  if (result == kUTLOk) {
    uint32_t window = 0;
    std::memcpy(&window, status + kWindowStatusHandleOffset, sizeof(window));
    result = static_cast<int>(window);
  }
  // Its answer changes nothing.
  char again[4] = {letter[0], 0, 0, 0};
  Request(hllapi, kDisconnectWindowServices, again, 1);
  return result;
}

}  // namespace

extern "C" int WINAPI UTLGetSessionHandle(UTLHandle client, char* session) {
  UTLTrace({"UTLGetSessionHandle Enter\r\nHWND=", UTLTraceHandle(client), "\r\nSession=", session});
  return UTLExit("UTLGetSessionHandle Exit\r\nRet Code=", SessionHandle(session));
}
