// The per-process trace file of the session bridge.
// Every line: "%09d %12s %08X %08X " (tick count, executable name, process id,
// thread id), then the message and a line feed. Lines of different threads
// never mix: each is written whole under the trace lock.
#pragma once

#include <cinttypes>
#include <cstdarg>
#include <cstdint>

#include "shared/guarded_call.h"

#if defined(__GNUC__)
#define HLL_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define HLL_PRINTF(fmt, args)
#endif

// Handles are written at the build's pointer width, at least 8 digits.
#define HLL_HANDLE_FMT "%08" PRIXPTR
#define HLL_HANDLE_ARG(h) static_cast<uintptr_t>(reinterpret_cast<uintptr_t>(h))

void WriteTraceLine(const char* format, ...) HLL_PRINTF(1, 2);
void WriteTraceLineV(const char* format, va_list arguments);
void FlushTrace();

// True while this process traces; lets callers skip preparing trace-only data.
bool IsTraceOpen();

// Opens (append, text, write sharing denied) the trace file and records the
// executable name and process id for the line head. False leaves tracing off.
bool OpenTraceFile(const char* fileName);
void CloseTraceFile();

// Chooses the trace file from the value of EHLLAPI_TRACE: "YES",
// "dir=<folder>" or "path=<file>", in any case. Returns false (tracing stays
// off) for any other value or a name that does not fit `capacity`.
bool TraceFileNameFromSetting(const char* value, uint32_t processId, char* out, uint32_t capacity);

// The scope lock on the trace lock (let go also when a fault ends a guarded
// call around it: a line may format text from a caller's buffer).
class CritSecLock {
 public:
  CritSecLock();
  ~CritSecLock();
  CritSecLock(const CritSecLock&) = delete;
  CritSecLock& operator=(const CritSecLock&) = delete;

 private:
  FaultRelease release_;
};

// Created by a static initialiser before DllMain runs; see process_statics.cpp.
void CreateTraceLock();
void DeleteTraceLock();
