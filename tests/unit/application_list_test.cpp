// The application table, built on a private buffer (never the system-wide
// mapping), beside a private session table for the registrations. The list
// mutexes and the reply events are real named objects.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/application_list.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/session_list.h"
#include "tests/support/table_fixture.h"

namespace {

// Each test gets its own application table and session table on poisoned private buffers, so
// nothing here touches another process's view. Tests that need several fresh tables in one case
// build their own PrivateTable.
class ApplicationListTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Turns lock-failure injection off before cleanup, so a test that stopped between arming and
    // disarming it cannot make the removals below fail.
    FailNextHLLMutexLocks(0);
    // Our own blocks hold real reply events.
    for (int i = 0; i < kApplicationBlockCount && apps_->FindApplicationBlock(pid_) != nullptr; ++i) {
      apps_->RemoveApplicationBlock(pid_);
    }
  }
  // Every block added here belongs to this process. The thread id is only a label the table stores
  // and compares, so tests pick distinct values such as 0x11 and 0x12 instead of creating threads.
  ApplicationBlock* Add(uint32_t tid, uint8_t perProcess = 0) {
    return apps_->AddApplicationBlock(pid_, tid, perProcess, sessions_.get());
  }
  // Slot numbers come from pointer distance into the Blocks array, and a null block maps to -1.
  // That lets "no block" be asserted with the same EXPECT_EQ as a slot number.
  int SlotOf(const ApplicationBlock* block) const { return block == nullptr ? -1 : int(block - apps_->Blocks); }
  // A block written by hand, as a process that is gone left it. Its reply
  // event value is a live handle of ours, which must survive any cleanup.
  void Stage(int slot, uint32_t pid, uint32_t tid, HANDLE replyEvent) {
    // The slot is zeroed first so that nothing an earlier Add left there, such as a real reply
    // event, survives into the staged block.
    ApplicationBlock& block = apps_->Blocks[slot];
    std::memset(&block, 0, sizeof(block));
    block.OwnerPid = pid;
    block.OwnerTid = tid;
    block.ReplyEvent.Store(replyEvent);
    // Both names are formatted exactly as the owner would format them, so lookups by name and the
    // reclaim paths treat the staged block like a real one.
    std::snprintf(block.ReplyEventName, sizeof(block.ReplyEventName), "APPL_EVENT_%08X%08X", pid, tid);
    std::snprintf(block.BlockName, sizeof(block.BlockName), "APPL_BLOCK_%08X%08X", pid, tid);
  }
  // Lists the block's name in the session table the way its owner would have.
  void Register(const ApplicationBlock* block) {
    // Registrations go into the lists of three fixed sessions: C, D and E. Listed() checks those
    // same three lists.
    sessions_->AddToHostNotificationList('C', block);
    sessions_->AddToCloseNotificationList('D', block);
    sessions_->AddToKeyNotificationList('E', block);
  }
  // A name counts as listed if it appears in any notification list of sessions C, D or E, or as
  // the PS or window connection of any session. All of those places must be cleared when a block
  // is reclaimed.
  bool Listed(const char* name) const {
    const SessionBlock* blocks = sessions_->Blocks;
    // Sessions are indexed by letter, so 'C' - 'A' is index 2.
    const SessionBlock& host = blocks['C' - 'A'];
    const SessionBlock& close = blocks['D' - 'A'];
    const SessionBlock& key = blocks['E' - 'A'];
    for (int i = 0; i < kNotificationListSize; ++i) {
      if (std::strcmp(host.HostNotificationList[i], name) == 0 || std::strcmp(close.CloseNotificationList[i], name) == 0 ||
          std::strcmp(key.KeyNotificationList[i], name) == 0) {
        return true;
      }
    }
    for (const SessionBlock& block : sessions_->Blocks) {
      if (std::strcmp(block.ConnectedPSName, name) == 0 || std::strcmp(block.ConnectedWinName, name) == 0) return true;
    }
    return false;
  }

  // Declared before the tables, so it is initialised first. Add, Stage and TearDown all rely on
  // it.
  const uint32_t pid_ = GetHLLProcessId();
  PrivateTable<ApplicationList> apps_;
  PrivateTable<SessionList> sessions_;
};

}  // namespace

