// The session-control table, built on a private buffer (never the
// system-wide mapping). The list mutex, the block events and the global
// atoms are real.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/vrdapi_list.h"
#include "tests/support/table_fixture.h"

namespace {

// GlobalFindAtomA returns 0 when no atom of that name is in the system-wide atom table, so a false
// result means a block's name no longer resolves.
bool AtomExists(const std::string& name) { return GlobalFindAtomA(name.c_str()) != 0; }

class VRDAPIListTest : public ::testing::Test {
 protected:
  // Each test's table is its own PrivateTable, but the blocks Add makes hold real events and
  // global atoms, so they are released here even when a test fails early.
  void TearDown() override {
    // Disarms any lock failure a test left armed, so the release below can take the list mutex.
    FailNextHLLMutexLocks(0);
    // Our own blocks hold real events and atoms.
    ReleaseVRDAPIBlock(list_.get(), pid_, GetHLLThreadId());
  }
  // Adds or finds the block of this process and the given thread; null when the table gives none.
  VRDAPIBlock* Add(uint32_t tid) { return list_->AddVRDAPIBlock(pid_, tid); }
  // The block's index in Blocks, or -1 for null, so expectations compare plain numbers: a pointer
  // to Blocks[12] gives 12.
  int SlotOf(const VRDAPIBlock* block) const { return block == nullptr ? -1 : int(block - list_->Blocks); }
  // A block written by hand, as a process that is gone left it: with its
  // atom, and an event value that is a live handle of ours.
  void Stage(int slot, uint32_t pid, uint32_t tid, HANDLE event) {
    VRDAPIBlock& block = list_->Blocks[slot];
    // Zeroing first leaves every field not set below at zero, as in a block Add made.
    std::memset(&block, 0, sizeof(block));
    block.OwnerPid = pid;
    block.OwnerTid = tid;
    // Names are written in the same format Add uses: pid and tid as eight hex digits each.
    std::snprintf(block.BlockName, sizeof(block.BlockName), "VRDAPI_BLOCK_%08X%08X", pid, tid);
    std::snprintf(block.EventName, sizeof(block.EventName), "VRDAPI_EVENT_%08X%08X", pid, tid);
    // The event field holds whatever value is given, here a handle this process owns, so tests can
    // see whether removal closes it.
    block.BlockEvent.Store(event);
    // The atom is really added, so tests can check that removal or reclaiming deletes it.
    block.BlockAtom = AddHLLAtom(block.BlockName);
  }

  const uint32_t pid_ = GetHLLProcessId();
  PrivateTable<VRDAPIList> list_;
};

}  // namespace

// A new table has an open list mutex and no used slot.
TEST_F(VRDAPIListTest, NewTableIsAllFree) {
  EXPECT_TRUE(HandleIsOpen(list_->ListMutexHandle()));
  EXPECT_TRUE(AllZero(list_->Blocks, sizeof(list_->Blocks))) << "the constructor zeroes the poisoned view";
}

