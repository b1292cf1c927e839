#include "ehllapi/storage_manager.h"

#include <new>

#include "ehllapi/storage_pool.h"
#include "shared/os_layer.h"
#include "shared/trace.h"

namespace {

constexpr WORD kStorageOk = 0;
constexpr WORD kStorageNone = 1;
constexpr WORD kStorageUnknownId = 2;
constexpr WORD kStorageFailed = 9;

// Serialises every thread of the process on the pool and its pointer. The
// pool is this process's own, so no other process has a say: its named mutex
// is shared with them by name only and never waited on.
HLLCriticalSection g_storageLock;
StoragePool* g_pool = nullptr;

class StorageLock {
 public:
  StorageLock() { g_storageLock.Enter(); }
  ~StorageLock() { g_storageLock.Leave(); }
  StorageLock(const StorageLock&) = delete;
  StorageLock& operator=(const StorageLock&) = delete;
};

// Makes the pool on the first call; false (nothing kept, the next call tries
// again) when it cannot be made.
bool EnsurePool() {
  if (g_pool != nullptr) return true;
  auto* pool = new (std::nothrow) StoragePool();
  if (pool == nullptr) return false;
  StorageInitPool(*pool);
  if (!StorageCreatePool(*pool, kStoragePoolSize)) {
    WriteTraceLine("StorageManager - pool %u cannot be made", pool->number);
    delete pool;
    return false;
  }
  WriteTraceLine("StorageManager - pool %u made at " HLL_HANDLE_FMT, pool->number,
                 HLL_HANDLE_ARG(pool->arena.Base()));
  g_pool = pool;
  return true;
}

struct StorageAnswer {
  WORD rc;
  bool writesLength;
  WORD length;
  bool writesData;
  DWORD data;
};

// Runs one sub-function on the pool (the lock is held). The caller's words
// are neither read nor written here.
void Serve(StoragePool& pool, WORD request, WORD length, StorageAnswer* answer) {
  switch (request) {
    case kStorageGet: {
      const StorageBlock* block = StorageAllocate(pool, length);
      *answer = {kStorageNone, true, 0, true, 0};
      if (block == nullptr) {
        WriteTraceLine("StorageManager get %u bytes - none", length);
        return;
      }
      // The arena lies below 4 GiB, so the address fits the caller's field.
      *answer = {kStorageOk, true, block->id, true,
                 static_cast<DWORD>(reinterpret_cast<uintptr_t>(block->address))};
      WriteTraceLine("StorageManager get %u bytes - id %u at %08lX", length, block->id, answer->data);
      return;
    }
    case kStorageFree: {
      const bool found = StorageFreeById(pool, length);
      WriteTraceLine("StorageManager free id %u - %s", length, found ? "freed" : "no such block");
      *answer = {found ? kStorageOk : kStorageUnknownId, false, 0, false, 0};
      return;
    }
    case kStorageQuery: {
      uint16_t size = 0;
      const bool merged = StorageQueryFree(pool, &size);
      WriteTraceLine("StorageManager query - %u bytes free%s", size, merged ? "" : ", no memory to merge");
      *answer = {merged ? kStorageOk : kStorageNone, true, merged ? size : WORD{0}, false, 0};
      return;
    }
    case kStorageFreeAll:
      StorageFreeAll(pool);
      WriteTraceLine("StorageManager free all");
      *answer = {kStorageOk, false, 0, false, 0};
      return;
    default:
      // The rc word keeps the caller's value.
      WriteTraceLine("StorageManager sub-function %u - nothing to do", request);
      *answer = {request, false, 0, false, 0};
      return;
  }
}

// Reads and writes back a caller's word, so that a bad pointer faults before
// the pool changes, and never while the lock is held.
template <typename Word>
void ProbeWord(Word* word) {
  volatile Word* probe = word;
  *probe = *probe;
}

}  // namespace

void StorageManager(WORD* function, DWORD* data, WORD* length, WORD* rc) {
  if (rc == nullptr) {
    WriteTraceLine("StorageManager - no return-code word, nothing done");
    return;
  }
  const WORD request = *rc;
  const bool usesLength = request == kStorageGet || request == kStorageFree || request == kStorageQuery;
  if ((usesLength && length == nullptr) || (request == kStorageGet && data == nullptr)) {
    WriteTraceLine("StorageManager sub-function %u - null %s word", request, length == nullptr ? "length" : "data");
    *rc = kStorageFailed;
    return;
  }
  ProbeWord(rc);
  WORD wanted = 0;
  if (usesLength) {
    wanted = *length;
    ProbeWord(length);
  }
  if (request == kStorageGet) ProbeWord(data);

  StorageAnswer answer{};
  {
    StorageLock lock;
    if (EnsurePool()) {
      Serve(*g_pool, request, wanted, &answer);
    } else {
      answer = {kStorageFailed, false, 0, false, 0};
    }
  }
  if (answer.writesData) *data = answer.data;
  if (answer.writesLength) *length = answer.length;
  *rc = answer.rc;
}

void StorageShutdown() {
  StorageLock lock;
  if (g_pool == nullptr) return;
  WriteTraceLine("StorageShutdown - pool %u destroyed, %u blocks", g_pool->number, g_pool->blockCount);
  StorageDestroyPool(*g_pool);
  delete g_pool;
  g_pool = nullptr;
}

uint32_t StorageListBlocks(StorageBlockInfo* out, uint32_t capacity) {
  StorageLock lock;
  if (g_pool == nullptr) return 0;
  const uintptr_t base = g_pool->arena.Base();
  uint32_t index = 0;
  for (const StorageBlock* block = g_pool->first; block != nullptr; block = block->next, ++index) {
    if (index >= capacity) continue;
    out[index] = {block->id, block->size, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block->address) - base),
                  block->free != 0};
  }
  return index;
}

uintptr_t StoragePoolBase() {
  StorageLock lock;
  return g_pool != nullptr ? g_pool->arena.Base() : 0;
}

uint32_t StoragePoolNumber() {
  StorageLock lock;
  return g_pool != nullptr ? g_pool->number : 0;
}
