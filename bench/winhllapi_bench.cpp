// The standard-record and WinHLLAPI roads: the same forwarded request
// through the enhanced entry (113), through 116 and through WinHLLAPI
// (801), whose translation should add no more than a tenth; and how long an
// asynchronous request takes from the call to its completion message.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "tests/support/child_process.h"

namespace {

using StandardFn = DWORD(WINAPI*)(WORD*, void*, WORD*, WORD*);
using Ordinal116Fn = DWORD(WINAPI*)(WORD, void*, WORD*, void*, WORD*, WORD*);
using AsyncFn = DWORD(WINAPI*)(HWND, WORD*, void*, WORD*, WORD*);

constexpr int kBatches = 25;
constexpr int kAsyncBatches = 9;
constexpr int kAsyncRounds = 8;
constexpr DWORD kCompletionLimitMs = 5000;

WORD Call16(StandardFn entry, WORD fn, void* data, WORD length) {
  WORD rc = 0;
  entry(&fn, data, &length, &rc);
  return rc;
}

// The request thread answers through the asynchronous EHLLAPI entry, which
// shows a warning box; nobody sits at this screen, so a watcher closes each
// box as soon as it shows.
DWORD WINAPI CloseBoxes(void* stop) {
  while (!*static_cast<volatile bool*>(stop)) {
    HWND box = FindWindowA("#32770", "HLLAPI for TDW Bridge error");
    if (box != nullptr) {
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    } else {
      Sleep(1);
    }
  }
  return 0;
}

// From the call of WinHLLAPIAsync (a Wait, which without a startup goes to
// a request thread) to its "WinHLLAPIAsync" message at this thread's window;
// a negative value when none came. *returned: until the call returned.
double CompletionRound(AsyncFn async, HWND window, UINT completion, double* returned) {
  WORD fn = 4, length = 0, rc = 0;
  const double start = NowMicroseconds();
  if (async(window, &fn, nullptr, &length, &rc) != 0xFFFF) return -1;
  *returned = NowMicroseconds() - start;
  const DWORD begun = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == completion) return NowMicroseconds() - start;
      DispatchMessageA(&msg);
    }
    const DWORD waited = GetTickCount() - begun;
    if (waited >= kCompletionLimitMs) return -1;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kCompletionLimitMs - waited, QS_POSTMESSAGE);
  }
}

void RunCompletionLatency(const Library& lib) {
  const auto async = lib.Export<AsyncFn>(809);
  if (async == nullptr) return;
  WNDCLASSA cls{};
  cls.lpfnWndProc = DefWindowProcA;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.lpszClassName = "brindle_bench_async";
  RegisterClassA(&cls);
  HWND window = CreateWindowExA(0, cls.lpszClassName, "bench async", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                cls.hInstance, nullptr);
  const UINT completion = RegisterWindowMessageA("WinHLLAPIAsync");
  volatile bool stop = false;
  HANDLE watcher = CreateThread(nullptr, 0, CloseBoxes, const_cast<bool*>(&stop), 0, nullptr);
  Batches latency, calls;
  bool lost = false;
  double returned = 0;
  CompletionRound(async, window, completion, &returned);  // warm up
  for (int b = 0; b < kAsyncBatches && !lost; ++b) {
    double sum = 0, callSum = 0;
    for (int i = 0; i < kAsyncRounds && !lost; ++i) {
      const double round = CompletionRound(async, window, completion, &returned);
      lost = round < 0;
      sum += round;
      callSum += returned;
    }
    latency.push_back(sum / kAsyncRounds);
    calls.push_back(callSum / kAsyncRounds);
  }
  stop = true;
  WaitForSingleObject(watcher, 5000);
  CloseHandle(watcher);
  DestroyWindow(window);
  std::printf("asynchronous request (application %d-bit; medians of %d batches)\n", BRINDLE_BITS, kAsyncBatches);
  if (lost) {
    std::printf("  a completion message did not arrive within %lu ms\n", static_cast<unsigned long>(kCompletionLimitMs));
    return;
  }
  PrintFigure("WinHLLAPIAsync call, until it returns", calls);
  PrintFigure("WinHLLAPIAsync call to its completion message", latency, "the call", calls);
  std::printf("    (a request thread each time, and its warning box, closed as soon as it shows)\n");
  std::fflush(stdout);
}

}  // namespace

void RunWinHllapiRoads() {
  ChildProcess host;
  Library lib;
  if (!StartHostAndLibrary(host, {"--sessions", "A", "--host-delay", "0"}, lib)) return;
  const auto winhllapi = lib.Export<StandardFn>(801);
  const auto ordinal116 = lib.Export<Ordinal116Fn>(116);
  if (winhllapi == nullptr || ordinal116 == nullptr) {
    std::printf("the standard-record entries are not exported\n");
    return;
  }
  // The enhanced entry's block is the process's, the standard entries'
  // this thread's: both connect.
  char letter[4] = "A";
  Call(lib.enhanced, 1, letter, 1);
  Call16(winhllapi, 1, letter, 1);
  char cursor[4] = {};
  std::vector<Subject> subjects = {
      {"113", [&] { Call(lib.enhanced, 7, cursor, 0); }, 40},
      {"116",
       [&] {
         WORD fn = 7, length = 0, rc = 0;
         ordinal116(0, nullptr, &fn, cursor, &length, &rc);
       },
       40},
      {"801", [&] { Call16(winhllapi, 7, cursor, 0); }, 40},
  };
  auto t = MeasureInterleaved(subjects, kBatches);
  std::printf("standard records (application %d-bit, emulator host 64-bit; medians of %d interleaved batches)\n",
              BRINDLE_BITS, kBatches);
  PrintFigure("forwarded request through 113 (Query Cursor Location)", t["113"]);
  PrintFigure("the same through 116 (16-bit words, translated)", t["116"], "113", t["113"]);
  PrintFigure("the same through WinHLLAPI (801)", t["801"], "113", t["113"]);
  std::fflush(stdout);
  RunCompletionLatency(lib);
  host.WriteLine("quit");
  host.WaitForExit(60000);
}