TEST_F(VRDAPIListTest, AddCreatesTheBlockWithItsEventAndAtom) {
  VRDAPIBlock* block = Add(0x11);
  ASSERT_EQ(SlotOf(block), 0);
  EXPECT_EQ(block->OwnerPid, pid_);
  EXPECT_EQ(block->OwnerTid, 0x11u);
  const std::string blockName = Name("VRDAPI_BLOCK_%08X%08X", pid_, 0x11);
  // The name is 13 characters of prefix plus 16 hex digits, 29 in all, so the 32-byte field must
  // end in three NULs; the whole field is compared.
  EXPECT_EQ(std::string(block->BlockName, sizeof(block->BlockName)), blockName + std::string(3, '\0'));
  EXPECT_EQ(std::string(block->EventName, sizeof(block->EventName)),
            Name("VRDAPI_EVENT_%08X%08X", pid_, 0x11) + std::string(3, '\0'));
  char atomName[64];
  ASSERT_NE(block->BlockAtom, 0);
  // GetHLLAtomName returns the length it copied, which must equal the name's length.
  EXPECT_EQ(GetHLLAtomName(block->BlockAtom, atomName, sizeof(atomName)), blockName.size());
  EXPECT_EQ(atomName, blockName) << "the atom names the block";
  HANDLE event = block->BlockEvent.As<HANDLE>();
  ASSERT_TRUE(HandleIsOpen(event));
  TriggerHLLEvent(event);
  EXPECT_EQ(AwaitHLLEvent(event, 0), WAIT_OBJECT_0);
  // The first wait consumes the signal and the second times out at once, so the event is
  // auto-reset.
  EXPECT_EQ(AwaitHLLEvent(event, 0), DWORD{WAIT_TIMEOUT}) << "the event resets itself";

  // Clears the fields checked above in a copy, so any other nonzero byte of the new block fails
  // the check.
  VRDAPIBlock rest = *block;
  rest.OwnerPid = rest.OwnerTid = 0;
  rest.BlockAtom = 0;
  rest.BlockEvent.Clear();
  std::memset(rest.BlockName, 0, sizeof(rest.BlockName));
  std::memset(rest.EventName, 0, sizeof(rest.EventName));
  EXPECT_TRUE(AllZero(&rest, sizeof(rest))) << "every other byte of a fresh block is zero";

  // The thread's second call finds the same slot, atom and event.
  block->RequestCode = 4;
  // RequestCode is set before the snapshot, so a second Add that reset the block would change it
  // and fail the comparison.
  const std::vector<uint8_t> before = list_.Snapshot();
  EXPECT_EQ(Add(0x11), block);
  EXPECT_EQ(list_.Snapshot(), before);
  EXPECT_EQ(list_->Blocks[1].OwnerPid, 0u) << "no second block";
}

TEST_F(VRDAPIListTest, FullTableGivesNoBlockUntilOneIsFreed) {
  // With every owner live, slots fill in order: tid 0x100 + i lands in slot i.
  for (uint32_t i = 0; i < kVRDAPIBlockCount; ++i) ASSERT_EQ(SlotOf(Add(0x100 + i)), int(i));
  const std::vector<uint8_t> full = list_.Snapshot();
  EXPECT_EQ(Add(0x200), nullptr) << "26 live blocks: none is reclaimed";
  EXPECT_EQ(list_.Snapshot(), full);
  // Tid 0x10C was added at i = 12, so slot 12 is the one freed.
  list_->RemoveVRDAPIBlock(pid_, 0x10C);
  EXPECT_EQ(SlotOf(Add(0x200)), 12) << "the freed slot";
}

TEST_F(VRDAPIListTest, RemoveFreesTheBlockItsAtomAndItsEvent) {
  VRDAPIBlock* block = Add(0x21);
  ASSERT_NE(block, nullptr);
  // Copied before removal, which zeroes the block and its name fields.
  const std::string name = block->BlockName;
  const std::string event = block->EventName;
  ASSERT_TRUE(EventExists(event));
  EXPECT_EQ(list_->RemoveVRDAPIBlock(pid_, 0x21), 0);
  EXPECT_FALSE(EventExists(event)) << "the owner's handle is closed with its block";
  EXPECT_TRUE(AllZero(block, sizeof(*block)));
  EXPECT_FALSE(AtomExists(name)) << "the name no longer resolves through the atom table";

  // A second block makes the table nonempty, so the snapshot shows that removing an absent pair
  // touches nothing.
  ASSERT_NE(Add(0x22), nullptr);
  const std::vector<uint8_t> before = list_.Snapshot();
  EXPECT_EQ(list_->RemoveVRDAPIBlock(pid_, 0x21), 0) << "a pair without a block";
  // Pid 0 and tid 0 are the values of a free slot; removing them frees nothing.
  EXPECT_EQ(list_->RemoveVRDAPIBlock(0, 0), 0);
  EXPECT_EQ(list_.Snapshot(), before);
}

