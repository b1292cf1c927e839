/*
 * Hands out spans of one low-memory range and takes them back. free_ maps each free span's offset
 * to its size. Take splits the lowest span that fits, and Give joins a returned span to its free
 * neighbours. Both do nothing before Create.
 */
#include "ehllapi/storage_arena.h"

#include <atomic>
#include <iterator>
#include <new>

#include "shared/os_layer.h"
#include "shared/trace.h"

namespace {

std::atomic<int> g_memoryBeforeFailing{0};
std::atomic<int> g_failingMemory{0};

// Counts down the spans to let through, then the spans to refuse. After FailStorageMemory(2, 1),
// the first two calls pass, the third fails, and later calls pass. The pass count is not used up
// while no failure is staged.
bool StagedMemoryFailure() {
  if (g_failingMemory.load() <= 0) return false;
  if (g_memoryBeforeFailing.load() > 0 && g_memoryBeforeFailing.fetch_sub(1) > 0) return false;
  return g_failingMemory.fetch_sub(1) > 0;
}

// Rounds up to 16 bytes: a size of 1 takes 16 and a size of 17 takes 32.
uint32_t SpanBytes(uint32_t size) { return (size + kStorageSpanAlignment - 1) & ~(kStorageSpanAlignment - 1); }

}  // namespace

void FailStorageMemory(int after, int count) {
  g_memoryBeforeFailing.store(after);
  g_failingMemory.store(count);
}

bool StorageArena::Create(uint32_t capacity) {
  Destroy();
  base_ = static_cast<uint8_t*>(AllocateHLLLowMemory(capacity));
  if (base_ == nullptr) return false;
  try {
    free_.emplace(0u, capacity);
  } catch (const std::bad_alloc&) {
    Destroy();
    return false;
  }
  return true;
}

void StorageArena::Destroy() {
  free_.clear();
  FreeHLLLowMemory(base_);
  base_ = nullptr;
}

uint8_t* StorageArena::Take(uint32_t size) {
  if (base_ == nullptr || StagedMemoryFailure()) return nullptr;
  const uint32_t bytes = SpanBytes(size);
  for (auto span = free_.begin(); span != free_.end(); ++span) {
    if (span->second < bytes) continue;
    const uint32_t offset = span->first;
    if (span->second == bytes) {
      free_.erase(span);
    } else {
      // The rest moves up in place: re-keying a node allocates nothing.
      auto rest = free_.extract(span);
      // Take(100) from {0, 4096} uses 112 bytes at offset 0 and leaves {112, 3984}.
      rest.key() = offset + bytes;
      rest.mapped() -= bytes;
      free_.insert(std::move(rest));
    }
    return base_ + offset;
  }
  return nullptr;
}

// size must be the one passed to Take, so the rounded length matches the span taken.
void StorageArena::Give(uint8_t* memory, uint32_t size) {
  if (base_ == nullptr || memory == nullptr) return;
  const uint32_t offset = static_cast<uint32_t>(memory - base_);
  const uint32_t bytes = SpanBytes(size);
  auto after = free_.lower_bound(offset);
  const bool joinsAfter = after != free_.end() && after->first == offset + bytes;
  if (after != free_.begin()) {
    auto before = std::prev(after);
    // With free spans {0,32} and {64,32}, giving back 20 bytes at offset 32 rounds to 32. It
    // extends the first span and absorbs the second, leaving {0,96}.
    if (before->first + before->second == offset) {
      before->second += bytes;
      if (joinsAfter) {
        before->second += after->second;
        free_.erase(after);
      }
      return;
    }
  }
  if (joinsAfter) {
    auto joined = free_.extract(after);
    joined.key() = offset;
    joined.mapped() += bytes;
    free_.insert(std::move(joined));
    return;
  }
  try {
    free_.emplace(offset, bytes);
  } catch (const std::bad_alloc&) {
    // Only this span is lost to the pool; the blocks stay sound.
    WriteTraceLine("StorageArena - no memory to keep a free span of %u bytes", bytes);
  }
}
