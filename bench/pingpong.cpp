// The cost floor of a cross-process round trip: one process sets an event and
// waits for the other's answer. Three forms: with every handle kept open;
// with each side opening the other's event by name for each use, as the
// request road must (open and set the request event, wait on the kept reply
// event; the server opens the reply event by name to set it); and the same
// with a mutex opened by name and held around the round (4 + 4 and 8 + 4
// requests to the wineserver).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "bench/bench.h"

namespace {

std::atomic<int> g_instances{0};

std::string Tag(DWORD pid, int instance) { return std::to_string(pid) + "-" + std::to_string(instance); }

// The object names of one ping-pong pair, for both its client and its server.
struct Names {
  std::string ping, pong, mutex;
};
Names NamesFor(const std::string& tag) {
  return {"brindle-bench-ping-" + tag, "brindle-bench-pong-" + tag, "brindle-bench-mutex-" + tag};
}

}  // namespace

PingPong::PingPong(PingMode mode) : mode_(mode) {
  const std::string tag = Tag(GetCurrentProcessId(), g_instances++);
  Names names = NamesFor(tag);
  ping_ = std::move(names.ping);
  pong_ = std::move(names.pong);
  mutex_ = std::move(names.mutex);
  pingEvent_ = CreateEventA(nullptr, FALSE, FALSE, ping_.c_str());
  pongEvent_ = CreateEventA(nullptr, FALSE, FALSE, pong_.c_str());
  mutexHandle_ = CreateMutexA(nullptr, FALSE, mutex_.c_str());
  server_ = StartRole("serve-pingpong", tag + (mode != PingMode::kKept ? " 1" : " 0"));
}

PingPong::~PingPong() {
  if (server_ != nullptr) {
    TerminateProcess(server_, 0);
    WaitForSingleObject(server_, 5000);
    CloseHandle(server_);
  }
  CloseHandle(mutexHandle_);
  CloseHandle(pongEvent_);
  CloseHandle(pingEvent_);
}

void PingPong::Round() {
  if (mode_ == PingMode::kKept) {
    SetEvent(pingEvent_);
    WaitForSingleObject(pongEvent_, INFINITE);
    return;
  }
  HANDLE mutex = nullptr;
  if (mode_ == PingMode::kByNameLocked) {
    mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutex_.c_str());
    WaitForSingleObject(mutex, INFINITE);
  }
  HANDLE request = OpenEventA(EVENT_ALL_ACCESS, FALSE, ping_.c_str());
  SetEvent(request);
  CloseHandle(request);
  WaitForSingleObject(pongEvent_, INFINITE);
  if (mutex != nullptr) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
}

int ServePingPong(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string tag = argv[2];
  const bool byName = argv[3][0] == '1';
  const Names names = NamesFor(tag);
  const std::string& pongName = names.pong;
  HANDLE ping = OpenEventA(EVENT_ALL_ACCESS, FALSE, names.ping.c_str());
  HANDLE pong = OpenEventA(EVENT_ALL_ACCESS, FALSE, pongName.c_str());
  if (ping == nullptr || pong == nullptr) return 3;
  for (;;) {
    WaitForSingleObject(ping, INFINITE);
    if (byName) {
      HANDLE reply = OpenEventA(EVENT_ALL_ACCESS, FALSE, pongName.c_str());
      SetEvent(reply);
      CloseHandle(reply);
    } else {
      SetEvent(pong);
    }
  }
}
