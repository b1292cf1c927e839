// The 16-byte record in the named mapping "brindleShared" through which every
// process of either build counts itself, learns that the tables are ready and
// finds the emulator's session-control server thread. No lock: every field
// is one atomic value (atomic_fields.h).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct SharedHeader {
  uint32_t MsgVRDAPICall;   // id of "PROCESS_VRDAPICALL", set by the first process
  uint32_t VRDAPIThreadId;  // the session-control server thread; 0 while none runs
  uint32_t LoadCount;       // processes that have the library loaded, both builds
  uint8_t jHLLAPILoaded;    // 1 while some emulator session serves EHLLAPI
  uint8_t ListsReady;       // 1 while the three tables are constructed
  uint8_t Reserved[2];
};

static_assert(sizeof(SharedHeader) == 16);
static_assert(offsetof(SharedHeader, MsgVRDAPICall) == 0);
static_assert(offsetof(SharedHeader, VRDAPIThreadId) == 4);
static_assert(offsetof(SharedHeader, LoadCount) == 8);
static_assert(offsetof(SharedHeader, jHLLAPILoaded) == 12);
static_assert(offsetof(SharedHeader, ListsReady) == 13);
static_assert(std::is_standard_layout_v<SharedHeader>);

// A named page-file mapping and one read/write view of all of it.
class SharedMemory {
 public:
  SharedMemory(const char* name, uint32_t size);
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  void* View() const { return view_; }
  uint32_t CreationError() const { return creationError_; }

 private:
  HANDLE mapping_ = nullptr;
  uint32_t creationError_ = 0;
  void* view_ = nullptr;
};

// The process-wide header object. When the mapping cannot be made, the header
// is a zeroed local copy: no session, no server, and the tables stay closed.
class SharedHeaderMapping {
 public:
  explicit SharedHeaderMapping(const char* name);
  SharedHeader* Header() { return header_; }
  bool Mapped() const { return memory_.View() != nullptr; }
  uint32_t CreationError() const { return memory_.CreationError(); }

 private:
  SharedMemory memory_;
  SharedHeader localCopy_{};
  SharedHeader* header_;
};

// This process's header (the mapped one, or the local copy).
SharedHeader* Header();
bool HeaderMapped();
uint32_t HeaderCreationError();
