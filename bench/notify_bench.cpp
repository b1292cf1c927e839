// From a host update to the application's notification: the emulator host
// stamps the moment its presentation-space update goes to the library
// (performance counter, the same clock in every process), this program is
// the application and stamps the moment its event wakes it (event mode) or
// the "VRDHLL" message reaches its window (message mode).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "tests/support/child_process.h"

namespace {

constexpr int kBatches = 9;
constexpr int kRoundsPerBatch = 40;
constexpr int kFloorRounds = 200;
constexpr DWORD kWakeLimitMs = 5000;

// The record of Start Host Notification: letter, mode, window or slot, type.
std::vector<char> StartRecord(char mode, HWND window) {
  std::vector<char> record(8 + sizeof(void*) + 8, 0);
  record[0] = 'A';
  record[4] = mode;
  std::memcpy(record.data() + 8, &window, sizeof(window));
  record[8 + sizeof(void*)] = 'P';
  return record;
}

class Notified {
 public:
  bool Start(HllapiFn entry) {
    entry_ = entry;
    if (!host_.Start(Bits::k64, "emuhost.exe", {"--sessions", "A", "--host-delay", "0"}) ||
        !host_.WaitForLine("ready", 120000))
      return false;
    vrdhll_ = RegisterWindowMessageA("VRDHLL");
    WNDCLASSA cls{};
    cls.lpfnWndProc = DefWindowProcA;
    cls.hInstance = GetModuleHandleA(nullptr);
    cls.lpszClassName = "brindle_bench_notify";
    RegisterClassA(&cls);
    window_ = CreateWindowExA(0, cls.lpszClassName, "bench", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              cls.hInstance, nullptr);
    return window_ != nullptr;
  }
  ~Notified() {
    host_.WriteLine("quit");
    host_.WaitForExit(60000);
    if (window_ != nullptr) DestroyWindow(window_);
  }

  // Registers in event mode; the handle to wait on, from the slot whose
  // address came back.
  bool EventMode() {
    std::vector<char> record = StartRecord('A', nullptr);
    if (Call(entry_, 23, record.data(), 0) != 0) return false;
    HANDLE* slot;
    std::memcpy(&slot, record.data() + 8, sizeof(slot));
    event_ = *slot;
    return event_ != nullptr;
  }
  bool MessageMode() {
    std::vector<char> record = StartRecord('M', window_);
    return Call(entry_, 23, record.data(), 0) == 0;
  }
  void Stop() {
    char session[4] = {'A'};
    Call(entry_, 25, session, 1);
  }

  // One update; microseconds from the host's stamp to the wake, or a
  // negative value when nothing came.
  double Round(bool messages) {
    host_.WriteLine("ps-update-stamped A");
    const bool woke = messages ? AwaitMessage() : WaitForSingleObject(event_, kWakeLimitMs) == WAIT_OBJECT_0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (!host_.WaitForLine("done", 30000)) return -1;
    const std::string& out = host_.Output();
    const size_t at = out.rfind("qpc=");
    if (!woke || at == std::string::npos) return -1;
    const long long sent = std::atoll(out.c_str() + at + 4);
    // Query Host Update resets the event for the next round.
    char session[4] = {'A'};
    Call(entry_, 24, session, 1);
    return CounterMicroseconds(now.QuadPart - sent);
  }

 private:
  bool AwaitMessage() {
    const DWORD start = GetTickCount();
    for (;;) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == vrdhll_) return true;
        DispatchMessageA(&msg);
      }
      const DWORD waited = GetTickCount() - start;
      if (waited >= kWakeLimitMs) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, kWakeLimitMs - waited, QS_POSTMESSAGE);
    }
  }

  HllapiFn entry_ = nullptr;
  ChildProcess host_;
  HWND window_ = nullptr;
  HANDLE event_ = nullptr;
  UINT vrdhll_ = 0;
};

// The mean delay of one batch of updates; negative when one got lost.
double DelayBatch(Notified& notified, bool messages) {
  double sum = 0;
  for (int i = 0; i < kRoundsPerBatch; ++i) {
    const double delay = notified.Round(messages);
    if (delay < 0) return -1;
    sum += delay;
  }
  return sum / kRoundsPerBatch;
}

double FloorBatch(PingPong& pingPong) { return TimeBatch([&] { pingPong.Round(); }, kFloorRounds); }

}  // namespace

void RunNotificationDelays() {
  Library lib;
  lib.Load();
  const HllapiFn entry = lib.enhanced;
  if (entry == nullptr) {
    std::printf("cannot load %s\n", BRINDLE_DLL_NAME);
    return;
  }
  Notified notified;
  PingPong kept(PingMode::kKept), byName(PingMode::kByNameLocked);
  if (!notified.Start(entry) || !kept.Ok() || !byName.Ok()) {
    std::printf("the emulator host or the ping-pong servers did not start\n");
    return;
  }
  Batches floorKept, floorByName, eventDelay, messageDelay;
  bool lost = false;
  FloorBatch(kept);
  FloorBatch(byName);
  for (int b = 0; b < kBatches && !lost; ++b) {
    floorKept.push_back(FloorBatch(kept));
    floorByName.push_back(FloorBatch(byName));
    lost = !notified.EventMode();
    const double event = lost ? -1 : DelayBatch(notified, false);
    notified.Stop();
    lost = lost || event < 0 || !notified.MessageMode();
    const double message = lost ? -1 : DelayBatch(notified, true);
    notified.Stop();
    lost = lost || message < 0;
    eventDelay.push_back(event);
    messageDelay.push_back(message);
  }
  std::printf("host update to notification (application %d-bit, emulator host 64-bit; medians of %d batches)\n",
              BRINDLE_BITS, kBatches);
  if (lost) {
    std::printf("  a notification did not arrive within %lu ms\n", static_cast<unsigned long>(kWakeLimitMs));
    return;
  }
  PrintFigure("floor: event ping-pong round trip, handles kept", floorKept);
  PrintFigure("floor: ping-pong opening the objects by name per use", floorByName, "kept floor", floorKept);
  PrintFigure("PS update to event-mode wake (one way)", eventDelay, "kept floor", floorKept);
  PrintFigure("PS update to message-mode message (one way)", messageDelay, "kept floor", floorKept);
}
