// Function 17's storage pool through StorageManager, as a WinHLLAPI caller
// drives it: which block each get takes (first fit in list order, split to
// the exact size), which ids the new blocks get, where their memory lies
// from the pool's base, how queries and gets that find nothing merge, and
// what the words hold afterwards; and the named mutex each pool keeps.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ehllapi/storage_arena.h"
#include "ehllapi/storage_manager.h"
#include "shared/object_names.h"
#include "shared/os_layer.h"
#include "tests/support/named_mutex_probe.h"

namespace {

constexpr DWORD kPoison = 0xCCCCCCCC;
constexpr WORD kGuard = 0xBEEF;

// The caller's words with guard bytes after each; data is an 8-byte field,
// of which only the low 4 bytes are the function's.
struct Words {
  DWORD data = kPoison;
  DWORD dataHigh = kPoison;
  WORD length = 0;
  WORD lengthGuard = kGuard;
  WORD rc = 0;
  WORD rcGuard = kGuard;
};

// "2u100@65536 3f65435@65648": id, in use or free, size, offset from the base.
std::string Blocks() {
  std::vector<StorageBlockInfo> blocks(16);
  const uint32_t count = StorageListBlocks(blocks.data(), static_cast<uint32_t>(blocks.size()));
  std::string text;
  for (uint32_t i = 0; i < count && i < blocks.size(); ++i) {
    const StorageBlockInfo& b = blocks[i];
    text += (i ? " " : "") + std::to_string(b.id) + (b.free ? "f" : "u") + std::to_string(b.size) + "@" +
            std::to_string(b.offset);
  }
  if (count > blocks.size()) text += " ...";
  return text;
}

uint8_t* Memory(DWORD address) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address)); }

bool AllZero(const uint8_t* memory, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (memory[i] != 0) return false;
  return true;
}

constexpr int kShutdown = -1;     // a step that shuts the storage manager down
constexpr long kDataKept = -1;    // the data word is not written
constexpr long kDataZero = -2;    // the data word is 0

