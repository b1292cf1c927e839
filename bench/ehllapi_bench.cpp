// The EHLLAPI roads measured end to end: this program is the application (it
// loads the library of its own build and calls the exported entries), the
// 64-bit emulator host serves the sessions.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"
#include "tests/support/child_process.h"

namespace {

int CallText(HllapiFn entry, int fn, const char* text, int rc = 0) {
  std::string buffer(text);
  return Call(entry, fn, buffer.data(), static_cast<int>(buffer.size()), rc);
}

double PerCall(int rounds, const std::function<void()>& call) {
  for (int i = 0; i < rounds / 10; ++i) call();  // warm up
  return TimeBatch(call, rounds);
}

// Calls per second of `threads` callers, each on the per-thread entry,
// connected to the session of `letterOf(thread)`. `atGo` runs once every
// caller is connected, `atDone` once all have made their calls and before
// any gives its block back.
template <typename L>
double Throughput(Library& lib, int threads, int rounds, L letterOf, const std::function<void()>& atGo = {},
                  const std::function<void()>& atDone = {}) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int> calling{threads};
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::atomic<int> firstFailure{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      char session[2] = {letterOf(t), 0};
      const int connected = Call(lib.perThread, 1, session, 1);
      if (connected != 0 && connected != 11) {
        failures++;
        firstFailure = connected;
      }
      ready++;
      while (!go.load()) Sleep(0);
      // Query Session Status names its session: no connection is needed, so
      // every caller of one session is served, not only the one holding it.
      char status[24] = {letterOf(t)};
      for (int i = 0; i < rounds; ++i) {
        status[0] = letterOf(t);
        const int rc = Call(lib.perThread, 22, status, 20);
        if (rc != 0) {
          failures++;
          firstFailure = rc;
        }
      }
      // Spun, not waited: a wait would be a request of its own.
      if (--calling == 0) {
        if (atDone) atDone();
        done = true;
      }
      while (!done.load()) Sleep(0);
      // Blocks of the per-thread entry live until Reset System or the
      // process's end: free this one for the next run's threads.
      Call(lib.perThread, 21, nullptr, 0);
    });
  }
  while (ready.load() < threads) Sleep(1);
  if (atGo) atGo();
  const double start = NowMicroseconds();
  go = true;
  for (std::thread& w : workers) w.join();
  const double seconds = (NowMicroseconds() - start) / 1e6;
  if (failures.load() != 0) std::printf("  (%d calls failed, rc %d)\n", failures.load(), firstFailure.load());
  return threads * rounds / seconds;
}

}  // namespace

// Many short batches: the median ratio then shrugs off a slow moment.
constexpr int kBatches = 25;

// Calls per subject between the marks of a counting run.
constexpr int kCountedCalls = 100;

