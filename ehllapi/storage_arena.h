// The memory of one storage pool: one range below 4 GiB, so that a block's
// address fits the caller's 4-byte field in both builds. Each block takes the
// lowest free span that holds it, so the same calls always give the same
// addresses relative to the base. The range is many times larger than the
// at most twice 65,535 bytes a pool holds at once (a split or a merge makes
// its new blocks before it removes the old ones), so the spans left between
// blocks in use do not starve it.
#pragma once

#include <cstdint>
#include <map>

constexpr uint32_t kStorageArenaBytes = 4u << 20;
// Every span starts on this boundary, as heap memory would.
constexpr uint32_t kStorageSpanAlignment = 16;

class StorageArena {
 public:
  StorageArena() = default;
  ~StorageArena() { Destroy(); }
  StorageArena(const StorageArena&) = delete;
  StorageArena& operator=(const StorageArena&) = delete;

  // False when no range below 4 GiB could be had.
  bool Create(uint32_t capacity);
  void Destroy();
  bool Created() const { return base_ != nullptr; }
  uintptr_t Base() const { return reinterpret_cast<uintptr_t>(base_); }

  // The lowest free span of at least `size` bytes; null when none is left.
  // Its bytes are as the last owner left them.
  uint8_t* Take(uint32_t size);
  // Gives back a span of Take, joining it to its free neighbours.
  void Give(uint8_t* memory, uint32_t size);

 private:
  uint8_t* base_ = nullptr;
  // Free spans by offset, never two adjacent ones. Kept apart from the spans
  // themselves, so a caller writing to a block it freed cannot break it.
  std::map<uint32_t, uint32_t> free_;
};

// Test seam: after the next `after` spans are taken, the `count` spans asked
// for next are refused, as if the memory had run out.
void FailStorageMemory(int after, int count);
