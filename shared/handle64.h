// A handle, window handle or pointer kept in a shared table: 8 bytes in both
// builds. The writer clears all 8 bytes and stores the native value, so a
// 32-bit writer leaves the upper half zero. A kernel handle or pointer so
// stored means something only in the process that stored it.
#pragma once

#include <cstdint>
#include <type_traits>

struct Handle64 {
  uint64_t Value;

  template <typename T>
  void Store(T native) {
    Value = 0;
    Value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(native));
  }
  void Clear() { Value = 0; }
  template <typename T>
  T As() const {
    return reinterpret_cast<T>(static_cast<uintptr_t>(Value));
  }
  bool IsNull() const { return Value == 0; }
};

static_assert(sizeof(Handle64) == 8, "Handle64 is 8 bytes in both builds");
static_assert(alignof(Handle64) == 8, "Handle64 is 8-byte aligned in both builds");
static_assert(std::is_standard_layout_v<Handle64> && std::is_trivial_v<Handle64>);
