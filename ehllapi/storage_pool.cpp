/*
 * Keeps a process's function-17 pool as a doubly linked list of blocks whose memory comes from the
 * pool's arena. StorageCreatePool begins it with one free block, and StorageAllocate lends from it
 * first fit. A fitting block is split into new blocks at the tail, and when nothing fits every
 * free block is merged into one and the search runs again. Freeing only sets the flag back, so
 * free blocks stay apart until a query or a failed search merges them. Example: a fresh pool of
 * 65535 bytes, asked for 100, gets in use block 2 (100 bytes) and free block 3 (65435), and block
 * 1 is gone.
 */
#include "ehllapi/storage_pool.h"

#include <cstring>
#include <new>

#include "shared/object_names.h"
#include "shared/os_layer.h"
#include "shared/trace.h"

namespace {

// Guarded by the storage lock, like the pool.
uint32_t g_poolCounter = 0;

// Cleared with the close, so that a later destroy never closes it twice.
void CloseStorageMutex(StoragePool& pool) {
  if (pool.mutex == nullptr) return;
  CloseHLLHandle(pool.mutex);
  pool.mutex = nullptr;
}

}  // namespace

void StorageInitPool(StoragePool& pool) {
  pool.first = nullptr;
  pool.last = nullptr;
  pool.lastId = 0;
  pool.blockCount = 0;
  // Counted before anything can fail, and the counter is never reset, so each pool of the process
  // names a different mutex.
  pool.number = ++g_poolCounter;
  pool.mutex = nullptr;
  // Starts the pool with no arena memory, ready for StorageCreatePool.
  pool.arena.Destroy();
}

bool StorageCreatePool(StoragePool& pool, uint16_t size) {
  char name[kStoragePoolMutexNameSize];
  FormatStoragePoolMutexName(name, pool.number);
  bool existed = false;
  pool.mutex = CreateHLLMutex(name, &existed);
  if (pool.mutex == nullptr) {
    WriteTraceLine("StorageManager - cannot create mutex %s, gle=%lu", name, GetLastError());
    return false;
  }
  WriteTraceLine("StorageManager - mutex %s %s", name, existed ? "opened" : "created");
  // On failure the pool's number stays used; the next pool takes the following one.
  if (!pool.arena.Create(kStorageArenaBytes) || StorageAddBlock(pool, size) == nullptr) {
    pool.arena.Destroy();
    CloseStorageMutex(pool);
    return false;
  }
  return true;
}

void StorageDestroyPool(StoragePool& pool) {
  while (pool.first != nullptr) StorageRemoveBlock(pool, pool.first);
  // Runs after every block has given its memory back to the arena.
  pool.arena.Destroy();
  CloseStorageMutex(pool);
}

StorageBlock* StorageAddBlock(StoragePool& pool, uint16_t size) {
  auto* block = new (std::nothrow) StorageBlock{};
  if (block == nullptr) return nullptr;
  block->address = pool.arena.Take(size);
  if (block->address == nullptr) {
    delete block;
    return nullptr;
  }
  block->previous = pool.last;
  block->next = nullptr;
  if (pool.last != nullptr) {
    pool.last->next = block;
  } else {
    pool.first = block;
  }
  pool.last = block;
  // Ids wrap from 65535 to 0, so one id can belong to two blocks after enough splits.
  pool.lastId = static_cast<uint16_t>(pool.lastId + 1);
  block->id = pool.lastId;
  block->size = size;
  // Every new block is cleared, so data in free blocks does not survive a split or merge.
  std::memset(block->address, 0, size);
  block->free = 1;
  ++pool.blockCount;
  return block;
}

StorageBlock* StorageRemoveBlock(StoragePool& pool, StorageBlock* block) {
  // Read before the record is deleted.
  StorageBlock* next = block->next;
  pool.arena.Give(block->address, block->size);
  if (block->previous != nullptr) {
    block->previous->next = next;
  } else {
    pool.first = next;
  }
  if (next != nullptr) {
    next->previous = block->previous;
  } else {
    pool.last = block->previous;
  }
  delete block;
  --pool.blockCount;
  return next;
}