struct Step {
  const char* name;
  int request;  // the rc word going in, or kShutdown
  WORD length;
  WORD wantRc;
  WORD wantLength;
  long wantData;  // the block's offset from the pool's base, kDataKept or kDataZero
  const char* wantBlocks;
  // Staged failures for this step: pool memory, then (after `memoryAfter`
  // blocks) `memoryFails` blocks' memory.
  int poolFails = 0;
  int memoryAfter = 0;
  int memoryFails = 0;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

void RunStep(const Step& s) {
  SCOPED_TRACE(s.name);
  if (s.request == kShutdown) {
    StorageShutdown();
    EXPECT_EQ(StoragePoolBase(), 0u);
    EXPECT_EQ(Blocks(), s.wantBlocks);
    return;
  }
  WORD function = 17;
  Words w;
  w.length = s.length;
  w.rc = static_cast<WORD>(s.request);
  FailNextHLLLowMemory(s.poolFails);
  FailStorageMemory(s.memoryAfter, s.memoryFails);
  StorageManager(&function, &w.data, &w.length, &w.rc);
  FailNextHLLLowMemory(0);
  FailStorageMemory(0, 0);

  EXPECT_EQ(w.rc, s.wantRc) << "request " << s.request << " length " << s.length;
  EXPECT_EQ(w.length, s.wantLength);
  const uintptr_t base = StoragePoolBase();
  if (s.wantData == kDataKept) {
    EXPECT_EQ(w.data, kPoison) << "the data word was written";
  } else if (s.wantData == kDataZero) {
    EXPECT_EQ(w.data, 0u);
  } else {
    const uint64_t address = base + static_cast<uint64_t>(s.wantData);
    EXPECT_LT(address + s.length, 0x100000000ull) << "the block does not lie below 4 GiB";
    EXPECT_EQ(w.data, static_cast<DWORD>(address)) << "offset " << (w.data - static_cast<DWORD>(base));
    if (w.data == static_cast<DWORD>(address)) {
      // Reached through the 4-byte address alone, zero-filled when made.
      uint8_t* memory = Memory(w.data);
      EXPECT_TRUE(AllZero(memory, s.length)) << "a new block holds old bytes";
      std::memset(memory, 0xA5, s.length);
    }
  }
  EXPECT_EQ(w.dataHigh, kPoison) << "more than 4 bytes of data written";
  EXPECT_EQ(w.lengthGuard, kGuard);
  EXPECT_EQ(w.rcGuard, kGuard);
  EXPECT_EQ(function, 17);
  EXPECT_EQ(Blocks(), s.wantBlocks);
}

void RunSequences(const std::vector<Sequence>& sequences) {
  for (const Sequence& q : sequences) {
    SCOPED_TRACE(q.name);
    StorageShutdown();
    for (const Step& s : q.steps) {
      RunStep(s);
      if (::testing::Test::HasFailure()) break;
    }
    if (::testing::Test::HasFailure()) break;
  }
  StorageShutdown();
}

constexpr WORD kGet = kStorageGet;
constexpr WORD kFree = kStorageFree;
constexpr WORD kQuery = kStorageQuery;
constexpr WORD kFreeAll = kStorageFreeAll;

// Memory spans start on 16-byte boundaries: 65,535 bytes take 65,536, 100
// take 112, 200 take 208, 50 take 64. Each new block takes the lowest span
// free at that moment; a split or merge makes its blocks before it removes
// the old ones.
const Step kGet100 = {"get 100", kGet, 100, 0, 2, 65536, "2u100@65536 3f65435@65648"};
const Step kGet200 = {"get 200", kGet, 200, 0, 4, 0, "2u100@65536 4u200@0 5f65235@208"};

TEST(StorageManager, GetsQueriesAndFreesGiveTheIdsSizesAndAddressesOfTheirRules) {
  RunSequences({
      {"a first get splits the pool, a query after a free merges it",
       {
           kGet100,
           {"query: the one free block as it is", kQuery, 0, 0, 65435, kDataKept, "2u100@65536 3f65435@65648"},
           {"free 2", kFree, 2, 0, 2, kDataKept, "2f100@65536 3f65435@65648"},
           {"query merges into a new block", kQuery, 0, 0, 65535, kDataKept, "4f65535@0"},
           {"get 65535: the exact fit is not split", kGet, 65535, 0, 4, 0, "4u65535@0"},
           {"get 1 with nothing free", kGet, 1, 1, 0, kDataZero, "4u65535@0"},
           {"query with nothing free", kQuery, 7, 0, 0, kDataKept, "4u65535@0"},
           {"free all", kFreeAll, 7, 0, 7, kDataKept, "4f65535@0"},
           {"query: one free block is not remade", kQuery, 0, 0, 65535, kDataKept, "4f65535@0"},
       }},
      {"first fit takes the first free block in list order",
       {
           kGet100,
           kGet200,
           {"free 2", kFree, 2, 0, 2, kDataKept, "2f100@65536 4u200@0 5f65235@208"},
           {"get 50 splits block 2, the first free one", kGet, 50, 0, 6, 65456,
            "4u200@0 5f65235@208 6u50@65456 7f50@65648"},
           {"get 50 splits block 5 although block 7 fits exactly", kGet, 50, 0, 8, 65520,
            "4u200@0 6u50@65456 7f50@65648 8u50@65520 9f65185@65712"},
           {"get 50 takes block 7 whole", kGet, 50, 0, 7, 65648,
            "4u200@0 6u50@65456 7u50@65648 8u50@65520 9f65185@65712"},
       }},
      {"a get larger than any free block merges, then answers 1",
       {
           kGet100,
           {"get 65535", kGet, 65535, 1, 0, kDataZero, "2u100@65536 3f65435@65648"},
           {"get 65436", kGet, 65436, 1, 0, kDataZero, "2u100@65536 3f65435@65648"},
           {"get 65435: all that is free", kGet, 65435, 0, 3, 65648, "2u100@65536 3u65435@65648"},
       }},
      {"a get that fits only the merged free blocks takes its part of the merge",
       {
           kGet100,
           kGet200,
           {"free 2", kFree, 2, 0, 2, kDataKept, "2f100@65536 4u200@0 5f65235@208"},
           {"free 4", kFree, 4, 0, 4, kDataKept, "2f100@65536 4f200@0 5f65235@208"},
           {"get 65335: merged into 6, split into 7 and 8", kGet, 65335, 0, 7, 0, "7u65335@0 8f200@65344"},
       }},
      {"free by id and free all",
       {
           kGet100,
           kGet200,
           {"free 99: no such block", kFree, 99, 2, 99, kDataKept, "2u100@65536 4u200@0 5f65235@208"},
           {"free 65535: no such block", kFree, 65535, 2, 65535, kDataKept, "2u100@65536 4u200@0 5f65235@208"},
           {"free all frees the blocks in use", kFreeAll, 0, 0, 0, kDataKept, "2f100@65536 4f200@0 5f65235@208"},
           {"free 4, already free", kFree, 4, 0, 4, kDataKept, "2f100@65536 4f200@0 5f65235@208"},
           {"query merges all three", kQuery, 0, 0, 65535, kDataKept, "6f65535@65648"},
       }},
      {"other sub-functions and sizes at the edges",
       {
           {"sub-function 7 makes the pool, the rc word stays 7", 7, 9, 7, 9, kDataKept, "1f65535@0"},
           {"sub-function 0", 0, 9, 0, 9, kDataKept, "1f65535@0"},
           {"sub-function 5", 5, 9, 5, 9, kDataKept, "1f65535@0"},
           {"sub-function 65535", 65535, 9, 65535, 9, kDataKept, "1f65535@0"},
           {"get 0 bytes", kGet, 0, 1, 0, kDataZero, "1f65535@0"},
           {"get 65535 takes the whole pool", kGet, 65535, 0, 1, 0, "1u65535@0"},
           {"get 1 from a full pool", kGet, 1, 1, 0, kDataZero, "1u65535@0"},
       }},
      {"after shutdown the next call makes a new pool",
       {
           kGet100,
           {"shutdown", kShutdown, 0, 0, 0, 0, ""},
           {"shutdown without a pool", kShutdown, 0, 0, 0, 0, ""},
           kGet100,
       }},
  });
}

TEST(StorageManager, WithoutMemoryItAnswersTheFailureAndKeepsThePoolSound) {
  const Step kMake = {"query makes the pool", kQuery, 0, 0, 65535, kDataKept, "1f65535@0"};
  RunSequences({
      {"no memory for the pool: 9, the next call makes it",
       {
           {"get 100", kGet, 100, 9, 100, kDataKept, "", 1},
           kGet100,
       }},
      {"no memory for the pool's first block: 9",
       {
           {"query", kQuery, 0x5555, 9, 0x5555, kDataKept, "", 0, 0, 1},
           kMake,
       }},
      {"a split without memory is tried again after the merge",
       {
           kMake,
           {"get 100, the first try fails", kGet, 100, 0, 2, 65536, "2u100@65536 3f65435@65648", 0, 0, 1},
       }},
      {"both tries without memory: 1, no id spent",
       {
           kMake,
           {"get 100", kGet, 100, 1, 0, kDataZero, "1f65535@0", 0, 0, 2},
           kGet100,
       }},
      {"a remainder without memory removes the part made for it; that id is spent",
       {
           kMake,
           {"get 100", kGet, 100, 1, 0, kDataZero, "1f65535@0", 0, 1, 10},
           {"get 100", kGet, 100, 0, 3, 65536, "3u100@65536 4f65435@65648"},
       }},
      {"a query without memory for the merge: 1, the blocks kept",
       {
           kGet100,
           {"free 2", kFree, 2, 0, 2, kDataKept, "2f100@65536 3f65435@65648"},
           {"query", kQuery, 0, 1, 0, kDataKept, "2f100@65536 3f65435@65648", 0, 0, 1},
           {"query", kQuery, 0, 0, 65535, kDataKept, "4f65535@0"},
       }},
      {"a get that has to merge, without memory for it: 1",
       {
           kGet100,
           {"free 2", kFree, 2, 0, 2, kDataKept, "2f100@65536 3f65435@65648"},
           {"get 65535", kGet, 65535, 1, 0, kDataZero, "2f100@65536 3f65435@65648", 0, 0, 1},
           {"get 65535", kGet, 65535, 0, 4, 0, "4u65535@0"},
       }},
  });
}

TEST(StorageManager, NullWordsAreAnsweredWithoutBeingTouched) {
  struct Case {
    const char* name;
    WORD request;
    bool noFunction, noData, noLength, noRc;
    WORD wantRc;
    const char* wantBlocks;
  };
  const Case kCases[] = {
      {"no rc word: nothing to read or answer", kGet, false, false, false, true, 0, ""},
      {"get without a data word", kGet, false, true, false, false, 9, ""},
      {"get without a length word", kGet, false, false, true, false, 9, ""},
      {"free without a length word", kFree, false, false, true, false, 9, ""},
      {"query without a length word", kQuery, false, false, true, false, 9, ""},
      {"free all uses neither", kFreeAll, false, true, true, false, 0, "1f65535@0"},
      {"sub-function 7 uses neither", 7, false, true, true, false, 7, "1f65535@0"},
      {"the function word is not read", kGet, true, false, false, false, 0, "2u100@65536 3f65435@65648"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StorageShutdown();
    WORD function = 17;
    Words w;
    w.length = 100;
    w.rc = c.request;
    StorageManager(c.noFunction ? nullptr : &function, c.noData ? nullptr : &w.data,
                   c.noLength ? nullptr : &w.length, c.noRc ? nullptr : &w.rc);
    if (!c.noRc) {
      EXPECT_EQ(w.rc, c.wantRc);
    }
    if (c.wantRc != 0 || c.noRc) {
      EXPECT_EQ(w.length, 100) << "the length word was written";
      EXPECT_EQ(w.data, kPoison) << "the data word was written";
    }
    EXPECT_EQ(Blocks(), c.wantBlocks);
  }
  StorageShutdown();
}

// Every call below one lock: threads that get, fill, check and free blocks
// at once never get overlapping memory, and the pool still adds up afterwards.
TEST(StorageManager, ThreadsOfOneProcessShareThePoolSafely) {
  StorageShutdown();
  constexpr int kThreads = 6;
  constexpr int kRounds = 400;
  std::atomic<int> faults{0};
  auto work = [&](int t) {
    struct Held {
      WORD id;
      WORD size;
      uint8_t* memory;
    };
    std::vector<Held> held;
    const uint8_t mark = static_cast<uint8_t>(0x10 + t);
    uint32_t seed = 12345u + static_cast<uint32_t>(t);
    for (int round = 0; round < kRounds; ++round) {
      seed = seed * 1103515245u + 12345u;
      const WORD size = static_cast<WORD>(1 + (seed >> 16) % 1500);
      WORD function = 17, length = size, rc = kGet;
      DWORD data = 0;
      StorageManager(&function, &data, &length, &rc);
      if (rc == 0) {
        // A free block taken whole keeps its last owner's bytes: only the
        // marks written here are checked, when the block is freed.
        uint8_t* memory = Memory(data);
        std::memset(memory, mark, size);
        held.push_back({length, size, memory});
      }
      if (held.size() > 4 || (round % 7 == 0 && !held.empty())) {
        const Held h = held.front();
        held.erase(held.begin());
        for (WORD i = 0; i < h.size; ++i) {
          if (h.memory[i] != mark) {
            ++faults;
            break;
          }
        }
        WORD id = h.id, freeRc = kFree;
        StorageManager(&function, &data, &id, &freeRc);
        if (freeRc != 0) ++faults;
      }
      if (round % 11 == 0) {
        WORD free = 0, queryRc = kQuery;
        StorageManager(&function, &data, &free, &queryRc);
        if (queryRc != 0) ++faults;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(faults.load(), 0) << "blocks overlapped or could not be freed";

  std::vector<StorageBlockInfo> blocks(4096);
  const uint32_t count = StorageListBlocks(blocks.data(), static_cast<uint32_t>(blocks.size()));
  ASSERT_LE(count, blocks.size());
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += blocks[i].size;
  EXPECT_EQ(total, 65535u) << "the block sizes no longer add up to the pool";
  WORD function = 17, length = 0, rc = kFreeAll;
  DWORD data = 0;
  StorageManager(&function, &data, &length, &rc);
  rc = kQuery;
  StorageManager(&function, &data, &length, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(length, 65535);
  StorageShutdown();
}

std::string PoolMutexName(uint32_t number) {
  char name[kStoragePoolMutexNameSize];
  FormatStoragePoolMutexName(name, number);
  return name;
}

std::string NamedMutex(uint32_t number) { return NamedMutexState(PoolMutexName(number).c_str()); }

// One call with fresh words; the rc word after it.
WORD Call(WORD request, WORD length = 0) {
  WORD function = 17, rc = request;
  DWORD data = 0;
  StorageManager(&function, &data, &length, &rc);
  return rc;
}

TEST(StorageManager, ThePoolMutexNameIsTheFiveLettersAndTheCounter) {
  struct Case {
    uint32_t counter;
    const char* want;
  };
  const Case kCases[] = {{1, "TOVAK1"}, {2, "TOVAK2"}, {10, "TOVAK10"}, {4294967295u, "TOVAK4294967295"}};
  for (const Case& c : kCases) {
    char name[kStoragePoolMutexNameSize + 1];
    std::memset(name, 0x5A, sizeof(name));
    FormatStoragePoolMutexName(name, c.counter);
    EXPECT_STREQ(name, c.want) << "counter " << c.counter;
    EXPECT_EQ(name[kStoragePoolMutexNameSize], 0x5A) << "written past the name's field, counter " << c.counter;
  }
}

// Made with the pool, kept through every operation (free all included),
// closed with it; a new pool takes the next number and so the next name.
TEST(StorageManager, EachPoolKeepsItsNamedMutexUntilItIsDestroyed) {
  StorageShutdown();
  ASSERT_EQ(Call(kQuery), 0);
  const uint32_t number = StoragePoolNumber();
  ASSERT_NE(number, 0u);
  EXPECT_EQ(NamedMutex(number), "mutex") << PoolMutexName(number) << " after the first call";
  const struct {
    const char* name;
    WORD request;
    WORD length;
  } kSteps[] = {{"get", kGet, 100}, {"free", kFree, 2}, {"query", kQuery, 0}, {"free all", kFreeAll, 0},
                {"sub-function 7", 7, 0}};
  for (const auto& step : kSteps) {
    Call(step.request, step.length);
    EXPECT_EQ(NamedMutex(number), "mutex") << "after " << step.name;
  }
  StorageShutdown();
  EXPECT_EQ(NamedMutex(number), "none") << "the destroyed pool's handle was kept";
  ASSERT_EQ(Call(kQuery), 0);
  EXPECT_EQ(StoragePoolNumber(), number + 1);
  EXPECT_EQ(NamedMutex(number + 1), "mutex");
  StorageShutdown();
  EXPECT_EQ(NamedMutex(number + 1), "none");
}

// Every failed creation spends a number and closes what it made, so the
// next call tries again under the next name.
TEST(StorageManager, APoolThatCannotBeMadeKeepsNoMutexAndTheNextTriesTheNextName) {
  struct Case {
    const char* name;
    int poolFails;   // the pool's memory
    int blockFails;  // its first block's memory
    bool nameTaken;  // an event of this process holds the mutex's name
  };
  const Case kCases[] = {
      {"no memory for the pool", 1, 0, false},
      {"no memory for its first block", 0, 1, false},
      {"its name taken by an object of another kind", 0, 0, true},
  };
  StorageShutdown();
  ASSERT_EQ(Call(kQuery), 0);
  uint32_t number = StoragePoolNumber();
  StorageShutdown();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ++number;
    HANDLE squatter = c.nameTaken ? CreateEventA(nullptr, TRUE, FALSE, PoolMutexName(number).c_str()) : nullptr;
    FailNextHLLLowMemory(c.poolFails);
    FailStorageMemory(0, c.blockFails);
    EXPECT_EQ(Call(kGet, 100), 9);
    FailNextHLLLowMemory(0);
    FailStorageMemory(0, 0);
    EXPECT_EQ(StoragePoolNumber(), 0u) << "a pool was kept";
    if (squatter != nullptr) CloseHandle(squatter);
    EXPECT_EQ(NamedMutex(number), "none") << PoolMutexName(number) << " outlived the failed pool";
  }
  EXPECT_EQ(Call(kGet, 100), 0);
  EXPECT_EQ(StoragePoolNumber(), number + 1);
  EXPECT_EQ(NamedMutex(number + 1), "mutex");
  StorageShutdown();
}

// Ids are 16-bit: 0 follows 65535 and is handed out like any other, and once
// an old block and a new one share an id, a free reaches the older one.
TEST(StorageManager, IdsWrapAndAFreeByIdTakesTheFirstBlockInListOrder) {
  StorageShutdown();
  WORD function = 17, length = 1, rc = kGet;
  DWORD data = 0;
  auto call = [&](WORD request, WORD in) {
    rc = request;
    length = in;
    StorageManager(&function, &data, &length, &rc);
  };
  call(kGet, 1);  // block 2 stays in use; block 3 holds the rest
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(length, 2);
  // Each round spends three ids: a get splits the free block in two, the
  // part is freed, a query merges the two back into one.
  for (int round = 0; round < (65535 - 3) / 3; ++round) {
    call(kGet, 1);
    ASSERT_EQ(rc, 0) << "round " << round;
    call(kFree, length);
    call(kQuery, 0);
    ASSERT_EQ(length, 65534) << "round " << round;
  }
  EXPECT_EQ(Blocks(), "2u1@65536 65535f65534@65552");
  call(kGet, 1);
  EXPECT_EQ(rc, 0) << "id 0 is a block like any other";
  EXPECT_EQ(length, 0);
  EXPECT_NE(data, 0u);
  call(kGet, 1);
  EXPECT_EQ(length, 2) << "the second block with id 2";
  EXPECT_EQ(Blocks(), "2u1@65536 0u1@0 2u1@16 3f65532@65552");
  call(kFree, 2);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Blocks(), "2f1@65536 0u1@0 2u1@16 3f65532@65552") << "not the first block with id 2";
  StorageShutdown();
}

}  // namespace
