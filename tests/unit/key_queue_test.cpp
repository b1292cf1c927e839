// The key queue of one session in a private application block: what counts
// and capacities read from shared memory are trusted with, and how Get Key's
// removal moves the entries.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ehllapi/key_queue.h"
#include "tests/support/zeroed_block.h"

namespace {

// The session slot every test uses. The overrun test also reads slot kSession + 1, so a later
// session must exist in the block.
constexpr int kSession = 3;

// Owns a zero-filled application block. The two operators let a test write *block and block-> as
// with a plain pointer.
struct Block {
  Block() : bytes(ZeroedApplicationBlock()) {}
  ApplicationBlock& operator*() const { return *bytes; }
  ApplicationBlock* operator->() const { return bytes.get(); }
  std::unique_ptr<ApplicationBlock> bytes;
};

// Fills the queue with `count` entries whose values are 1, 2, 3, ...
void Fill(ApplicationBlock& block, int count, int16_t capacity) {
  // Values start at 1, so a zeroed entry (value 0) is never taken for a written one.
  ResetKeyQueue(block, kSession, capacity);
  for (int i = 0; i < count; ++i)
    WriteKeyEntry(block, kSession, {kKeyEntryAnsi, 0, static_cast<uint16_t>(i + 1)}, true);
}

std::string Values(const ApplicationBlock& block, int positions) {
  std::string text;
  for (int i = 0; i < positions; ++i) {
    const KeyQueueEntry e = ReadKeyEntry(block, kSession, i);
    // Each entry prints its value, and a Type of 0 adds "-", so an entry cleared to zero reads
    // "0-".
    text += (i ? " " : "") + std::to_string(e.Value) + (e.Type == 0 ? "-" : "");
  }
  return text;
}

// Capacity is held to 0..3069, and a count outside 0..1024 empties the queue. The queue is full
// once the count passes a third of the capacity: 33 > 96 / 3 = 32 and 1024 > 3069 / 3 = 1023,
// while 1023 under the clamped 3069 is not full.
TEST(KeyQueue, CountsAndCapacitiesFromSharedMemoryAreRangeChecked) {
  struct Case {
    const char* name;
    int16_t count;
    int16_t capacity;
    int wantCount;
    int wantCapacity;
    bool wantFull;
  };
  const Case kCases[] = {
      {"empty", 0, 96, 0, 96, false},
      {"at capacity / 3", 32, 96, 32, 96, false},
      {"one past: full", 33, 96, 33, 96, true},
      {"the largest queue", 1024, 3069, 1024, 3069, true},
      {"count past the entries: emptied", 1025, 3069, 0, 3069, false},
      {"negative count: emptied", -1, 96, 0, 96, false},
      {"capacity past the largest", 1023, 32000, 1023, 3069, false},
      {"negative capacity", 1, -7, 1, 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Block block;
    // Filling with 0xAB makes any entry bytes left behind visible in the emptied-queue check
    // below.
    std::memset(block->KeyQueue[kSession], 0xAB, kKeyQueueBytes);
    block->KeyQueueCount[kSession] = c.count;
    block->KeyQueueCapacity[kSession] = c.capacity;
    EXPECT_EQ(CheckedKeyCapacity(*block, kSession), c.wantCapacity);
    EXPECT_EQ(KeyQueueFull(*block, kSession), c.wantFull);
    EXPECT_EQ(CheckedKeyCount(*block, kSession), c.wantCount);
    // This applies only where a nonzero count was rejected. After these calls, the stored count
    // and the first entry byte must both be zero.
    if (c.wantCount == 0 && c.count != 0) {
      EXPECT_EQ(block->KeyQueueCount[kSession], 0);
      EXPECT_EQ(block->KeyQueue[kSession][0], 0) << "a corrupt queue kept its entries";
    }
  }
}

// In the full case, capacity 32 gives a mark of 32 / 3 = 10, so 11 entries are over it. Taking
// value 1 moves 2..10 down, drops 11 (the newest) and leaves two zeroed positions.
TEST(KeyQueue, TakingMovesTheRestDownAndAnOverflowDropsTheNewest) {
  struct Case {
    const char* name;
    int count;
    int16_t capacity;
    bool wantOverflow;
    std::string wantLeft;  // values at positions 0..count-1 afterwards; "-" a zeroed entry
  };
  const Case kCases[] = {
      {"one entry", 1, 96, false, "0-"},
      {"three entries", 3, 96, false, "2 3 0-"},
      {"full: the newest goes too", 11, 32, true, "2 3 4 5 6 7 8 9 10 0- 0-"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Block block;
    Fill(*block, c.count, c.capacity);
    bool overflowed = false;
    const KeyQueueEntry taken = TakeOldestKey(*block, kSession, &overflowed);
    EXPECT_EQ(taken.Value, 1) << "not the oldest";
    EXPECT_EQ(overflowed, c.wantOverflow);
    EXPECT_EQ(Values(*block, c.count), c.wantLeft);
  }
}

TEST(KeyQueue, NothingIsWrittenPastTheLastEntry) {
  Block block;
  Fill(*block, 1024, 3069);
  // The queue already holds 1024 entries, the most allowed. This write must leave the count there
  // and must not reach the next session's queue.
  WriteKeyEntry(*block, kSession, {kKeyEntryAnsi, 0, 0xFFFF}, true);
  EXPECT_EQ(block->KeyQueueCount[kSession], 1024);
  EXPECT_EQ(ReadKeyEntry(*block, kSession + 1, 0).Value, 0) << "the next session's queue was written";
}

TEST(KeyQueue, EndingTheInterceptClearsItsState) {
  Block block;
  Fill(*block, 5, 200);
  block->KeyInterceptFlags[kSession] = kKeyAllKeys | kKeyAidKeys | kKeyMessageMode;
  block->KeyNotifyWindow[kSession].Value = 0x1234;
  EXPECT_EQ(EndKeyIntercept(*block, kSession), kKeyAllKeys | kKeyAidKeys | kKeyMessageMode);
  EXPECT_EQ(block->KeyInterceptFlags[kSession], 0u);
  EXPECT_TRUE(block->KeyNotifyWindow[kSession].IsNull());
  EXPECT_EQ(block->KeyQueueCount[kSession], 0);
  EXPECT_EQ(block->KeyQueueCapacity[kSession], kKeyQueueIdleCapacity);
  EXPECT_EQ(ReadKeyEntry(*block, kSession, 0).Value, 0);
}

}  // namespace