TEST_F(VRDAPIListTest, RemoveLeavesAnotherProcesssEventAlone) {
  HANDLE ours = MarkedHandle();
  // Staged for another process id, with an event value that is a live handle of this process.
  Stage(7, pid_ + 4, 0x31, ours);
  const std::string name = list_->Blocks[7].BlockName;
  EXPECT_EQ(list_->RemoveVRDAPIBlock(pid_ + 4, 0x31), 0);
  EXPECT_TRUE(AllZero(&list_->Blocks[7], sizeof(VRDAPIBlock)));
  EXPECT_FALSE(AtomExists(name)) << "the atom is system-wide: deleted";
  EXPECT_TRUE(StillMarked(ours)) << "the value belonged to the other process";
  // The handle was not closed by the removal, so the test closes it.
  FreeHLLEvent(ours);
}

TEST_F(VRDAPIListTest, ReleaseFreesEveryBlockOfTheProcess) {
  // Three threads' blocks, none of them the detaching thread's.
  std::vector<std::string> names;
  std::vector<std::string> events;
  for (uint32_t tid : {0x41u, 0x42u, 0x43u}) {
    VRDAPIBlock* block = Add(tid);
    ASSERT_NE(block, nullptr);
    names.push_back(block->BlockName);
    events.push_back(block->EventName);
  }
  // Slots 0 to 2 hold this process's blocks; the stranger of another process sits next to them in
  // slot 3.
  Stage(3, pid_ + 4, 0x44, nullptr);
  const VRDAPIBlock stranger = list_->Blocks[3];

  // The detaching thread owns none of the three blocks, yet each block of the process is freed.
  ReleaseVRDAPIBlock(list_.get(), pid_, GetHLLThreadId());
  EXPECT_EQ(list_->FindVRDAPIBlock(pid_), nullptr);
  for (int slot = 0; slot < 3; ++slot) EXPECT_TRUE(AllZero(&list_->Blocks[slot], sizeof(VRDAPIBlock))) << slot;
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_FALSE(AtomExists(names[i])) << names[i];
    EXPECT_FALSE(EventExists(events[i])) << events[i];
  }
  EXPECT_EQ(std::memcmp(&list_->Blocks[3], &stranger, sizeof(stranger)), 0) << "another process's block stays";
  // Deletes the stranger's atom, which the release left in place.
  list_->RemoveVRDAPIBlock(pid_ + 4, 0x44);
}

