// winhllapi_sample.exe: a first WinHLLAPI program.
//
// WinHLLAPI is the Windows form of EHLLAPI: the same functions, with 16-bit
// parameters (WORDs) and the older, shorter standard data records, plus a
// few entries of its own: WinHLLAPIStartup negotiates the version, and
// WinHLLAPIAsync runs a request asynchronously and tells a window of the
// application when it has ended. As with the EHLLAPI sample client, nothing
// here needs a header of the library: the entries are declared below.
//
// What it does, against session A:
//   WinHLLAPIStartup (808)          ask for version 1.1; the library describes itself
//   WinHLLAPI (801), Connect (1)    a 16-bit request: connect to session A
//   Query Session Status (22)       the 18-byte standard record: rows, columns, code page
//   Query Cursor Location (7)       the cursor's position comes back in the length word
//   WinHLLAPIAsync (809), Send File (90)
//                                   an asynchronous request: it returns at once;
//                                   its end arrives later as the registered window
//                                   message "WinHLLAPIAsyncFileTransfer"
//   Disconnect (2), WinHLLAPICleanup (806)
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The WinHLLAPI entries. Every word is passed by reference: the library
// reads and writes them. __stdcall (WINAPI) in 32-bit programs.
typedef DWORD(WINAPI* WinHllapiEntry)(WORD* function, void* data, WORD* length, WORD* rc);
typedef DWORD(WINAPI* StartupEntry)(WORD version, void* startupData);
typedef DWORD(WINAPI* AsyncEntry)(HWND window, WORD* function, void* data, WORD* length, WORD* rc);
typedef DWORD(WINAPI* CleanupEntry)();

#ifdef _WIN64
const char kLibrary[] = "brindle64.dll";
#else
const char kLibrary[] = "brindle.dll";
#endif

// The record WinHLLAPIStartup fills: the version the library offers, then
// its description (128 bytes, NUL-terminated).
#pragma pack(push, 1)
struct StartupData {
  WORD version;
  char description[128];
};
#pragma pack(pop)

WinHllapiEntry g_winhllapi = nullptr;

// One 16-bit request. `rc` goes in as well (some functions take a position
// there). Returns the return code; the length word as it came back in *length.
WORD Request(WORD function, const char* name, void* data, WORD* length, WORD rc = 0) {
  WORD fn = function;
  g_winhllapi(&fn, data, length, &rc);
  std::printf("  %-26s (%3u): rc=%u, length %u\n", name, function, rc, *length);
  return rc;
}

WORD U16(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// This demo runs without a screen. The library answers an asynchronous file
// transfer with a warning box (it runs no transfer asynchronously); a
// program at a desktop leaves that box to its user. Here a watcher thread
// presses OK for the user.
DWORD WINAPI PressOk(void*) {
  for (int i = 0; i < 500; ++i) {
    HWND box = FindWindowA("#32770", "HLLAPI for TDW Bridge error");
    if (box != nullptr) {
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return 0;
    }
    Sleep(20);
  }
  return 0;
}

// Waits (at most 10 seconds) for the completion message at `window`, handing
// every other message to the window as a message loop does.
bool AwaitCompletion(HWND window, UINT completion, MSG* got) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
      if (msg.message == completion) {
        *got = msg;
        return true;
      }
      DispatchMessageA(&msg);
    }
    const DWORD waited = GetTickCount() - start;
    if (waited >= 10000) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000 - waited, QS_ALLINPUT);
  }
}

}  // namespace

