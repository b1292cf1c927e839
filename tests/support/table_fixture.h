// What the in-process tests of the three shared tables share: a table built
// on a private buffer (never the system-wide mapping), handles and named
// events that show whether the code under test closed them, an owner process
// that has ended, and the names and all-zero checks of the records.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "shared/os_layer.h"

// A table constructed in place on a poisoned heap buffer between guard zones,
// as the first process constructs it on the fresh mapping. A write through a
// bad index lands in a guard zone or changes the snapshot.
template <typename Table>
class PrivateTable {
 public:
  PrivateTable() : bytes_(new Bytes) {
    std::memset(bytes_.get(), 0xCC, sizeof(Bytes));
    table_ = new (bytes_->table) Table();
  }
  ~PrivateTable() {
    HANDLE mutex = table_->ListMutexHandle();
    table_->~Table();
    CloseHLLHandle(mutex);
  }
  PrivateTable(const PrivateTable&) = delete;
  PrivateTable& operator=(const PrivateTable&) = delete;

  Table* get() const { return table_; }
  Table* operator->() const { return table_; }
  Table& operator*() const { return *table_; }
  // Every byte of the buffer, the guard zones included.
  std::vector<uint8_t> Snapshot() const {
    const uint8_t* all = reinterpret_cast<const uint8_t*>(bytes_.get());
    return std::vector<uint8_t>(all, all + sizeof(Bytes));
  }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (bytes_->before[i] != 0xCC || bytes_->after[i] != 0xCC) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kGuard = 4096;
  struct alignas(8) Bytes {
    uint8_t before[kGuard];
    uint8_t table[sizeof(Table)];
    uint8_t after[kGuard];
  };
  std::unique_ptr<Bytes> bytes_;
  Table* table_;
};

inline bool HandleIsOpen(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != 0;
}

// A live handle of ours that a test plants where a foreign or window value
// would stand: a signalled manual-reset event. A handle closed by mistake and
// then reused for some new object no longer reads as signalled.
inline HANDLE MarkedHandle() {
  HANDLE event = CreateHLLEvent(1, nullptr);
  TriggerHLLEvent(event);
  return event;
}

inline bool StillMarked(HANDLE handle) { return HandleIsOpen(handle) && AwaitHLLEvent(handle, 0) == WAIT_OBJECT_0; }

// True while a named event exists: once its last handle is closed, it is gone.
// (Whether a handle value is still valid says little: a closed value is soon
// handed out again.)
inline bool EventExists(const std::string& name) {
  HANDLE event = GetHLLEvent(name.c_str());
  if (event != nullptr) FreeHLLEvent(event);
  return event != nullptr;
}

inline bool AllZero(const void* bytes, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// A block or event name as its owner formats it, e.g. "APPL_BLOCK_%08X%08X".
inline std::string Name(const char* format, uint32_t pid, uint32_t tid) {
  char name[64];
  std::snprintf(name, sizeof(name), format, pid, tid);
  return name;
}

// A child that has already ended, kept open so that its process id is not
// handed to another process while a test stages it as an owner that crashed.
class EndedProcess {
 public:
  EndedProcess() {
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    char command[] = "cmd.exe /c exit";
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info)) {
      return;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    ended_ = WaitForSingleObject(process_, kChildWaitMs) == WAIT_OBJECT_0;
  }
  ~EndedProcess() {
    if (process_ == nullptr) return;
    if (!ended_) TerminateProcess(process_, 1);
    CloseHandle(process_);
  }
  EndedProcess(const EndedProcess&) = delete;
  EndedProcess& operator=(const EndedProcess&) = delete;
  bool Ended() const { return ended_; }
  uint32_t Pid() const { return pid_; }

 private:
  static constexpr DWORD kChildWaitMs = 30000;
  HANDLE process_ = nullptr;
  uint32_t pid_ = 0;
  bool ended_ = false;
};