void RunEhllapiRoads() {
  std::vector<std::string> sessions = {"--sessions", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "--host-delay", "0"};
  ChildProcess host;
  Library lib;
  if (!StartHostAndLibrary(host, sessions, lib)) return;
  PingPong kept(PingMode::kKept), byName(PingMode::kByName), locked(PingMode::kByNameLocked);
  if (!kept.Ok() || !byName.Ok() || !locked.Ok()) {
    std::printf("the ping-pong servers did not start\n");
    return;
  }

  CallText(lib.enhanced, 1, "A");
  char cursor[4] = {};
  char system[40] = {};
  std::vector<char> screen(2 * 1920 + 16);
  const DWORD emulator = host.ProcessId();
  std::vector<Subject> subjects = {
      {"floor.kept", [&] { kept.Round(); }, 80, kept.ServerId()},
      {"floor.byname", [&] { byName.Round(); }, 80, byName.ServerId()},
      {"floor.locked", [&] { locked.Round(); }, 80, locked.ServerId()},
      {"forwarded", [&] { Call(lib.enhanced, 7, cursor, 0); }, 40, emulator},
      {"local", [&] { Call(lib.enhanced, 20, system, 36); }, 80, emulator},
  };
  if (lib.emulatorStatus != nullptr)
    subjects.push_back({"control", [&] { lib.emulatorStatus('A'); }, 40, emulator});
  if (!Options().traceFile.empty()) {
    // Only counted: the other forwarded functions take the same road, the
    // ones with reply data through a reply native.
    subjects.push_back({"sendkey", [&] { CallText(lib.enhanced, 3, "@0"); }, 40, emulator});
    subjects.push_back({"copyps", [&] { Call(lib.enhanced, 5, screen.data(), 1920); }, 40, emulator});
    // 26 callers at once, on one session and on 26: what the throughput below
    // costs per call. The process's own block would leave room for 25 only.
    constexpr int kCallerRounds = 10;
    auto freeOwnBlock = [&] { Call(lib.enhanced, 21, nullptr, 0); };
    auto connectAgain = [&] { CallText(lib.enhanced, 1, "A"); };
    // The marks go around the calls only, not the threads' start and end.
    auto callers = [&](const char* name, char (*letterOf)(int)) {
      return Subject{name,
                     [&lib, name, letterOf] {
                       Throughput(lib, 26, kCallerRounds, letterOf, [name] { MarkTrace(name, true); },
                                  [name] { MarkTrace(name, false); });
                     },
                     1,
                     emulator,
                     26 * kCallerRounds,
                     freeOwnBlock,
                     connectAgain,
                     true};
    };
    subjects.push_back(callers("callers.one", [](int) { return 'A'; }));
    subjects.push_back(callers("callers.many", [](int t) { return static_cast<char>('A' + t); }));
    const TripCounts trips = CountTrips(subjects, kCountedCalls, Options().traceFile);
    for (const auto& [name, count] : trips)
      std::printf("  %-14s %s\n", name.c_str(), TripsText(trips, name).c_str());
    if (trips.size() != subjects.size()) std::printf("  (the trace did not show every subject's marks)\n");
    if (!WriteTrips(Options().tripsFile, trips)) std::printf("  cannot write %s\n", Options().tripsFile.c_str());
    host.WriteLine("quit");
    host.WaitForExit(60000);
    return;
  }
  const TripCounts trips = ReadTrips(Options().tripsFile);
  auto t = MeasureInterleaved(subjects, kBatches);
  const Batches& floorKept = t["floor.kept"];
  const Batches& floorByName = t["floor.byname"];
  const Batches& floorLocked = t["floor.locked"];

  std::printf("cross-process round trips (application %d-bit, emulator host 64-bit; medians of %d interleaved batches)\n",
              BRINDLE_BITS, kBatches);
  std::printf("  %-50s %12s  %-16s %7s %7s %7s\n", "", "time", "requests", "/kept", "/name", "/locked");
  auto row = [&](const char* title, const char* name, std::vector<const Batches*> references) {
    PrintRow(title, t[name], TripsText(trips, name), references);
  };
  row("floor: event ping-pong, handles kept", "floor.kept", {});
  row("floor: each side opens the other's event by name", "floor.byname", {&floorKept});
  row("floor: the same, holding a mutex opened by name", "floor.locked", {&floorKept, &floorByName});
  row("forwarded request (Query Cursor Location)", "forwarded", {&floorKept, &floorByName, &floorLocked});
  row("request answered locally (Query System)", "local", {&floorKept, &floorByName, &floorLocked});
  if (t.count("control"))
    row("session-control request (Query Emulator Status)", "control", {&floorKept, &floorByName, &floorLocked});

  // One user step against the scripted host: a key, the host's answer, the screen.
  bool toOption = true;
  CallText(lib.enhanced, 3, "demo@E");
  Call(lib.enhanced, 4, nullptr, 0);
  const Batches step = {PerCall(100, [&] {
    CallText(lib.enhanced, 3, toOption ? "1@E" : "@3");
    Call(lib.enhanced, 4, nullptr, 0);
    Call(lib.enhanced, 5, screen.data(), 1920);
    toOption = !toOption;
  })};
  PrintFigure("user step: Send Key + Wait + Copy Presentation Space", step, "forwarded request",
              {Median(t["forwarded"])});
  std::printf("    (a Wait right after a Send Key starts 20 ms late by design)\n");
  // The process's own block would leave room for 25 callers only.
  Call(lib.enhanced, 21, nullptr, 0);

  const double oneSession = Throughput(lib, 26, 200, [](int) { return 'A'; });
  const double manySessions = Throughput(lib, 26, 200, [](int t) { return static_cast<char>('A' + t); });
  std::printf("  %-58s %9.0f calls/s\n", "26 callers on one session (Query Session Status)", oneSession);
  std::printf("  %-58s %9.0f calls/s   %5.2fx one session\n", "26 callers on 26 sessions", manySessions,
              manySessions / oneSession);
  std::fflush(stdout);
  host.WriteLine("quit");
  host.WaitForExit(60000);
}
