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
// One row of a table: the time, the round trips, the median ratio to each
// reference that is given (an empty one leaves its column blank).
void PrintRow(const char* name, const Batches& subject, const std::string& trips,
              const std::vector<const Batches*>& references);

// One measured operation: runs `rounds` times per batch. `server` is the
// process that answers it (0: none), for the count of round trips; `calls`
// how many calls one run of it makes.
struct Subject {
  std::string name;
  std::function<void()> once;
  int rounds;
  DWORD server = 0;
  int calls = 1;
  // Around the counting of the subject, outside its marks.
  std::function<void()> prepare = {};
  std::function<void()> restore = {};
  // Run once for the count, marking its own calls (MarkTrace).
  bool marksItself = false;
};

// Runs every subject's batches in turn, `batches` times over; returns the
// microseconds per operation of each batch, by name.
std::map<std::string, Batches> MeasureInterleaved(std::vector<Subject>& subjects, int batches);

// Requests to the wineserver per call of one subject, counted from the
// server's request trace: by the application (this program), by the process
// that answers it, and by any other process meanwhile.
struct TripCount {
  double application = 0;
  double server = 0;
  double other = 0;
};
using TripCounts = std::map<std::string, TripCount>;

// A counting run: the wineserver was started with its request trace going to
// `traceFile` (a Windows path). Each subject is called `calls` times between
// two marks in the trace (a subject of many calls per run as often as makes
// about as many); the requests in between are counted per process.
TripCounts CountTrips(std::vector<Subject>& subjects, int calls, const std::string& traceFile);
// The marks of a subject that marks itself: before its first counted call and after its last.
void MarkTrace(const std::string& subject, bool begin);
// The counts as "name application server other" lines, and back.
bool WriteTrips(const std::string& file, const TripCounts& trips);
TripCounts ReadTrips(const std::string& file);
// "12 (8+4)" for the subject, "" when it was not counted; other processes'
// requests, if any, as "+N other".
std::string TripsText(const TripCounts& trips, const std::string& name);

// How the benchmark runs: to time (with the counts of an earlier counting
// run, when given) or to count round trips.
struct BenchOptions {
  std::string traceFile;  // counting run: the wineserver's request trace
  std::string tripsFile;  // counting run: written; timing run: read
};
BenchOptions& Options();

// The raw cross-process event ping-pong: a server child answers each round.
enum class PingMode {
  kKept,           // both sides keep their handles open
  kByName,         // each side opens the other's event by name for each use
  kByNameLocked,   // and the client holds a mutex opened by name for the round
};
class PingPong {
 public:
  explicit PingPong(PingMode mode);
  ~PingPong();
  PingPong(const PingPong&) = delete;
  PingPong& operator=(const PingPong&) = delete;
  bool Ok() const { return server_ != nullptr; }
  DWORD ServerId() const { return server_ != nullptr ? GetProcessId(server_) : 0; }
  void Round();

 private:
  PingMode mode_;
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

// UTLGetString beside Copy Presentation Space to String through WinHLLAPI.
void RunUtlRoads();

// The utility interface's polling waits: how late they see a change, and
// the processor time of waiting.
void RunPollingWaits();