TEST_F(ApplicationListTest, NewTableIsAllFree) {
  EXPECT_TRUE(HandleIsOpen(apps_->ListMutexHandle()));
  // The buffer was filled with 0xCC before construction, so an all-zero result shows the
  // constructor cleared every block itself.
  EXPECT_TRUE(AllZero(apps_->Blocks, sizeof(apps_->Blocks))) << "the constructor zeroes the poisoned view";
}

TEST_F(ApplicationListTest, FirstCallCreatesTheBlockInTheLowestFreeSlot) {
  // 0x11 lands in slot 0 and 0x12 in slot 1. Removing 0x11 frees slot 0, and the next Add must
  // choose it over slot 2.
  ASSERT_NE(Add(0x11), nullptr);
  ASSERT_NE(Add(0x12), nullptr);
  apps_->RemoveApplicationBlock(pid_, 0x11);
  ApplicationBlock* block = Add(0x13);
  ASSERT_EQ(SlotOf(block), 0) << "the freed slot is the lowest";

  EXPECT_EQ(block->OwnerPid, pid_);
  EXPECT_EQ(block->OwnerTid, 0x13u);
  EXPECT_EQ(block->EscapeChar, '@');
  EXPECT_EQ(block->ConnectedIndex, -1);
  EXPECT_EQ(block->WaitTimeout, 60000u);
  // The comparison spans the whole field plus a terminator, so it holds only when the field is
  // exactly the formatted name followed by one zero byte.
  EXPECT_EQ(std::string(block->ReplyEventName, sizeof(block->ReplyEventName)),
            Name("APPL_EVENT_%08X%08X", pid_, 0x13) + '\0');
  EXPECT_EQ(std::string(block->BlockName, sizeof(block->BlockName)), Name("APPL_BLOCK_%08X%08X", pid_, 0x13) + '\0');
  HANDLE replyEvent = block->ReplyEvent.As<HANDLE>();
  ASSERT_TRUE(HandleIsOpen(replyEvent));
  // Signalling and then waiting twice with a zero timeout shows the event is auto-reset: the first
  // wait consumes the signal and the second times out.
  TriggerHLLEvent(replyEvent);
  EXPECT_EQ(AwaitHLLEvent(replyEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(AwaitHLLEvent(replyEvent, 0), DWORD{WAIT_TIMEOUT}) << "the reply event resets itself";

  // Every other byte of a fresh block is zero.
  std::unique_ptr<ApplicationBlock> rest(new ApplicationBlock(*block));
  // Every field that Add sets on purpose is cleared in a copy. Anything nonzero that remains would
  // be a field Add wrote by accident.
  rest->OwnerPid = rest->OwnerTid = 0;
  rest->EscapeChar = 0;
  rest->ConnectedIndex = 0;
  rest->WaitTimeout = 0;
  rest->ReplyEvent.Clear();
  std::memset(rest->ReplyEventName, 0, sizeof(rest->ReplyEventName));
  std::memset(rest->BlockName, 0, sizeof(rest->BlockName));
  EXPECT_TRUE(AllZero(rest.get(), sizeof(*rest)));

  // The caller's next call finds the same block, unchanged.
  block->ParmFlags = 0x200;
  // ParmFlags is set to a nonzero value first, so a second Add that reset or rebuilt the block
  // would show up as a change in the snapshot.
  const std::vector<uint8_t> before = apps_.Snapshot();
  EXPECT_EQ(Add(0x13), block);
  EXPECT_EQ(apps_.Snapshot(), before);
}

TEST_F(ApplicationListTest, ThreadsOfTheEnhancedEntryShareOneBlock) {
  // A nonzero perProcess makes threads of one process share a block: the second thread's call
  // returns the first thread's block instead of taking slot 1.
  ApplicationBlock* first = Add(0x21, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Add(0x22, 1), first);
  EXPECT_EQ(first->OwnerTid, 0x21u) << "the thread that called first";
  EXPECT_EQ(apps_->Blocks[1].OwnerPid, 0u) << "no second block";
}

TEST_F(ApplicationListTest, FullTableGivesNoBlockUntilOneIsFreed) {
  // Thread ids 0x100 onwards fill the slots in order, so thread 0x100 + i sits in slot i.
  for (uint32_t i = 0; i < kApplicationBlockCount; ++i) ASSERT_EQ(SlotOf(Add(0x100 + i)), int(i));
  const std::vector<uint8_t> full = apps_.Snapshot();
  // Every owner is this running process, so a full table has no dead block to reclaim and Add must
  // fail without writing anything.
  EXPECT_EQ(Add(0x200), nullptr) << "26 live blocks: none is reclaimed";
  EXPECT_EQ(apps_.Snapshot(), full);

  // Thread 0x109 is in slot 9, so that is the only free slot for the next Add.
  apps_->RemoveApplicationBlock(pid_, 0x109);
  EXPECT_EQ(SlotOf(Add(0x200)), 9);
}

TEST_F(ApplicationListTest, GetApplicationBlockByName) {
  // Threads 0x300 to 0x306 take slots 0 to 6. Removing 0x306 leaves slot 6 zeroed, with an empty
  // name like the other free slots.
  for (uint32_t i = 0; i <= 6; ++i) ASSERT_NE(Add(0x300 + i), nullptr);
  apps_->RemoveApplicationBlock(pid_, 0x306);
  struct Case {
    const char* name;
    std::string lookup;
    bool isNull;
    int wantSlot;
  };
  // The prefix and one-character-longer cases show that lookup needs an exact, whole-string match.
  // The empty-name case shows free slots never match.
  const Case cases[] = {
      {"slot 5 while 0 to 4 are in use", Name("APPL_BLOCK_%08X%08X", pid_, 0x305), false, 5},
      {"a name no block holds", Name("APPL_BLOCK_%08X%08X", pid_, 0x399), false, -1},
      {"the name of a removed block", Name("APPL_BLOCK_%08X%08X", pid_, 0x306), false, -1},
      {"the empty name of the free slots", "", false, -1},
      {"a prefix of a name", Name("APPL_BLOCK_%08X", pid_, 0), false, -1},
      {"no name at all", "", true, -1},
      {"a name one character longer", Name("APPL_BLOCK_%08X%08X", pid_, 0x302) + "X", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // isNull passes a real null pointer, which cannot be expressed through lookup.c_str().
    EXPECT_EQ(SlotOf(apps_->GetApplicationBlock(c.isNull ? nullptr : c.lookup.c_str())), c.wantSlot);
  }
}

TEST_F(ApplicationListTest, RemoveClosesTheOwnersReplyEvent) {
  struct Case {
    const char* name;
    std::function<int(ApplicationList&, uint32_t pid, uint32_t tid)> remove;
  };
  const Case cases[] = {
      {"by process and thread", [](ApplicationList& l, uint32_t p, uint32_t t) { return l.RemoveApplicationBlock(p, t); }},
      {"by process", [](ApplicationList& l, uint32_t p, uint32_t) { return l.RemoveApplicationBlock(p); }},
  };
  // Both cases use thread 0x401 on a table that is empty again after each case, so each case's Add
  // gets slot 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplicationBlock* block = Add(0x401);
    ASSERT_NE(block, nullptr);
    const std::string replyEvent = block->ReplyEventName;
    // The event is opened by name, not by handle value, because a closed handle value can be
    // handed out again while the named event is really gone.
    ASSERT_TRUE(EventExists(replyEvent));
    // Removal returns 0 whether or not a block was found, so success is judged only by the table
    // and the event.
    EXPECT_EQ(c.remove(*apps_.get(), pid_, 0x401), 0);
    EXPECT_FALSE(EventExists(replyEvent)) << "the owner's handle is closed with its block";
    EXPECT_TRUE(AllZero(block, sizeof(*block)));
  }
}

TEST_F(ApplicationListTest, RemoveOfAnUnknownCallerChangesNothing) {
  ASSERT_NE(Add(0x501), nullptr);
  const std::vector<uint8_t> before = apps_.Snapshot();
  // These cover an unknown thread of ours, a different process id that has no block, and id 0,
  // alone or with thread 0. The snapshot must stay byte-for-byte the same.
  EXPECT_EQ(apps_->RemoveApplicationBlock(pid_, 0x502), 0);
  EXPECT_EQ(apps_->RemoveApplicationBlock(pid_ + 4), 0);
  EXPECT_EQ(apps_->RemoveApplicationBlock(0), 0) << "id 0 marks free slots, not a caller";
  EXPECT_EQ(apps_->RemoveApplicationBlock(0, 0), 0);
  EXPECT_EQ(apps_.Snapshot(), before);
}

TEST_F(ApplicationListTest, RemoveLeavesAnotherProcesssHandleAlone) {
  HANDLE ours = MarkedHandle();
  // The staged owner is another id, so its ReplyEvent value is that process's handle and must not
  // be passed to CloseHandle here, even though the value happens to be a live handle of ours.
  Stage(3, pid_ + 4, 0x77, ours);
  EXPECT_EQ(apps_->RemoveApplicationBlock(pid_ + 4, 0x77), 0);
  EXPECT_TRUE(AllZero(&apps_->Blocks[3], sizeof(ApplicationBlock)));
  EXPECT_TRUE(StillMarked(ours)) << "the value belonged to the other process";
  FreeHLLEvent(ours);
}

TEST_F(ApplicationListTest, AReplyEventThatCannotBeCreatedGivesNoBlock) {
  // A mutex of the reply event's name: the event cannot be created (wrong type).
  HANDLE squatter = CreateHLLMutex(Name("APPL_EVENT_%08X%08X", pid_, 0x555).c_str());
  ASSERT_NE(squatter, nullptr);
  EXPECT_EQ(Add(0x555), nullptr);
  EXPECT_TRUE(AllZero(apps_->Blocks, sizeof(apps_->Blocks))) << "the slot is given back";
  CloseHLLHandle(squatter);
  // Once the name is free again, the same thread gets slot 0. This shows the failed attempt left
  // no reservation behind.
  EXPECT_EQ(SlotOf(Add(0x555)), 0);
}

TEST_F(ApplicationListTest, BlocksOfAnEndedProcessAreReclaimedWhenTheTableIsFull) {
  EndedProcess child;
  ASSERT_TRUE(child.Ended()) << "the child did not start or end";
  // The child's handle stays open inside EndedProcess, so its id is not reused and the table must
  // find this owner dead.
  ASSERT_FALSE(IsHLLProcessAlive(child.Pid()));
  HANDLE ours = MarkedHandle();

  // Threads 0x600 + i fill every slot with blocks of this live process.
  for (uint32_t i = 0; i < kApplicationBlockCount; ++i) ASSERT_NE(Add(0x600 + i), nullptr);
  // Two owners crash: their slots hold their blocks with their registrations.
  for (int slot : {17, 4}) {
    apps_->RemoveApplicationBlock(pid_, 0x600 + slot);
    Stage(slot, child.Pid(), 0x40 + slot, ours);
    Register(&apps_->Blocks[slot]);
  }
  const std::string dead4 = apps_->Blocks[4].BlockName;
  const std::string dead17 = apps_->Blocks[17].BlockName;
  sessions_->ConnectSessionPS(dead4.c_str(), 'F');
  sessions_->ConnectSessionWin(dead17.c_str(), 'G');
  // Slot 5 belongs to a live owner and is registered too, so reclaiming must pick out the dead
  // names and not clear the lists wholesale.
  Register(&apps_->Blocks[5]);
  const std::string live5 = apps_->Blocks[5].BlockName;

  // The table is full. Add must reclaim both dead blocks, including the one it does not reuse, and
  // take the lowest of them, slot 4.
  ApplicationBlock* block = Add(0x700);
  EXPECT_EQ(SlotOf(block), 4) << "the lowest reclaimed slot";
  EXPECT_TRUE(AllZero(&apps_->Blocks[17], sizeof(ApplicationBlock))) << "every dead block is reclaimed";
  EXPECT_FALSE(Listed(dead4.c_str()));
  EXPECT_FALSE(Listed(dead17.c_str()));
  EXPECT_TRUE(Listed(live5.c_str())) << "a live application keeps its registrations";
  EXPECT_TRUE(StillMarked(ours)) << "no handle of the dead process is closed";
  // Every other slot must still hold the block its live owner added.
  for (int i = 0; i < kApplicationBlockCount; ++i) {
    if (i == 4 || i == 17) continue;
    EXPECT_EQ(apps_->Blocks[i].OwnerTid, 0x600u + i) << "live slot " << i;
  }
  FreeHLLEvent(ours);
}

TEST_F(ApplicationListTest, ReclaimBlocksOfProcessFreesStaleBlocksOfOurId) {
  HANDLE ours = MarkedHandle();
  // Left by a dead process that had our id.
  Stage(2, pid_, 0x81, ours);
  Stage(6, pid_, 0x82, ours);
  Stage(4, pid_ + 4, 0x83, nullptr);
  Register(&apps_->Blocks[2]);
  Register(&apps_->Blocks[4]);
  sessions_->ConnectSessionPS(apps_->Blocks[6].BlockName, 'H');
  const std::string stale2 = apps_->Blocks[2].BlockName;
  const std::string stale6 = apps_->Blocks[6].BlockName;
  const std::string other = apps_->Blocks[4].BlockName;

  // Reclaiming by id frees every block with that id, whether or not its owner is alive, and drops
  // its registrations and connections.
  apps_->ReclaimBlocksOfProcess(pid_, sessions_.get());
  EXPECT_TRUE(AllZero(&apps_->Blocks[2], sizeof(ApplicationBlock)));
  EXPECT_TRUE(AllZero(&apps_->Blocks[6], sizeof(ApplicationBlock)));
  EXPECT_EQ(apps_->Blocks[4].OwnerPid, pid_ + 4) << "another process's block stays";
  EXPECT_FALSE(Listed(stale2.c_str()));
  EXPECT_FALSE(Listed(stale6.c_str()));
  EXPECT_TRUE(Listed(other.c_str()));
  EXPECT_TRUE(StillMarked(ours)) << "a stale block's handle values are not ours to close";

  const std::vector<uint8_t> before = apps_.Snapshot();
  // Id 0 is refused, so free slots, whose OwnerPid is 0, are left untouched.
  apps_->ReclaimBlocksOfProcess(0, sessions_.get());
  EXPECT_EQ(apps_.Snapshot(), before) << "id 0 marks free slots, not a process";
  FreeHLLEvent(ours);
}

TEST_F(ApplicationListTest, AnEndedHolderIsReclaimedWithWhatItAskedOfTheEmulator) {
  EndedProcess child;
  ASSERT_TRUE(child.Ended()) << "the child did not start or end";
  HANDLE ours = MarkedHandle();
  // The ended child's block holds session 5 through ConnectedIndex and has asked for a close
  // intercept on session 3 and key intercepts on session 7. ReclaimEndedHolder must report all of
  // this back through EndedHolder.
  Stage(3, child.Pid(), 0x31, ours);
  ApplicationBlock& dead = apps_->Blocks[3];
  dead.ConnectedIndex = 5;
  dead.ConnectedLetter = 'F';
  dead.PsReserved = 1;
  dead.CloseInterceptState[3] = kCloseInterceptEvent;
  dead.KeyInterceptFlags[7] = kKeyAidKeys | kKeyAllKeys;
  Register(&dead);
  const std::string deadName = dead.BlockName;
  sessions_->ConnectSessionPS(deadName.c_str(), 'F');
  ApplicationBlock* live = Add(0x32);
  ASSERT_NE(live, nullptr);
  // A running block holds the window connection of G, so the first call must refuse to reclaim it.
  sessions_->ConnectSessionWin(live->BlockName, 'G');

  EndedHolder left;
  // A refusal returns false, leaves the registrations in place and sets reservedIndex to -1.
  EXPECT_FALSE(apps_->ReclaimEndedHolder(live->BlockName, &left, sessions_.get())) << "its owner is running";
  EXPECT_TRUE(Listed(live->BlockName));
  EXPECT_EQ(left.reservedIndex, -1);

  // On success the block is zeroed and unlisted. reservedIndex carries the dead block's
  // ConnectedIndex, here 5. closeIntercept and keyIntercept are true only for the sessions it had
  // intercepted, here 3 and 7.
  ASSERT_TRUE(apps_->ReclaimEndedHolder(deadName.c_str(), &left, sessions_.get()));
  EXPECT_TRUE(AllZero(&apps_->Blocks[3], sizeof(ApplicationBlock)));
  EXPECT_FALSE(Listed(deadName.c_str()));
  EXPECT_TRUE(Listed(live->BlockName)) << "a running application keeps its registrations";
  EXPECT_TRUE(StillMarked(ours)) << "no handle of the ended process is closed";
  EXPECT_EQ(left.reservedIndex, 5);
  for (int i = 0; i < kSessionCount; ++i) {
    EXPECT_EQ(left.closeIntercept[i], i == 3) << i;
    EXPECT_EQ(left.keyIntercept[i], i == 7) << i;
  }

  // A name that no block answers to any more holds the session for nobody.
  const std::string nobody = Name("APPL_BLOCK_%08X%08X", child.Pid(), 0x33);
  // The session is connected under a name no block holds. The call still returns true and clears
  // the name, with no reserved index to report.
  sessions_->ConnectSessionPS(nobody.c_str(), 'H');
  EXPECT_TRUE(apps_->ReclaimEndedHolder(nobody.c_str(), &left, sessions_.get()));
  EXPECT_FALSE(Listed(nobody.c_str()));
  EXPECT_EQ(left.reservedIndex, -1);
  for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
    EXPECT_FALSE(apps_->ReclaimEndedHolder(empty, &left, sessions_.get())) << "no name names no holder";
  }
  FreeHLLEvent(ours);
}

TEST_F(ApplicationListTest, AFailedLockDoesNothing) {
  struct Case {
    const char* name;
    std::function<int(ApplicationList&)> op;
  };
  // The pid is copied so the lambdas capture a plain local rather than the fixture.
  const uint32_t pid = pid_;
  const std::string name = Name("APPL_BLOCK_%08X%08X", pid, 0x901);
  const Case cases[] = {
      {"AddApplicationBlock", [&](ApplicationList& l) { return int(l.AddApplicationBlock(pid, 0x902, 0, nullptr) != nullptr); }},
      {"FindApplicationBlock(pid)", [&](ApplicationList& l) { return int(l.FindApplicationBlock(pid) != nullptr); }},
      {"FindApplicationBlock(pid, tid)",
       [&](ApplicationList& l) { return int(l.FindApplicationBlock(pid, 0x901) != nullptr); }},
      {"GetApplicationBlock", [&](ApplicationList& l) { return int(l.GetApplicationBlock(name.c_str()) != nullptr); }},
      {"RemoveApplicationBlock(pid, tid)", [&](ApplicationList& l) { return l.RemoveApplicationBlock(pid, 0x901); }},
      {"RemoveApplicationBlock(pid)", [&](ApplicationList& l) { return l.RemoveApplicationBlock(pid); }},
      {"ReclaimBlocksOfProcess", [&](ApplicationList& l) { l.ReclaimBlocksOfProcess(pid + 4, nullptr); return 0; }},
      {"ReclaimEndedHolder", [&](ApplicationList& l) {
         // No block has thread 0x999, so with the lock held this call clears nothing in the table.
         // It is passed null for both the holder and the session table.
         return int(l.ReclaimEndedHolder(Name("APPL_BLOCK_%08X%08X", pid, 0x999).c_str(), nullptr, nullptr));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh table per case, so a case that changed the table cannot affect the next one.
    PrivateTable<ApplicationList> apps;
    ASSERT_NE(apps->AddApplicationBlock(pid, 0x901, 0, nullptr), nullptr);
    // Slot 5 is hand-written for another id, so ReclaimBlocksOfProcess(pid + 4) has a block to
    // free once the lock succeeds.
    ApplicationBlock& stale = apps->Blocks[5];
    stale.OwnerPid = pid + 4;
    std::snprintf(stale.BlockName, sizeof(stale.BlockName), "APPL_BLOCK_%08X%08X", pid + 4, 1u);
    const std::vector<uint8_t> before = apps.Snapshot();

    // Exactly one lock fails: the operation's own first lock. Injection is turned off again before
    // the checks.
    FailNextHLLMutexLocks(1);
    const int result = c.op(*apps.get());
    FailNextHLLMutexLocks(0);
    EXPECT_EQ(result, 0) << "no block without the lock";
    EXPECT_EQ(apps.Snapshot(), before) << "the table changed without its lock";

    // The same operation with a working lock must return nonzero or change the table. Otherwise
    // the failed-lock check above could pass for a call that never does anything.
    const int locked = c.op(*apps.get());
    EXPECT_TRUE(locked != 0 || apps.Snapshot() != before) << "the case proves nothing";
    // Removes this case's own blocks, which hold real reply events, before the table is destroyed.
    for (int i = 0; i < kApplicationBlockCount && apps->FindApplicationBlock(pid) != nullptr; ++i) {
      apps->RemoveApplicationBlock(pid);
    }
  }
}

TEST_F(ApplicationListTest, ApplicationDestroyedFreesEveryBlockOfTheProcess) {
  // Three per-thread blocks, none of them the detaching thread's, and a block
  // of another process.
  ApplicationBlock* b1 = Add(0xA01);
  ApplicationBlock* b2 = Add(0xA02);
  ApplicationBlock* b3 = Add(0xA03);
  ASSERT_TRUE(b1 != nullptr && b2 != nullptr && b3 != nullptr);
  // Slot 10 belongs to another id. Its bytes are copied below and must come through
  // ApplicationDestroyed unchanged.
  Stage(10, pid_ + 4, 0xB01, nullptr);
  const ApplicationBlock* stranger = &apps_->Blocks[10];
  const std::string replyEvents[] = {b1->ReplyEventName, b2->ReplyEventName, b3->ReplyEventName};

  // What the three registered: connections, host notifications in event and
  // message mode, close intercepts in event and message mode, key intercepts.
  const std::string hostEvent = Name("brindle-test-host-%08X%08X", pid_, 1);
  const std::string closeEvent = Name("brindle-test-close-%08X%08X", pid_, 2);
  const std::string keyEvent = Name("brindle-test-key-%08X%08X", pid_, 3);
  HANDLE notAWindow = MarkedHandle();  // stands for a window: must not be closed
  b1->ConnectedLetter = 'B';
  sessions_->ConnectSessionPS(b1->BlockName, 'B');
  // Each registration is recorded twice: in the block (flags and handle) and in the session table
  // (the block's name). Cleanup must undo both.
  b1->WinConnected['C' - 'A'] = 1;
  sessions_->ConnectSessionWin(b1->BlockName, 'C');
  b1->HostNotifyFlags['D' - 'A'] = 1 | 32;
  b1->HostNotifyHandle['D' - 'A'].Store(CreateHLLEvent(1, hostEvent.c_str()));
  sessions_->AddToHostNotificationList('D', b1);
  // Session D also lists the stranger, so after cleanup its host list must keep exactly that one
  // entry.
  sessions_->AddToHostNotificationList('D', stranger);
  b1->CloseInterceptState['E' - 'A'] = 'Q';
  b1->CloseNotifyHandle['E' - 'A'].Store(CreateHLLEvent(1, closeEvent.c_str()));
  sessions_->AddToCloseNotificationList('E', b1);
  b2->CloseInterceptState['F' - 'A'] = 'M';
  b2->CloseNotifyHandle['F' - 'A'].Store(notAWindow);
  sessions_->AddToCloseNotificationList('F', b2);
  b2->HostNotifyFlags['G' - 'A'] = 1 | 16;
  b2->HostNotifyHandle['G' - 'A'].Store(notAWindow);
  sessions_->AddToHostNotificationList('G', b2);
  b2->KeyInterceptFlags['H' - 'A'] = 3;
  b2->KeyEventHandle['H' - 'A'].Store(CreateHLLEvent(0, keyEvent.c_str()));
  sessions_->AddToKeyNotificationList('H', b2);
  sessions_->AddToKeyNotificationList('H', b3);
  sessions_->AddToCloseNotificationList('H', b3);
  const std::vector<uint8_t> strangerBefore(reinterpret_cast<const uint8_t*>(stranger),
                                            reinterpret_cast<const uint8_t*>(stranger + 1));

  // The detaching thread is the real current thread, which owns none of the three blocks. So every
  // block of the process is freed, not just the caller's.
  ApplicationDestroyed(apps_.get(), sessions_.get(), pid_, GetHLLThreadId());

  EXPECT_EQ(apps_->FindApplicationBlock(pid_), nullptr);
  for (int slot = 0; slot < 3; ++slot) EXPECT_TRUE(AllZero(&apps_->Blocks[slot], sizeof(ApplicationBlock))) << slot;
  EXPECT_EQ(std::memcmp(stranger, strangerBefore.data(), strangerBefore.size()), 0) << "another process's block";
  const SessionBlock* s = sessions_->Blocks;
  EXPECT_EQ(s['B' - 'A'].ConnectedPSName[0], '\0');
  EXPECT_EQ(s['C' - 'A'].ConnectedWinName[0], '\0');
  // Count 1 with the stranger's name at index 0 shows our entry was taken out and the stranger's
  // entry remained.
  EXPECT_EQ(s['D' - 'A'].HostNotificationCount, 1);
  EXPECT_STREQ(s['D' - 'A'].HostNotificationList[0], stranger->BlockName);
  EXPECT_EQ(s['E' - 'A'].CloseNotificationCount, 0);
  EXPECT_EQ(s['F' - 'A'].CloseNotificationCount, 0);
  EXPECT_EQ(s['G' - 'A'].HostNotificationCount, 0);
  EXPECT_EQ(s['H' - 'A'].KeyNotificationCount, 0);
  EXPECT_EQ(s['H' - 'A'].CloseNotificationCount, 0);

  struct Case {
    const char* name;
    std::string event;
  };
  const Case cases[] = {
      {"event-mode close intercept", closeEvent}, {"event-mode host notification", hostEvent},
      {"key intercept event", keyEvent},           {"reply event 1", replyEvents[0]},
      {"reply event 2", replyEvents[1]},           {"reply event 3", replyEvents[2]},
  };
  // Each event was created by name and its only handle sat in a block. If the event no longer
  // exists, cleanup closed that handle.
  for (const Case& c : cases) EXPECT_FALSE(EventExists(c.event)) << c.name << " was not closed";
  EXPECT_TRUE(StillMarked(notAWindow)) << "a message-mode window is not closed";
  FreeHLLEvent(notAWindow);

  // A process without blocks: nothing to do.
  const std::vector<uint8_t> before = apps_.Snapshot();
  // A second call with no blocks left for the process must leave the table untouched.
  ApplicationDestroyed(apps_.get(), sessions_.get(), pid_, GetHLLThreadId());
  EXPECT_EQ(apps_.Snapshot(), before);
}

TEST(ApplicationListProcess, WithoutThisProcesssTablesNothingHappens) {
  // The overload without tables finds this process's own tables through Applications(). When none
  // are open, it must simply return, so the test passes as long as nothing fails.
  if (Applications() != nullptr) GTEST_SKIP() << "this process has the tables open";
  ApplicationDestroyed(GetHLLProcessId(), GetHLLThreadId());
}