int main() {
  std::printf("WinHLLAPI sample, %d-bit, library %s\n", static_cast<int>(sizeof(void*) * 8), kLibrary);
  HMODULE library = LoadLibraryA(kLibrary);
  if (library == nullptr) {
    std::printf("cannot load %s (error %lu)\n", kLibrary, GetLastError());
    return 1;
  }
  auto entry = [&](int ordinal) { return reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(ordinal))); };
  g_winhllapi = reinterpret_cast<WinHllapiEntry>(entry(801));
  auto startup = reinterpret_cast<StartupEntry>(entry(808));
  auto async = reinterpret_cast<AsyncEntry>(entry(809));
  auto cleanup = reinterpret_cast<CleanupEntry>(entry(806));
  if (g_winhllapi == nullptr || startup == nullptr || async == nullptr || cleanup == nullptr) {
    std::printf("%s lacks the WinHLLAPI entries (801, 806, 808, 809)\n", kLibrary);
    return 1;
  }

  // Startup: the version word holds the major version in its low byte, the
  // minor one in its high byte, so 1.1 is 0x0101. 0 means the version is
  // served; 0xF004 that it is not (the record is filled either way).
  std::printf("\n1. Negotiate the version\n");
  StartupData data = {};
  const DWORD started = startup(0x0101, &data);
  std::printf("  %-26s (808): %lu, offers %u.%u: \"%s\"\n", "WinHLLAPIStartup", started, data.version & 0xFF,
              data.version >> 8, data.description);

  // 16-bit requests: the same functions as EHLLAPI, standard records.
  std::printf("\n2. Connect to session A with a 16-bit request\n");
  char session[2] = "A";
  WORD length = 1;
  const bool connected = Request(1, "Connect Presentation Space", session, &length) == 0;
  if (connected) {
    // Query Session Status, the 18-byte standard record: the letter in
    // byte 0 (a blank: the connected session), then the long name (1-8),
    // the type (9), rows (11), columns (13), host code page (15).
    unsigned char status[18] = {' '};
    length = sizeof status;
    if (Request(22, "Query Session Status", status, &length) == 0)
      std::printf("     type %c, %u rows x %u columns, code page %u\n", status[9], U16(status + 11), U16(status + 13),
                  U16(status + 15));
    // Query Cursor Location: the position (1 is the top left) comes back in
    // the length word.
    length = 0;
    if (Request(7, "Query Cursor Location", nullptr, &length) == 0)
      std::printf("     the cursor is at position %u\n", length);
  }

  // An asynchronous request: WinHLLAPIAsync returns a task handle at once;
  // the library runs the request on a thread of this process and posts its
  // end to the window given: the registered message
  // "WinHLLAPIAsyncFileTransfer" for Send and Receive File, with the
  // session letter in the high byte of wParam and the return code in
  // lParam ("WinHLLAPIAsync" for the others: the task in wParam, the
  // function and return code in lParam). The data buffer may be reused as
  // soon as the call has returned.
  std::printf("\n3. Send File, asynchronously\n");
  WNDCLASSA cls = {};
  cls.lpfnWndProc = DefWindowProcA;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.lpszClassName = "winhllapi_sample";
  RegisterClassA(&cls);
  HWND window = CreateWindowExA(0, cls.lpszClassName, "WinHLLAPI sample", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                nullptr, cls.hInstance, nullptr);
  const UINT completion = RegisterWindowMessageA("WinHLLAPIAsyncFileTransfer");
  char transfer[] = "c:\\report.txt a:report text a";
  WORD fn = 90, rc = 0;
  length = static_cast<WORD>(std::strlen(transfer));
  CloseHandle(CreateThread(nullptr, 0, PressOk, nullptr, 0, nullptr));
  const DWORD task = async(window, &fn, transfer, &length, &rc);
  std::printf("  %-26s (809): task 0x%04lX, rc=%u\n", "WinHLLAPIAsync, Send File", task, rc);
  MSG done;
  if (task != 0 && AwaitCompletion(window, completion, &done)) {
    std::printf("     completion message: session %c, return code %ld%s\n", static_cast<char>(done.wParam >> 8),
                static_cast<long>(done.lParam),
                done.lParam == 10 ? " (asynchronous transfers are not supported)" : "");
  } else {
    std::printf("     no completion message\n");
  }
  DestroyWindow(window);

  std::printf("\n4. Disconnect and clean up\n");
  if (connected) {
    length = 1;
    Request(2, "Disconnect Presentation Space", session, &length);
  }
  std::printf("  %-26s (806): %lu\n", "WinHLLAPICleanup", cleanup());
  FreeLibrary(library);
  return 0;
}
