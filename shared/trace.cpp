/*
 * Keeps one trace file per process and writes each line whole under a critical section.
 * OpenTraceFile records the executable name and process id for the line head, then publishes the
 * open state through an atomic flag. Writers test the flag without the lock and check the file
 * again under it, since CloseTraceFile may close it in between. CreateTraceLock must run before
 * any lock is taken.
 */
#include "shared/trace.h"

#include <windows.h>
#include <share.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

CRITICAL_SECTION g_traceLock;
// Lets DeleteTraceLock run twice, or without CreateTraceLock, without deleting a section that was
// never initialised.
bool g_traceLockCreated = false;

// Read without the lock so that a process that does not trace pays one test;
// the file itself is only touched under the lock.
std::atomic<bool> g_traceOpen{false};
FILE* g_traceFile = nullptr;
char g_exeName[260] = "";
uint32_t g_traceProcessId = 0;

// Keeps only the file name and extension: C:\apps\emu.exe gives emu.exe.
void RecordExecutableName() {
  char path[MAX_PATH + 1] = "";
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  char name[256] = "";
  char ext[256] = "";
  _splitpath_s(path, nullptr, 0, nullptr, 0, name, sizeof(name), ext, sizeof(ext));
  std::snprintf(g_exeName, sizeof(g_exeName), "%s%s", name, ext);
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  return _strnicmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

void CreateTraceLock() {
  InitializeCriticalSection(&g_traceLock);
  g_traceLockCreated = true;
}

void DeleteTraceLock() {
  if (!g_traceLockCreated) return;
  g_traceLockCreated = false;
  DeleteCriticalSection(&g_traceLock);
}

CritSecLock::CritSecLock() {
  EnterCriticalSection(&g_traceLock);
  // When a fault ends a guarded call, this release runs in place of the destructor; the destructor
  // disarms it first so the section is left once.
  release_.Arm([](void*) { LeaveCriticalSection(&g_traceLock); }, nullptr);
}

CritSecLock::~CritSecLock() {
  release_.Disarm();
  LeaveCriticalSection(&g_traceLock);
}

bool IsTraceOpen() { return g_traceOpen.load(std::memory_order_acquire); }

void WriteTraceLineV(const char* format, va_list arguments) {
  if (!IsTraceOpen()) return;
  CritSecLock lock;
  if (g_traceFile == nullptr) return;  // closed while this thread waited for the lock
  const uint32_t threadId = GetCurrentThreadId();
  const int tick = static_cast<int>(GetTickCount());
  std::fprintf(g_traceFile, "%09d %12s %08X %08X ", tick, g_exeName, g_traceProcessId, threadId);
  std::vfprintf(g_traceFile, format, arguments);
  std::fputc('\n', g_traceFile);
}

void WriteTraceLine(const char* format, ...) {
  if (!IsTraceOpen()) return;
  va_list arguments;
  va_start(arguments, format);
  WriteTraceLineV(format, arguments);
  va_end(arguments);
}

void FlushTrace() {
  if (!IsTraceOpen()) return;
  CritSecLock lock;
  if (g_traceFile != nullptr) std::fflush(g_traceFile);
}

bool OpenTraceFile(const char* fileName) {
  CritSecLock lock;
  // A second open keeps the first file and reports success.
  if (g_traceFile != nullptr) return true;
  RecordExecutableName();
  g_traceProcessId = GetCurrentProcessId();
  // Write sharing denied: with a fixed "path=" name only the first process traces.
  g_traceFile = _fsopen(fileName, "a", _SH_DENYWR);
  g_traceOpen.store(g_traceFile != nullptr, std::memory_order_release);
  return g_traceFile != nullptr;
}

void CloseTraceFile() {
  CritSecLock lock;
  // Cleared first so that new writers stop at the unlocked test.
  g_traceOpen.store(false, std::memory_order_release);
  if (g_traceFile != nullptr) std::fclose(g_traceFile);
  g_traceFile = nullptr;
}

bool TraceFileNameFromSetting(const char* value, uint32_t processId, char* out, uint32_t capacity) {
  if (value == nullptr || capacity == 0) return false;
  // Any other value leaves this at -1, so the result is false.
  int written = -1;
  if (_stricmp(value, "YES") == 0) {
    // For process 420, YES gives ehllapi-trace-420.log and dir=C:\t gives
    // C:\t\ehllapi-trace-420.log; path= uses the rest of the value unchanged.
    written = std::snprintf(out, capacity, "ehllapi-trace-%u.log", processId);
  } else if (StartsWithNoCase(value, "dir=")) {
    written = std::snprintf(out, capacity, "%s\\ehllapi-trace-%u.log", value + 4, processId);
  } else if (StartsWithNoCase(value, "path=")) {
    written = std::snprintf(out, capacity, "%s", value + 5);
  }
  // A name cut to fit would trace into some other file: leave tracing off.
  return written > 0 && static_cast<uint32_t>(written) < capacity;
}
