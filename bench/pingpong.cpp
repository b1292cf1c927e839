// The cost floor of a cross-process round trip: one process sets an event and
// waits for the other's answer. Measured twice: with every handle kept open,
// and with each object opened by name for each use, as the request road does
// (lock the session mutex by name, open and set the request event, wait on
// the kept reply event; the server opens the reply event by name to set it).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench.h"

namespace {

constexpr int kRounds = 2000;
constexpr int kWarmUp = 100;

struct Names {
  std::string ping, pong, mutex;
};

Names NamesFor(DWORD pid) {
  const std::string tag = std::to_string(pid);
  return {"brindle-bench-ping-" + tag, "brindle-bench-pong-" + tag, "brindle-bench-mutex-" + tag};
}

// One round trip from the client side.
void ClientRound(bool byName, const Names& names, HANDLE ping, HANDLE pong) {
  if (!byName) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
    return;
  }
  HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, names.mutex.c_str());
  WaitForSingleObject(mutex, INFINITE);
  HANDLE request = OpenEventA(EVENT_ALL_ACCESS, FALSE, names.ping.c_str());
  SetEvent(request);
  CloseHandle(request);
  WaitForSingleObject(pong, INFINITE);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

double Measure(bool byName) {
  const Names names = NamesFor(GetCurrentProcessId());
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, names.ping.c_str());
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, names.pong.c_str());
  HANDLE mutex = CreateMutexA(nullptr, FALSE, names.mutex.c_str());
  HANDLE server = StartRole("serve-pingpong", std::to_string(GetCurrentProcessId()) + (byName ? " 1" : " 0"));
  for (int i = 0; i < kWarmUp; ++i) ClientRound(byName, names, ping, pong);
  const double start = NowMicroseconds();
  for (int i = 0; i < kRounds; ++i) ClientRound(byName, names, ping, pong);
  const double perRound = (NowMicroseconds() - start) / kRounds;
  TerminateProcess(server, 0);
  WaitForSingleObject(server, 5000);
  CloseHandle(server);
  CloseHandle(mutex);
  CloseHandle(pong);
  CloseHandle(ping);
  return perRound;
}

}  // namespace

int ServePingPong(int argc, char** argv) {
  if (argc < 4) return 2;
  const Names names = NamesFor(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
  const bool byName = argv[3][0] == '1';
  HANDLE ping = OpenEventA(EVENT_ALL_ACCESS, FALSE, names.ping.c_str());
  HANDLE pong = OpenEventA(EVENT_ALL_ACCESS, FALSE, names.pong.c_str());
  if (ping == nullptr || pong == nullptr) return 3;
  for (;;) {
    WaitForSingleObject(ping, INFINITE);
    if (byName) {
      HANDLE reply = OpenEventA(EVENT_ALL_ACCESS, FALSE, names.pong.c_str());
      SetEvent(reply);
      CloseHandle(reply);
    } else {
      SetEvent(pong);
    }
  }
}

void RunPingPongFloors(Figures& figures) {
  std::printf("cross-process round trip floors (%d round trips each)\n", kRounds);
  const double kept = Measure(false);
  const double byName = Measure(true);
  figures["pingpong.kept"] = kept;
  figures["pingpong.byname"] = byName;
  PrintFigure("event ping-pong, handles kept", kept);
  PrintFigure("event ping-pong, objects opened by name per use", byName, "kept", kept);
}
