/*
 * Shared helpers of the benchmark and its entry point: loading the library's entries by ordinal,
 * starting the emulator host and child roles, timing on the performance counter, medians and batch
 * ratios, and printing rows. MeasureInterleaved warms every subject, then runs one batch of each
 * subject in turn, so each subject's batch i ran moments apart from every other subject's batch i.
 * main picks the run: a child ping-pong server, the polling waits alone, a counting run of the
 * EHLLAPI roads only, or a timing run of every section.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bench/bench.h"
#include "tests/support/child_process.h"

// Succeeds without ordinal 213: emulatorStatus may stay null, and callers check it before use.
bool Library::Load() {
  module = LoadLibraryA(BRINDLE_DLL_NAME);
  if (module == nullptr) return false;
  enhanced = Export<HllapiFn>(113);
  perThread = Export<HllapiFn>(115);
  emulatorStatus = Export<StatusFn>(213);
  return enhanced != nullptr && perThread != nullptr;
}

bool StartHostAndLibrary(ChildProcess& host, const std::vector<std::string>& args, Library& lib) {
  if (!host.Start(Bits::k64, "emuhost.exe", args) || !host.WaitForLine("ready", 120000)) {
    std::printf("the emulator host did not start\n");
    return false;
  }
  if (!lib.Load()) {
    std::printf("cannot load %s\n", BRINDLE_DLL_NAME);
    return false;
  }
  return true;
}

// fn, length and rc go by address as local copies; whatever the entry writes into rc is returned.
int Call(HllapiFn entry, int fn, void* data, int length, int rc) {
  entry(&fn, data, &length, &rc);
  return rc;
}

double CounterMicroseconds(long long counter) {
  // Read once, on the first call, and kept for the process.
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  // For example, 3,000,000 counts at 10,000,000 per second gives 300,000 us.
  return static_cast<double>(counter) * 1e6 / static_cast<double>(frequency.QuadPart);
}

double NowMicroseconds() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return CounterMicroseconds(now.QuadPart);
}

double TimeBatch(const std::function<void()>& once, int rounds) {
  const double start = NowMicroseconds();
  for (int i = 0; i < rounds; ++i) once();
  return (NowMicroseconds() - start) / rounds;
}

HANDLE StartRole(const std::string& role, const std::string& arguments) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  // The child sees `role` as argv[1], which main checks for "serve-pingpong".
  std::string command = std::string("\"") + self + "\" " + role + " " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    std::fprintf(stderr, "cannot start %s: %lu\n", role.c_str(), GetLastError());
    return nullptr;
  }
  // Only the process handle is kept; the caller owns it.
  CloseHandle(info.hThread);
  return info.hProcess;
}

double Median(Batches values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // With an even count this takes the upper middle: {1,2,3,4} gives 3.
  return values[values.size() / 2];
}

double MedianRatio(const Batches& subject, const Batches& reference) {
  Batches ratios;
  // Batch i pairs with batch i; a pair past the shorter list or with a zero reference is left out.
  // Subject {10,12} against reference {5,4} gives ratios {2,3} and median 3.
  for (size_t i = 0; i < subject.size() && i < reference.size(); ++i)
    if (reference[i] > 0) ratios.push_back(subject[i] / reference[i]);
  return Median(ratios);
}

void PrintFigure(const char* name, const Batches& subject) {
  std::printf("  %-58s %9.1f us\n", name, Median(subject));
  std::fflush(stdout);
}

void PrintFigure(const char* name, const Batches& subject, const char* referenceName, const Batches& reference) {
  std::printf("  %-58s %9.1f us   %5.2fx %s\n", name, Median(subject), MedianRatio(subject, reference),
              referenceName);
  std::fflush(stdout);
}

void PrintRow(const char* name, const Batches& subject, const std::string& trips,
              const std::vector<const Batches*>& references) {
  std::printf("  %-50s %9.1f us  %-16s", name, Median(subject), trips.c_str());
  for (const Batches* reference : references) {
    if (reference != nullptr) {
      std::printf(" %6.2fx", MedianRatio(subject, *reference));
    } else {
      // As wide as " %6.2fx", so the later columns stay aligned.
      std::printf("        ");
    }
  }
  std::printf("\n");
  std::fflush(stdout);
}

BenchOptions& Options() {
  static BenchOptions options;
  return options;
}

std::map<std::string, Batches> MeasureInterleaved(std::vector<Subject>& subjects, int batches) {
  std::map<std::string, Batches> samples;
  for (Subject& s : subjects)
    for (int i = 0; i < s.rounds / 10 + 1; ++i) s.once();  // warm up
  for (int b = 0; b < batches; ++b) {
    // Keyed by name: two subjects of one name would append into one list.
    for (Subject& s : subjects) samples[s.name].push_back(TimeBatch(s.once, s.rounds));
  }
  return samples;
}

// bench                      time every road (and print the counts of --trips FILE beside)
// bench --waits              only the utility interface's polling waits
// bench --count-trips TRACE --trips FILE
//                            count each road's requests in the wineserver's trace TRACE into FILE
int main(int argc, char** argv) {
  // Checked first, since this role's arguments are not the pairs parsed below.
  if (argc > 1 && std::strcmp(argv[1], "serve-pingpong") == 0) return ServePingPong(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--waits") == 0) {
    RunPollingWaits();
    return 0;
  }
  BenchOptions& options = Options();
  // Arguments go in pairs; an odd last argument is never read.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--count-trips") == 0) {
      options.traceFile = argv[i + 1];
    } else if (std::strcmp(argv[i], "--trips") == 0) {
      options.tripsFile = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: bench [--count-trips TRACE] [--trips FILE]\n");
      return 2;
    }
  }
  // A counting run only walks the EHLLAPI roads, which write the counts to the trips file.
  if (!options.traceFile.empty()) {
    std::printf("counting the requests to the wineserver, %d-bit application\n", BRINDLE_BITS);
    RunEhllapiRoads();
    return 0;
  }
  std::printf("brindle benchmarks, %d-bit application, one wineserver; lower is better\n", BRINDLE_BITS);
  RunEhllapiRoads();
  RunNotificationDelays();
  RunWinHllapiRoads();
  RunUtlRoads();
  RunPollingWaits();
  return 0;
}