TEST_F(VRDAPIListTest, LookupByName) {
  // Tids 0x50 to 0x56 fill slots 0 to 6; removing 0x56 frees slot 6.
  for (uint32_t i = 0; i <= 6; ++i) ASSERT_NE(Add(0x50 + i), nullptr);
  list_->RemoveVRDAPIBlock(pid_, 0x56);
  struct Case {
    const char* name;
    std::string lookup;
    // When set, a null pointer is passed instead of the lookup text.
    bool isNull;
    int wantSlot;
  };
  const Case cases[] = {
      {"slot 5 while 0 to 4 are in use", Name("VRDAPI_BLOCK_%08X%08X", pid_, 0x55), false, 5},
      {"a name no block holds", Name("VRDAPI_BLOCK_%08X%08X", pid_, 0x99), false, -1},
      {"the name of a removed block", Name("VRDAPI_BLOCK_%08X%08X", pid_, 0x56), false, -1},
      {"the empty name of a vanished atom", "", false, -1},
      {"a name one character longer", Name("VRDAPI_BLOCK_%08X%08X", pid_, 0x52) + "X", false, -1},
      {"no name at all", "", true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name must match whole: the 0x52 name with one extra character finds nothing.
    EXPECT_EQ(SlotOf(list_->GetVRDAPIBlock(c.isNull ? nullptr : c.lookup.c_str())), c.wantSlot);
  }
}

TEST_F(VRDAPIListTest, LookupBySlotIndex) {
  ASSERT_NE(Add(0x61), nullptr);
  struct Case {
    int index;
    int wantSlot;
  };
  // Any index from 0 to 25 gives its slot, used or free (only slot 0 is used); every index outside
  // that range, to both extremes of int, gives null.
  const Case cases[] = {{0, 0}, {1, 1}, {25, 25}, {-1, -1}, {26, -1}, {INT_MIN, -1}, {INT_MAX, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(SlotOf(list_->GetVRDAPIBlock(c.index)), c.wantSlot);
  }
}

TEST_F(VRDAPIListTest, BlocksOfAnEndedProcessAreReclaimedWhenTheTableIsFull) {
  EndedProcess child;
  ASSERT_TRUE(child.Ended()) << "the child did not start or end";
  // A live process of the child's id would keep its blocks, so the test stops here.
  ASSERT_FALSE(IsHLLProcessAlive(child.Pid()));
  HANDLE ours = MarkedHandle();
  for (uint32_t i = 0; i < kVRDAPIBlockCount; ++i) ASSERT_NE(Add(0x700 + i), nullptr);
  // Slots 20 and 3 are emptied and restaged as blocks of the ended child, with tid 0x70 + slot and
  // a handle of this process.
  for (int slot : {20, 3}) {
    list_->RemoveVRDAPIBlock(pid_, 0x700 + slot);
    Stage(slot, child.Pid(), 0x70 + slot, ours);
  }
  const std::string dead3 = list_->Blocks[3].BlockName;
  const std::string dead20 = list_->Blocks[20].BlockName;
  ASSERT_TRUE(AtomExists(dead3));

  // The full table frees each dead block before choosing, and the new block takes the lowest freed
  // slot.
  EXPECT_EQ(SlotOf(Add(0x800)), 3) << "the lowest reclaimed slot";
  EXPECT_TRUE(AllZero(&list_->Blocks[20], sizeof(VRDAPIBlock))) << "every dead block is reclaimed";
  EXPECT_FALSE(AtomExists(dead3));
  EXPECT_FALSE(AtomExists(dead20));
  EXPECT_TRUE(StillMarked(ours)) << "no handle of the dead process is closed";
  for (int i = 0; i < kVRDAPIBlockCount; ++i) {
    if (i == 3 || i == 20) continue;
    // Every other slot keeps its live block, tid 0x700 + i.
    EXPECT_EQ(list_->Blocks[i].OwnerTid, 0x700u + i) << "live slot " << i;
  }
  FreeHLLEvent(ours);
}

TEST_F(VRDAPIListTest, ReclaimBlocksOfProcessFreesStaleBlocksOfOurId) {
  HANDLE ours = MarkedHandle();
  // Blocks of this process's own id that Add never made, as an earlier process of the same id
  // would have left them.
  Stage(1, pid_, 0x91, ours);
  Stage(8, pid_, 0x92, ours);
  Stage(4, pid_ + 4, 0x93, nullptr);
  const std::string stale1 = list_->Blocks[1].BlockName;
  const std::string stale8 = list_->Blocks[8].BlockName;

  list_->ReclaimBlocksOfProcess(pid_);
  EXPECT_TRUE(AllZero(&list_->Blocks[1], sizeof(VRDAPIBlock)));
  EXPECT_TRUE(AllZero(&list_->Blocks[8], sizeof(VRDAPIBlock)));
  EXPECT_FALSE(AtomExists(stale1));
  EXPECT_FALSE(AtomExists(stale8));
  EXPECT_EQ(list_->Blocks[4].OwnerPid, pid_ + 4) << "another process's block stays";
  EXPECT_TRUE(StillMarked(ours)) << "a stale block's handle values are not ours to close";

  const std::vector<uint8_t> before = list_.Snapshot();
  list_->ReclaimBlocksOfProcess(0);
  // The snapshot of a table with one block left in slot 4 must not change.
  EXPECT_EQ(list_.Snapshot(), before) << "id 0 marks free slots, not a process";
  list_->RemoveVRDAPIBlock(pid_ + 4, 0x93);
  FreeHLLEvent(ours);
}

TEST_F(VRDAPIListTest, AnEventThatCannotBeCreatedGivesNoBlock) {
  // A mutex of the event's name: the event cannot be created (wrong type).
  HANDLE squatter = CreateHLLMutex(Name("VRDAPI_EVENT_%08X%08X", pid_, 0xA1).c_str());
  ASSERT_NE(squatter, nullptr);
  EXPECT_EQ(Add(0xA1), nullptr);
  // After the failed event the slot is back to zero.
  EXPECT_TRUE(AllZero(list_->Blocks, sizeof(list_->Blocks))) << "the slot is given back";
  EXPECT_FALSE(AtomExists(Name("VRDAPI_BLOCK_%08X%08X", pid_, 0xA1))) << "no atom is left behind";
  CloseHLLHandle(squatter);
  // With the name free again the same tid gets slot 0.
  EXPECT_EQ(SlotOf(Add(0xA1)), 0);
}

TEST_F(VRDAPIListTest, AFailedLockDoesNothing) {
  const uint32_t pid = pid_;
  const std::string name = Name("VRDAPI_BLOCK_%08X%08X", pid, 0xB1);
  struct Case {
    const char* name;
    std::function<int(VRDAPIList&)> op;
  };
  const Case cases[] = {
      {"AddVRDAPIBlock", [&](VRDAPIList& l) { return int(l.AddVRDAPIBlock(pid, 0xB2) != nullptr); }},
      {"FindVRDAPIBlock(pid, tid)", [&](VRDAPIList& l) { return int(l.FindVRDAPIBlock(pid, 0xB1) != nullptr); }},
      {"FindVRDAPIBlock(pid)", [&](VRDAPIList& l) { return int(l.FindVRDAPIBlock(pid) != nullptr); }},
      {"GetVRDAPIBlock(name)", [&](VRDAPIList& l) { return int(l.GetVRDAPIBlock(name.c_str()) != nullptr); }},
      {"GetVRDAPIBlock(index)", [&](VRDAPIList& l) { return int(l.GetVRDAPIBlock(0) != nullptr); }},
      {"RemoveVRDAPIBlock", [&](VRDAPIList& l) { return l.RemoveVRDAPIBlock(pid, 0xB1); }},
      {"ReclaimBlocksOfProcess", [&](VRDAPIList& l) { l.ReclaimBlocksOfProcess(pid + 4); return 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateTable<VRDAPIList> list;
    // Each case gets a fresh table with a block in slot 0 and a hand-written entry of another
    // process in slot 5, so every operation has something to find or change.
    ASSERT_NE(list->AddVRDAPIBlock(pid, 0xB1), nullptr);
    VRDAPIBlock& stale = list->Blocks[5];
    stale.OwnerPid = pid + 4;
    std::snprintf(stale.BlockName, sizeof(stale.BlockName), "VRDAPI_BLOCK_%08X%08X", pid + 4, 1u);
    const std::vector<uint8_t> before = list.Snapshot();

    // Only the next lock fails; the reset right after lets the second call and the release lock
    // normally.
    FailNextHLLMutexLocks(1);
    const int result = c.op(*list.get());
    FailNextHLLMutexLocks(0);
    EXPECT_EQ(result, 0) << "no block without the lock";
    EXPECT_EQ(list.Snapshot(), before) << "the table changed without its lock";

    const int locked = c.op(*list.get());
    // With the lock the operation must return a block or change the table, else the unlocked run
    // shows nothing.
    EXPECT_TRUE(locked != 0 || list.Snapshot() != before) << "the case proves nothing";
    // Tid 0 names no thread of this process's blocks; the release still frees them all.
    ReleaseVRDAPIBlock(list.get(), pid, 0);
  }
}

TEST_F(VRDAPIListTest, TheCallingThreadsBlockIsAddedOnFirstUse) {
  // The list-taking form adds the calling thread's block when it has none.
  VRDAPIBlock* block = GetVRDAPIBlock(list_.get());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->OwnerPid, pid_);
  EXPECT_EQ(block->OwnerTid, GetHLLThreadId());
  EXPECT_EQ(GetVRDAPIBlock(list_.get()), block) << "the second call finds it";
  EXPECT_EQ(GetVRDAPIBlock(nullptr), nullptr);
}

TEST(VRDAPIListProcess, WithoutThisProcesssTableNothingHappens) {
  // Only meaningful when this process has no tables open.
  if (VRDAPIs() != nullptr) GTEST_SKIP() << "this process has the tables open";
  EXPECT_EQ(GetVRDAPIBlock(), nullptr);
  ReleaseVRDAPIBlock(GetHLLProcessId(), GetHLLThreadId());
  // With no table, the hook returns TRUE for detach and for attach.
  EXPECT_EQ(VRDAPIProcessHook(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);
  EXPECT_EQ(VRDAPIProcessHook(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
}
