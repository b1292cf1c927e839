#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bench/bench.h"
#include "tests/support/child_process.h"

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

int Call(HllapiFn entry, int fn, void* data, int length, int rc) {
  entry(&fn, data, &length, &rc);
  return rc;
}

double CounterMicroseconds(long long counter) {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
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
  std::string command = std::string("\"") + self + "\" " + role + " " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    std::fprintf(stderr, "cannot start %s: %lu\n", role.c_str(), GetLastError());
    return nullptr;
  }
  CloseHandle(info.hThread);
  return info.hProcess;
}

double Median(Batches values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double MedianRatio(const Batches& subject, const Batches& reference) {
  Batches ratios;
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

std::map<std::string, Batches> MeasureInterleaved(std::vector<Subject>& subjects, int batches) {
  std::map<std::string, Batches> samples;
  for (Subject& s : subjects)
    for (int i = 0; i < s.rounds / 10 + 1; ++i) s.once();  // warm up
  for (int b = 0; b < batches; ++b) {
    for (Subject& s : subjects) samples[s.name].push_back(TimeBatch(s.once, s.rounds));
  }
  return samples;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "serve-pingpong") == 0) return ServePingPong(argc, argv);
  std::printf("brindle benchmarks, %d-bit application, one wineserver; lower is better\n", BRINDLE_BITS);
  RunEhllapiRoads();
  RunNotificationDelays();
  RunWinHllapiRoads();
  return 0;
}
