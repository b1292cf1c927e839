// Calls an entry with pointer-size argument slots. In the 32-bit build the
// call goes through a small assembly frame that measures how many bytes of
// arguments the entry removed from the stack: a stdcall entry must remove
// exactly 4 per argument, or its caller's stack is off from then on.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace client {

// The most argument slots an entry takes.
constexpr size_t kMaxEntrySlots = 8;

struct EntryCall {
  uintptr_t result = 0;  // what the entry left in its result register
  // 32-bit build: the bytes the entry removed; -1 in the 64-bit build, whose
  // one calling convention has the caller clean up.
  long long popped = -1;
};

// count <= kMaxEntrySlots.
EntryCall CallEntry(FARPROC entry, const uintptr_t* args, size_t count);

}  // namespace client
