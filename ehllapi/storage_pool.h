// The storage pool of function 17 and its operations. One pool per process
// at most: a list of blocks in the order they were made, each with memory of
// its own from the pool's arena, a 16-bit id and a free flag. The sizes of
// all blocks add up to the pool's size. A block in use never moves; splitting
// and merging make new blocks (new memory, new ids) and remove the old ones.
// The pool is process-local; every operation runs under the storage lock
// (storage_manager.cpp) and none takes a lock itself. Its named mutex is the
// one thing other processes share: each process counts its own pools, so
// every process's first pool opens the same "TOVAK1". Nobody waits on it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ehllapi/storage_arena.h"

constexpr uint16_t kStoragePoolSize = 65535;

struct StorageBlock {
  StorageBlock* previous;  // null for the first
  uint16_t id;             // the pool's last id + 1 when made; 0 follows 65535
  uint16_t size;
  uint8_t* address;        // zero-filled when the block is made
  uint8_t free;            // 1 free, 0 in use
  StorageBlock* next;      // null for the last
};

struct StoragePool {
  StorageBlock* first = nullptr;
  StorageBlock* last = nullptr;  // the tail, where new blocks are appended
  uint16_t lastId = 0;           // the id of the newest block
  uint32_t blockCount = 0;
  uint32_t number = 0;           // pools begun in this process, this one and failed ones included
  HANDLE mutex = nullptr;        // "TOVAK<number>", this process's handle; kept, never waited on
  StorageArena arena;            // the blocks' memory
};

// Counts the pool (its number) and clears its fields.
void StorageInitPool(StoragePool& pool);
// The named mutex, the arena and one free block of `size` bytes; false
// (nothing kept, the mutex's handle closed) when any of them fails.
bool StorageCreatePool(StoragePool& pool, uint16_t size);
// Removes every block, gives the arena back and closes the mutex's handle.
void StorageDestroyPool(StoragePool& pool);

// A new free block of `size` zero-filled bytes at the tail; null without memory.
StorageBlock* StorageAddBlock(StoragePool& pool, uint16_t size);
// Frees the block's memory and record; returns the block that followed it.
StorageBlock* StorageRemoveBlock(StoragePool& pool, StorageBlock* block);
// The first free block in list order with at least `size` bytes, split to
// exactly `size`, marked in use; null when none (or the split failed).
StorageBlock* StorageFindFree(StoragePool& pool, uint16_t size);
// Replaces a free block by one of `size` bytes and one of the rest, in that
// order; returns the first. The block itself when it has exactly `size`
// bytes; null when it is null, smaller, in use, or memory ran out.
StorageBlock* StorageSplitBlock(StoragePool& pool, StorageBlock* block, uint16_t size);
// Replaces free blocks by one of their summed size; one block is returned as
// it is. Null when one is missing or in use, or memory ran out.
StorageBlock* StorageMergeBlocks(StoragePool& pool, StorageBlock* const* blocks, uint32_t count);
// Merges every free block into one and gives its size (0 when none is free).
// False only when memory for the merge ran out.
bool StorageCoalesce(StoragePool& pool, uint16_t* size);
// First fit; when nothing fits, merges the free blocks and tries once more.
// Null for 0 bytes or when nothing fits even then.
StorageBlock* StorageAllocate(StoragePool& pool, uint16_t size);
// Marks the first block in list order with this id free, whatever its state.
bool StorageFreeById(StoragePool& pool, uint16_t id);
void StorageFreeAll(StoragePool& pool);
// The same as StorageCoalesce.
bool StorageQueryFree(StoragePool& pool, uint16_t* size);
