// The benchmark program: each section measures one road and prints its
// figures. Ratios are taken against floors measured in the same run, in
// interleaved batches (the median batch of each), so that a change of load
// on the machine during the run moves both sides alike.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The EHLLAPI entries of the library of this build, loaded by ordinal.
using HllapiFn = int(WINAPI*)(int*, void*, int*, int*);
using StatusFn = uint32_t(WINAPI*)(char);

struct Library {
  HMODULE module = nullptr;
  HllapiFn enhanced = nullptr;  // 113: one block per process
  HllapiFn perThread = nullptr;  // 115: one block per thread
  StatusFn emulatorStatus = nullptr;  // 213
  template <typename F>
  F Export(int ordinal) const {
    // Through a plain function pointer type: the exported types differ from FARPROC's.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
  }
  bool Load();
};

class ChildProcess;

// Starts the 64-bit emulator host with `args` and loads the library of this
// build; false, said on the output, when either fails.
bool StartHostAndLibrary(ChildProcess& host, const std::vector<std::string>& args, Library& lib);

// One EHLLAPI call; returns its return code.
int Call(HllapiFn entry, int fn, void* data, int length, int rc = 0);

// A performance-counter reading (or difference) in microseconds.
double CounterMicroseconds(long long counter);
double NowMicroseconds();

// Runs `once` `rounds` times; the microseconds per run. Warm-up is the caller's.
double TimeBatch(const std::function<void()>& once, int rounds);

// Starts this same program in a child role; returns the process handle.
HANDLE StartRole(const std::string& role, const std::string& arguments);

// Per-batch figures of one subject, in the order the batches ran.
using Batches = std::vector<double>;

double Median(Batches values);

// The median of the batch-by-batch ratios of two subjects measured side by
// side: each ratio compares batches that ran moments apart, so load that
// comes and goes on the machine moves both of its sides alike.
double MedianRatio(const Batches& subject, const Batches& reference);

// Prints one figure; with a reference, also the subject's median ratio to it.
void PrintFigure(const char* name, const Batches& subject);
void PrintFigure(const char* name, const Batches& subject, const char* referenceName, const Batches& reference);

// One measured operation: runs `rounds` times per batch.
struct Subject {
  std::string name;
  std::function<void()> once;
  int rounds;
};

// Runs every subject's batches in turn, `batches` times over; returns the
// microseconds per operation of each batch, by name.
std::map<std::string, Batches> MeasureInterleaved(std::vector<Subject>& subjects, int batches);

// The raw cross-process event ping-pong: a server child answers each round.
class PingPong {
 public:
  explicit PingPong(bool byName);
  ~PingPong();
  PingPong(const PingPong&) = delete;
  PingPong& operator=(const PingPong&) = delete;
  bool Ok() const { return server_ != nullptr; }
  void Round();

 private:
  bool byName_;
  std::string ping_, pong_, mutex_;
  HANDLE pingEvent_ = nullptr, pongEvent_ = nullptr, mutexHandle_ = nullptr, server_ = nullptr;
};
int ServePingPong(int argc, char** argv);

// EHLLAPI and session-control roads against the emulator host, beside the floors.
void RunEhllapiRoads();

// From a host update to the application's notification, event and message mode.
void RunNotificationDelays();

// One forwarded request through 113, 116 and 801; an asynchronous request's
// completion message.
void RunWinHllapiRoads();
