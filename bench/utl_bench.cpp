// The utility interface beside the EHLLAPI call it wraps: UTLGetString at a
// row and column against Copy Presentation Space to String through the
// WinHLLAPI entry (801) that it calls, and against the three requests it
// makes there (Connect Presentation Space, Query Session Status, the copy),
// measured side by side in one run.
#include <cstdio>
#include <vector>

#include "bench/bench.h"
#include "tests/support/child_process.h"

namespace {

using StandardFn = DWORD(WINAPI*)(WORD*, void*, WORD*, WORD*);
using RegisterFn = int(WINAPI*)(uintptr_t, WORD);
using ConnectFn = int(WINAPI*)(uintptr_t, char*);
using GetStringFn = int(WINAPI*)(uintptr_t, WORD, WORD, char*, WORD);

constexpr int kBatches = 25;
constexpr uintptr_t kClient = 0xB1;
constexpr WORD kRow = 2, kCol = 1, kLength = 80;
constexpr WORD kPosition = 81;  // row 2, column 1 of 80 columns

WORD Call16(StandardFn entry, WORD fn, void* data, WORD length, WORD rc = 0) {
  entry(&fn, data, &length, &rc);
  return rc;
}

}  // namespace

void RunUtlRoads() {
  ChildProcess host;
  Library lib;
  if (!StartHostAndLibrary(host, {"--sessions", "A", "--host-delay", "0"}, lib)) return;
  const auto winhllapi = lib.Export<StandardFn>(801);
  const auto registerClient = lib.Export<RegisterFn>(596);
  const auto connectSession = lib.Export<ConnectFn>(503);
  const auto getString = lib.Export<GetStringFn>(507);
  if (winhllapi == nullptr || registerClient == nullptr || connectSession == nullptr || getString == nullptr) {
    std::printf("the utility interface is not exported\n");
    return;
  }
  char letter[4] = "A";
  registerClient(kClient, 0);
  connectSession(kClient, letter);
  std::vector<char> text(kLength);
  char status[24] = {' '};
  std::vector<Subject> subjects = {
      {"copy", [&] { Call16(winhllapi, 8, text.data(), kLength, kPosition); }, 40},
      {"three",
       [&] {
         Call16(winhllapi, 1, letter, 1);
         status[0] = ' ';
         Call16(winhllapi, 22, status, 18);
         Call16(winhllapi, 8, text.data(), kLength, kPosition);
       },
       20},
      {"utl", [&] { getString(kClient, kRow, kCol, text.data(), kLength); }, 20},
  };
  auto t = MeasureInterleaved(subjects, kBatches);
  std::printf("utility interface (application %d-bit, emulator host 64-bit; medians of %d interleaved batches)\n",
              BRINDLE_BITS, kBatches);
  PrintFigure("Copy Presentation Space to String through 801 (80 bytes)", t["copy"]);
  PrintFigure("Connect, Query Session Status and that copy through 801", t["three"], "the copy", t["copy"]);
  PrintFigure("UTLGetString at row 2, column 1", t["utl"], "the copy", t["copy"]);
  PrintFigure("  the same, beside the three requests it makes", t["utl"], "the three", t["three"]);
  std::fflush(stdout);
  host.WriteLine("quit");
  host.WaitForExit(60000);
}
