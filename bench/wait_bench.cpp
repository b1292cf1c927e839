// The utility interface's polling waits against the emulator host: how late
// a wait notices a change (the host stamps the moment it made the change on
// the performance counter, the same clock in every process; this program
// stamps the moment the wait returned), beside the 10 ms pause between two
// tests, and the processor time a waiting caller uses per second of waiting
// (Wine answers another process's times with the caller's own, so the
// emulator host's share is not shown).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "tests/support/child_process.h"

namespace {

constexpr int kRounds = 40;
constexpr uintptr_t kClient = 0xB7;  // not the handle of the other utility benchmark
constexpr WORD kLongTimeout = 8;  // half-seconds, far beyond every change
constexpr WORD kIdleTimeout = 6;  // the wait for nothing: 3 s
constexpr double kPollMs = 10;

using RegisterFn = int(WINAPI*)(uintptr_t, WORD);
using ConnectFn = int(WINAPI*)(uintptr_t, char*);
using CursorFn = int(WINAPI*)(uintptr_t, WORD, WORD, WORD);
using StringFn = int(WINAPI*)(uintptr_t, WORD, WORD, char*, WORD);

long long QpcNow() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// The host's answer value of `key` to the last command.
long long HostValue(ChildProcess& host, const std::string& key) {
  if (!host.WaitForLine("done", 30000)) return -1;
  const std::string& out = host.Output();
  const size_t at = out.rfind(key + "=");
  return at == std::string::npos ? -1 : std::atoll(out.c_str() + at + key.size() + 1);
}

bool Ask(ChildProcess& host, const std::string& command) {
  return host.WriteLine(command) && host.WaitForLine("done", 30000);
}

// Milliseconds from each staged change to the return of the wait that saw
// it; the changes come 5 to 24 ms after the wait began, at every phase of
// its pauses. Empty when a wait missed its change.
std::vector<double> Lateness(ChildProcess& host, const std::string& (*change)(int), int (*wait)(), int want) {
  std::vector<double> late;
  std::srand(7);
  for (int i = 0; i < kRounds; ++i) {
    const int after = 5 + std::rand() % 20;
    if (!host.WriteLine("after " + std::to_string(after) + " " + change(i)) || HostValue(host, "after") != after)
      return {};
    const int result = wait();
    const long long returned = QpcNow();
    if (!host.WriteLine("stamp")) return {};
    const long long changed = HostValue(host, "qpc");
    if (result != want || changed <= 0) {
      std::printf("  round %d: the wait answered %d (%d wanted), the change stamped %lld\n", i, result, want, changed);
      return {};
    }
    late.push_back(CounterMicroseconds(returned - changed) / 1000.0);
  }
  return late;
}

double CpuMs(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  auto ms = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
  };
  return ms(kernel) + ms(user);
}

struct Waits {
  CursorFn cursor = nullptr;
  StringFn string = nullptr;
};
Waits g_waits;

const std::string& CursorChange(int i) {
  static std::string command;
  command = "move-cursor A " + std::to_string(i % 2 == 0 ? 730 : 321);
  return command;
}
int g_cursorRound = 0;
int CursorWait() {
  const bool there = g_cursorRound++ % 2 == 0;
  return g_waits.cursor(kClient, there ? 10 : 5, there ? 10 : 1, kLongTimeout);
}

const std::string& TextChange(int i) {
  static std::string command;
  // READY and blanks in turn; the wait looks for the one that is not there.
  command = std::string("put A 10 5 ") + (i % 2 == 0 ? "5245414459" : "2020202020");
  return command;
}
int g_textRound = 0;
int TextWait() {
  char ready[] = "READY", blank[] = "     ";
  return g_waits.string(kClient, 10, 5, g_textRound++ % 2 == 0 ? ready : blank, kLongTimeout);
}

void PrintLateness(const char* name, std::vector<double> late) {
  if (late.empty()) {
    std::printf("  %-44s a wait missed its change\n", name);
    return;
  }
  std::sort(late.begin(), late.end());
  std::printf("  %-44s median %6.1f ms, worst %6.1f ms (%.1fx and %.1fx the %g ms pause)\n", name,
              late[late.size() / 2], late.back(), late[late.size() / 2] / kPollMs, late.back() / kPollMs, kPollMs);
}

}  // namespace

void RunPollingWaits() {
  ChildProcess host;
  Library lib;
  if (!StartHostAndLibrary(host, {"--sessions", "A"}, lib)) return;
  auto registerClient = lib.Export<RegisterFn>(596);
  auto connect = lib.Export<ConnectFn>(503);
  g_waits = {lib.Export<CursorFn>(574), lib.Export<StringFn>(556)};
  char session[] = "A";
  if (registerClient == nullptr || connect == nullptr || g_waits.cursor == nullptr || g_waits.string == nullptr || registerClient(kClient, 0) != 1 ||
      connect(kClient, session) != 1 || !Ask(host, "screen A blank")) {
    std::printf("the utility interface's waits cannot be called\n");
    return;
  }
  std::printf("polling waits (application %d-bit, emulator host 64-bit; %d changes each, a test every %g ms)\n",
              BRINDLE_BITS, kRounds, kPollMs);
  // A test reads the cursor with 2 requests (connect, Query Cursor
  // Location), the text with 3 (connect, Query Session Status, Copy
  // Presentation Space to String).
  PrintLateness("change to return, cursor at a place", Lateness(host, CursorChange, CursorWait, 1));
  PrintLateness("change to return, text at a place", Lateness(host, TextChange, TextWait, 725));

  // A wait for something that never comes: the cursor at a place it is not.
  const double ownBefore = CpuMs(GetCurrentProcess());
  const long long start = QpcNow();
  const int result = g_waits.cursor(kClient, 24, 80, kIdleTimeout);
  const double waitedS = CounterMicroseconds(QpcNow() - start) / 1e6;
  const double own = CpuMs(GetCurrentProcess()) - ownBefore;
  if (result != -4) {
    std::printf("  the idle wait answered %d\n", result);
  } else {
    std::printf("  %-44s %6.1f ms per s of waiting (%.2f s waited)\n", "processor time of the waiting caller",
                own / waitedS, waitedS);
  }
  host.WriteLine("quit");
  host.WaitForExit(60000);
}