StorageBlock* StorageFindFree(StoragePool& pool, uint16_t size) {
  for (StorageBlock* block = pool.first; block != nullptr; block = block->next) {
    if (!block->free || block->size < size) continue;
    // A failed split ends the search; later free blocks are not tried.
    StorageBlock* taken = StorageSplitBlock(pool, block, size);
    if (taken != nullptr) taken->free = 0;
    return taken;
  }
  return nullptr;
}

StorageBlock* StorageSplitBlock(StoragePool& pool, StorageBlock* block, uint16_t size) {
  if (block == nullptr || block->size < size || !block->free) return nullptr;
  if (block->size == size) return block;
  StorageBlock* wanted = StorageAddBlock(pool, size);
  if (wanted == nullptr) return nullptr;
  // Both new blocks take memory while the old one still holds its own, so the arena needs room for
  // twice the block's size.
  if (StorageAddBlock(pool, static_cast<uint16_t>(block->size - size)) == nullptr) {
    StorageRemoveBlock(pool, wanted);
    return nullptr;
  }
  // Removed last, so any failure above leaves the original block as it was.
  StorageRemoveBlock(pool, block);
  return wanted;
}

StorageBlock* StorageMergeBlocks(StoragePool& pool, StorageBlock* const* blocks, uint32_t count) {
  if (count == 0) return nullptr;
  if (count == 1) return blocks[0];
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (blocks[i] == nullptr || !blocks[i]->free) return nullptr;
    total += blocks[i]->size;
  }
  // The sizes of a pool add up to its size, so free blocks never exceed it.
  if (total > kStoragePoolSize) return nullptr;
  StorageBlock* merged = StorageAddBlock(pool, static_cast<uint16_t>(total));
  if (merged == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i) StorageRemoveBlock(pool, blocks[i]);
  return merged;
}

bool StorageCoalesce(StoragePool& pool, uint16_t* size) {
  *size = 0;
  uint32_t count = 0;
  // free is 0 or 1, so the sum counts free blocks.
  for (StorageBlock* block = pool.first; block != nullptr; block = block->next) count += block->free;
  if (count == 0) return true;
  auto* blocks = new (std::nothrow) StorageBlock*[count];
  if (blocks == nullptr) return false;
  uint32_t gathered = 0;
  for (StorageBlock* block = pool.first; block != nullptr; block = block->next)
    if (block->free) blocks[gathered++] = block;
  // With one free block, merging returns it as it is and its size is reported.
  StorageBlock* merged = StorageMergeBlocks(pool, blocks, count);
  delete[] blocks;
  if (merged == nullptr) return false;
  *size = merged->size;
  return true;
}

StorageBlock* StorageAllocate(StoragePool& pool, uint16_t size) {
  if (size == 0) return nullptr;
  StorageBlock* block = StorageFindFree(pool, size);
  if (block != nullptr) return block;
  uint16_t merged = 0;
  // The result is ignored; the second search runs either way.
  StorageCoalesce(pool, &merged);
  return StorageFindFree(pool, size);
}

bool StorageFreeById(StoragePool& pool, uint16_t id) {
  for (StorageBlock* block = pool.first; block != nullptr; block = block->next) {
    if (block->id != id) continue;
    // Neither the block's state nor double frees are checked.
    block->free = 1;
    return true;
  }
  return false;
}

void StorageFreeAll(StoragePool& pool) {
  // Blocks stay separate with their sizes; a later coalesce joins them.
  for (StorageBlock* block = pool.first; block != nullptr; block = block->next) block->free = 1;
}

bool StorageQueryFree(StoragePool& pool, uint16_t* size) { return StorageCoalesce(pool, size); }
