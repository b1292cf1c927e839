// Function 17, the storage manager of WinHLLAPI callers: blocks of memory
// lent from a pool of 65,535 bytes per process, made at the first call and
// destroyed when the process unloads the library. Each pool creates (or
// opens) the named mutex "TOVAK<n>", n counting the pools of the process, and
// keeps its handle until the pool is destroyed; free all keeps it. The entry
// hands the caller's raw 16-bit words over; every answer lies in them.
//
//   rc word in: 1 get, 2 free, 3 query free, 4 free all; out: the return code
//   length:     1: bytes wanted, out the block's id; 2: the id to free;
//               3 out: the free size
//   data:       1 out: the block's address (4 bytes, below 4 GiB in both builds)
#pragma once

#include <windows.h>

#include <cstdint>

enum StorageRequest : WORD {
  kStorageGet = 1,
  kStorageFree = 2,
  kStorageQuery = 3,
  kStorageFreeAll = 4,
};

// Safe from any thread of the process: calls are serialised by a
// process-local lock. The function word is not read.
void StorageManager(WORD* function, DWORD* data, WORD* length, WORD* rc);

// Destroys the process's pool, if any, with all memory lent from it; the
// next call makes a new one. Called at process detach.
void StorageShutdown();

// ---- the pool as it stands, for tests and diagnosis ----------------------

struct StorageBlockInfo {
  uint16_t id;
  uint16_t size;
  uint32_t offset;  // of its memory from the pool's base
  bool free;
};

// Writes at most `capacity` blocks in list order; returns how many the pool
// has (0 without a pool).
uint32_t StorageListBlocks(StorageBlockInfo* out, uint32_t capacity);
// The address of the pool's memory; 0 without a pool.
uintptr_t StoragePoolBase();
// The pool's number, which names its mutex; 0 without a pool.
uint32_t StoragePoolNumber();
