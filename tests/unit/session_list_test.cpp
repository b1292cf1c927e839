// The session table, built on a private buffer (never the system-wide
// mapping). The list mutex and the session events are real named objects.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/application_list.h"
#include "shared/atomic_fields.h"
#include "shared/object_names.h"
#include "shared/shared_header.h"
#include "shared/os_layer.h"
#include "shared/session_list.h"
#include "tests/support/table_fixture.h"

namespace {

// The table built on a private buffer with guard zones. Registered sessions
// of this process own real events: they are removed with the table.
class SessionTable : public PrivateTable<SessionList> {
 public:
  // Each block still in use is removed by its letter, which closes the real named events that
  // registration created.
  ~SessionTable() {
    for (int i = 0; i < kSessionCount; ++i) {
      if ((*this)->Blocks[i].InUse != 0) (*this)->RemoveSession(static_cast<char>('A' + i));
    }
  }
};

// Only the owner and in-use flag are set. Registration supplies the letter fields.
SessionBlock Template(uint32_t processId) {
  SessionBlock templ;
  templ.ProcessID = processId;
  templ.InUse = 1;
  return templ;
}

// Application blocks that only lend their names to the lists.
std::unique_ptr<ApplicationBlock> NamedApplication(uint32_t threadId) {
  // The block name is built from the fixed owner process and the given thread, so each thread id
  // gives a distinct name.
  std::unique_ptr<ApplicationBlock> application(new ApplicationBlock());
  application->OwnerPid = 0x5150;
  application->OwnerTid = threadId;
  FormatApplBlockName(application->BlockName, 0x5150, threadId);
  return application;
}

std::vector<std::unique_ptr<ApplicationBlock>> NamedApplications(int count) {
  std::vector<std::unique_ptr<ApplicationBlock>> applications;
  // Thread ids 0x100, 0x101, ... keep all the names distinct.
  for (int i = 0; i < count; ++i) applications.push_back(NamedApplication(0x100 + i));
  return applications;
}

// A free block as the table keeps it: zero except Index and ShortName.
::testing::AssertionResult IsFreeBlock(const SessionBlock& block, int index) {
  // A free block is compared with a reference that has only Index and ShortName set. A mismatch
  // prints the fields that tell blocks apart.
  SessionBlock want;
  want.Index = static_cast<uint32_t>(index);
  want.ShortName = static_cast<char>('A' + index);
  if (std::memcmp(&block, &want, sizeof(block)) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "block " << index << " is not free: ProcessID " << block.ProcessID
                                       << " InUse " << int(block.InUse) << " Index " << block.Index
                                       << " ShortName " << int(block.ShortName);
}

// Bytes that are no session letter: neighbours of the ranges, control and
// high bytes (a locale's toupper would turn some of these into letters).
const char kBadLetters[] = {'@', '[', '`', '{', '0', '1', '?', ' ', '\0', '\x80', '\xC1', '\xE1', '\xFF'};

std::string LetterName(char letter) {
  char text[8];
  // Hex output keeps NUL and high bytes readable in the traces. "0xFF" plus its NUL fits in the 8
  // bytes.
  std::snprintf(text, sizeof(text), "0x%02X", static_cast<unsigned char>(letter));
  return text;
}

}  // namespace

TEST(SessionListLayout, NewTableHoldsTwentySixFreeBlocks) {
  SessionTable table;
  EXPECT_EQ(table->SessionCount, 0);
  EXPECT_NE(table->ListMutexHandle(), nullptr);
  EXPECT_TRUE(HandleIsOpen(table->ListMutexHandle()));
  for (uint8_t pad : table->Pad12) EXPECT_EQ(pad, 0);
  // Block i is free and carries index i and the letter 'A' + i.
  for (int i = 0; i < kSessionCount; ++i) EXPECT_TRUE(IsFreeBlock(table->Blocks[i], i));
  EXPECT_TRUE(table.GuardsIntact());
}

// Letters A–Z and a–z are valid, and lower case is upper-cased in place. Neighbouring and high
// bytes fail and are left as they were, and a null pointer fails too.
TEST(SessionListLetters, IsValidSessionUpperCasesInPlace) {
  SessionTable table;
  struct Case {
    char letter;
    bool wantValid;
    char wantAfter;
  };
  const Case cases[] = {
      {'A', true, 'A'},   {'Z', true, 'Z'},   {'b', true, 'B'},   {'a', true, 'A'},     {'z', true, 'Z'},
      {'1', false, '1'},  {'[', false, '['},  {'@', false, '@'},  {'`', false, '`'},    {'{', false, '{'},
      {'\0', false, '\0'}, {'\x80', false, '\x80'}, {'\xC1', false, '\xC1'}, {'\xE1', false, '\xE1'},
      {'\xFF', false, '\xFF'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(LetterName(c.letter));
    char letter = c.letter;
    EXPECT_EQ(SessionList::IsValidSession(&letter), c.wantValid);
    EXPECT_EQ(letter, c.wantAfter);
  }
  EXPECT_FALSE(SessionList::IsValidSession(nullptr));
}

TEST(SessionListRegistration, AddNamedSessionCreatesTheSevenEvents) {
  SessionTable table;
  const uint32_t pid = GetHLLProcessId();
  // A lower-case "c" lands in block 2 with ShortName "C".
  ASSERT_EQ(table->AddNamedSession(Template(pid), 'c'), 1) << "lower case is accepted";
  EXPECT_EQ(table->SessionCount, 1);
  const SessionBlock& block = table->Blocks['C' - 'A'];
  EXPECT_EQ(block.ProcessID, pid);
  EXPECT_EQ(block.InUse, 1);
  EXPECT_EQ(block.Index, 2u);
  EXPECT_EQ(block.ShortName, 'C');

  struct Case {
    const char* wantName;
    bool automatic;
  };
  const Case cases[kSessionEventCount] = {
      {"HLL_EVENT_SESS_C", true},    {"PS_EVENT_SESS_C", false},   {"OIA_EVENT_SESS_C", false},
      {"BOTH_EVENT_SESS_C", false},  {"WAIT_EVENT_SESS_C", false}, {"CLOSE_EVENT_SESS_C", false},
      {"KEY_EVENT_SESS_C", true},
  };
  for (int e = 0; e < kSessionEventCount; ++e) {
    const Case& c = cases[e];
    SCOPED_TRACE(c.wantName);
    // Event 0's name sits in HLLEventName and events 1..6 sit in SessionEventNames[e - 1].
    const char* name = e == 0 ? block.HLLEventName : block.SessionEventNames[e - 1];
    EXPECT_STREQ(name, c.wantName);
    HANDLE event = block.SessionEventHandles[e].As<HANDLE>();
    ASSERT_TRUE(HandleIsOpen(event));
    // The reset kind: an automatic event is consumed by the first wait.
    TriggerHLLEvent(event);
    // One trigger, then two zero-timeout waits. The HLL and KEY events are automatic, so the first
    // wait consumes them and the second times out. The rest stay signalled until the reset.
    EXPECT_EQ(AwaitHLLEvent(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(AwaitHLLEvent(event, 0), c.automatic ? WAIT_TIMEOUT : WAIT_OBJECT_0);
    ResetHLLEvent(event);
  }
  // "HLL_EVENT_SESS_C" has 16 characters, leaving room for its NUL in the 17-byte field.
  EXPECT_EQ(std::strlen(block.HLLEventName), 16u) << "the HLL name fills its 17-byte field";
  EXPECT_TRUE(table.GuardsIntact());
}

TEST(SessionListRegistration, SecondRegistrationOfALetterChangesNothing) {
  SessionTable table;
  const uint32_t pid = GetHLLProcessId();
  ASSERT_EQ(table->AddNamedSession(Template(pid), 'D'), 1);
  const std::vector<uint8_t> before = table.Snapshot();
  for (char letter : {'D', 'd'}) {
    SCOPED_TRACE(LetterName(letter));
    // Either case of D, even from a different process id, is refused, and the table's bytes stay
    // identical.
    EXPECT_EQ(table->AddNamedSession(Template(pid + 4), letter), 0);
    EXPECT_EQ(table.Snapshot(), before) << "the first registration and SessionCount stay";
  }
}

// A registration left by an emulator that ended without unregistering gives
// way to the next one; a living emulator's registration does not.
TEST(SessionListRegistration, ALetterOfAnEmulatorThatEndedIsRegisteredAgain) {
  SessionTable table;
  EndedProcess emulator;
  ASSERT_TRUE(emulator.Ended()) << "the child did not start or end";
  const uint32_t dead = emulator.Pid();
  // Block K is written by hand as a registration of a process that has ended, counted once.
  table->Blocks['K' - 'A'] = Template(dead);
  table->Blocks['K' - 'A'].Index = 'K' - 'A';
  table->Blocks['K' - 'A'].ShortName = 'K';
  table->SessionCount = 1;
  // The dead registration is counted off before the new one is counted, so SessionCount stays at 1
  // rather than going to 2.
  ASSERT_EQ(table->AddNamedSession(Template(GetHLLProcessId()), 'k'), 1);
  EXPECT_EQ(table->SessionCount, 1) << "the dead registration was not counted off";
  EXPECT_EQ(table->Blocks['K' - 'A'].ProcessID, GetHLLProcessId());
  // K now belongs to this living process, so registering it again is refused.
  EXPECT_EQ(table->AddNamedSession(Template(dead), 'K'), 0) << "a living emulator's letter was taken";

  // The availability tests of the emulator's side see the letter free again.
  table->Blocks['L' - 'A'] = Template(dead);
  table->Blocks['L' - 'A'].Index = 'L' - 'A';
  table->Blocks['L' - 'A'].ShortName = 'L';
  table->SessionCount = 2;
  // L's owner has ended, so L is freed and the count drops from 2 to 1. K's living owner keeps it.
  table->ReclaimEndedSessions();
  EXPECT_TRUE(IsFreeBlock(table->Blocks['L' - 'A'], 'L' - 'A'));
  EXPECT_EQ(table->Blocks['K' - 'A'].ProcessID, GetHLLProcessId()) << "a living registration was freed";
  EXPECT_EQ(table->SessionCount, 1);
}

TEST(SessionListRegistration, ReclaimSessionsOfProcessFreesOnlyThatProcesssBlocks) {
  SessionTable table;
  const uint32_t pid = GetHLLProcessId();
  ASSERT_EQ(table->AddNamedSession(Template(pid), 'M'), 1);
  const uint32_t stale = pid + 4;
  for (char letter : {'N', 'P'}) {
    table->Blocks[letter - 'A'] = Template(stale);
    table->Blocks[letter - 'A'].Index = static_cast<uint32_t>(letter - 'A');
    table->Blocks[letter - 'A'].ShortName = letter;
  }
  table->SessionCount = 3;
  // Only the blocks of the given process, N and P, are freed, so the count drops from 3 to 1.
  table->ReclaimSessionsOfProcess(stale);
  EXPECT_EQ(table->SessionCount, 1);
  EXPECT_TRUE(IsFreeBlock(table->Blocks['N' - 'A'], 'N' - 'A'));
  EXPECT_TRUE(IsFreeBlock(table->Blocks['P' - 'A'], 'P' - 'A'));
  EXPECT_EQ(table->Blocks['M' - 'A'].ProcessID, pid) << "another process's registration was freed";
  // Free blocks hold process id 0, yet asking for 0 frees nothing.
  table->ReclaimSessionsOfProcess(0);
  EXPECT_EQ(table->SessionCount, 1) << "process id 0 names no registration";
  EXPECT_TRUE(table.GuardsIntact());
}

TEST(SessionListRegistration, AnEventThatCannotBeCreatedUndoesTheRegistration) {
  SessionTable table;
  // A mutex of the KEY event's name makes that creation fail (wrong type),
  // after the six other events were made.
  HANDLE squatter = CreateHLLMutex("KEY_EVENT_SESS_Q");
  ASSERT_NE(squatter, nullptr);
  // The failed creation of the seventh event makes the whole registration fail and leaves block Q
  // free and uncounted.
  EXPECT_EQ(table->AddNamedSession(Template(GetHLLProcessId()), 'Q'), 0);
  EXPECT_EQ(table->SessionCount, 0);
  EXPECT_TRUE(IsFreeBlock(table->Blocks['Q' - 'A'], 'Q' - 'A'));
  // The events made before the failure were closed again: no one holds them.
  for (const char* name : {"HLL_EVENT_SESS_Q", "PS_EVENT_SESS_Q", "CLOSE_EVENT_SESS_Q"}) {
    EXPECT_FALSE(EventExists(name)) << name;
  }
  CloseHLLHandle(squatter);
  // Once the conflicting mutex is closed, nothing blocks Q any more.
  EXPECT_EQ(table->AddNamedSession(Template(GetHLLProcessId()), 'Q'), 1) << "the letter is free again";
}

TEST(SessionListRegistration, FindAvailableName) {
  SessionTable table;
  // Returns the lowest letter whose block is not in use, or 0 when all 26 are taken.
  EXPECT_EQ(table->FindAvailableName(), 'A');
  table->Blocks[0].InUse = 1;
  table->Blocks[3].InUse = 1;
  EXPECT_EQ(table->FindAvailableName(), 'B') << "A and D in use";
  for (SessionBlock& block : table->Blocks) block.InUse = 1;
  EXPECT_EQ(table->FindAvailableName(), 0) << "all 26 in use";
  // Clears the hand-set flags, so the destructor does not try to remove blocks that were never
  // registered and own no events.
  for (SessionBlock& block : table->Blocks) block.InUse = 0;
}

TEST(SessionListRegistration, AvailableAndEstablished) {
  SessionTable table;
  ASSERT_EQ(table->AddNamedSession(Template(GetHLLProcessId()), 'E'), 1);
  struct Case {
    char letter;
    bool wantAvailable;
    char wantAfter;
    uint8_t wantEstablished;
  };
  const Case cases[] = {
      {'E', false, 'E', 1}, {'e', false, 'E', 1}, {'F', true, 'F', 0}, {'f', true, 'F', 0},
      {'[', false, '[', 0}, {'@', false, '@', 0}, {'\0', false, '\0', 0}, {'\xE5', false, '\xE5', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(LetterName(c.letter));
    char letter = c.letter;
    // IsSessionAvailable upper-cases in place like IsValidSession. IsSessionEstablished takes the
    // letter by value and still counts "e" as E.
    EXPECT_EQ(table->IsSessionAvailable(&letter), c.wantAvailable);
    EXPECT_EQ(letter, c.wantAfter);
    EXPECT_EQ(table->IsSessionEstablished(c.letter), c.wantEstablished);
  }
}

TEST(SessionListRegistration, RemoveSessionClosesItsEventsAndFreesTheBlock) {
  SessionTable table;
  ASSERT_EQ(table->AddNamedSession(Template(GetHLLProcessId()), 'G'), 1);
  ASSERT_EQ(table->AddNamedSession(Template(GetHLLProcessId()), 'H'), 1);
  SessionBlock& block = table->Blocks['G' - 'A'];
  table->SetWindowTitle('G', "emulator G");
  table->ConnectSessionPS("APPL_BLOCK_0000000100000002", 'G');
  // The event names are collected before removal because removal clears the whole block.
  std::vector<std::string> eventNames = {block.HLLEventName};
  for (const char* name : block.SessionEventNames) eventNames.push_back(name);

  // Returns false because another session, H, is still registered.
  EXPECT_FALSE(table->RemoveSession('g')) << "H is still registered";
  EXPECT_EQ(table->SessionCount, 1);
  EXPECT_TRUE(IsFreeBlock(block, 'G' - 'A'));
  for (const std::string& name : eventNames) EXPECT_FALSE(EventExists(name)) << name << " was not closed";

  // A free letter has nothing to remove: the count does not go down.
  table->RemoveSession('G');
  // J was never registered.
  table->RemoveSession('J');
  EXPECT_EQ(table->SessionCount, 1);
  EXPECT_EQ(table->Blocks['H' - 'A'].InUse, 1);
}

TEST(SessionListRegistration, RemoveSessionLeavesAnotherProcessesHandlesAlone) {
  SessionTable table;
  HANDLE ours = MarkedHandle();
  // A session registered by some other process: its handle values mean
  // nothing here and might equal one of ours.
  SessionBlock& block = table->Blocks['K' - 'A'];
  // The owner is another process, so the handle value must not be closed here. The test checks
  // this with a marked handle of its own.
  block.ProcessID = GetHLLProcessId() + 4;
  block.InUse = 1;
  block.SessionEventHandles[0].Store(ours);
  table->SessionCount = 1;
  AtomicStore(&Header()->jHLLAPILoaded, uint8_t{1});
  // Removing the last session returns true and clears jHLLAPILoaded in the shared header.
  EXPECT_TRUE(table->RemoveSession('K')) << "the last session went";
  EXPECT_EQ(AtomicLoad(&Header()->jHLLAPILoaded), 0) << "no session serves any more";
  EXPECT_TRUE(IsFreeBlock(block, 'K' - 'A'));
  EXPECT_EQ(table->SessionCount, 0);
  EXPECT_TRUE(StillMarked(ours));
  FreeHLLEvent(ours);
}

TEST(SessionListCopies, GetSessionByLetter) {
  SessionTable table;
  const uint32_t pid = GetHLLProcessId();
  ASSERT_EQ(table->AddNamedSession(Template(pid), 'A'), 1);

  // The lookup takes lower case and returns a copy of block A.
  const SessionBlock a = table->GetSession('a');
  EXPECT_EQ(std::memcmp(&a, &table->Blocks[0], sizeof(a)), 0) << "a copy of block A";
  const SessionBlock free = table->GetSession('M');
  EXPECT_TRUE(IsFreeBlock(free, 'M' - 'A')) << "a free letter gives the free block";
  for (char letter : kBadLetters) {
    SCOPED_TRACE(LetterName(letter));
    const SessionBlock copy = table->GetSession(letter);
    // A byte that is no letter gives an all-zero block, not a free one.
    EXPECT_TRUE(AllZero(&copy, sizeof(copy)));
  }

  // The copy is a snapshot: later changes in the table do not reach it.
  table->SetInhibitedStatus('A', 1);
  EXPECT_EQ(a.InhibitedStatus, 0);
}

// T and R both belong to this process, and the lowest letter, R, is returned. Id 0 matches no
// process even though free blocks hold it. The value of "R" passed as a number is only a process
// id.
TEST(SessionListCopies, GetSessionByProcessId) {
  SessionTable table;
  const uint32_t pid = GetHLLProcessId();
  ASSERT_EQ(table->AddNamedSession(Template(pid), 'T'), 1);
  ASSERT_EQ(table->AddNamedSession(Template(pid), 'R'), 1);
  struct Case {
    const char* name;
    uint32_t processId;
    char wantShortName;  // 0: an all-zero block
  };
  const Case cases[] = {
      {"own process: lowest letter", pid, 'R'},
      {"no session", pid + 4, 0},
      {"id 0 belongs to the free blocks, not to a process", 0, 0},
      {"the letter's code as a number is a process id", static_cast<uint32_t>('R'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionBlock copy = table->GetSession(c.processId);
    if (c.wantShortName == 0) {
      EXPECT_TRUE(AllZero(&copy, sizeof(copy)));
    } else {
      EXPECT_EQ(copy.ShortName, c.wantShortName);
      EXPECT_EQ(copy.ProcessID, pid);
    }
  }
}

// ProcessID, InUse, Reserved13, the connection names and CallerName are copied. The target keeps
// its own Index and ShortName, and InhibitedStatus is not taken.
TEST(SessionListCopies, ImitateSessionTakesOnlyTheTemplatesFields) {
  SessionBlock templ;
  templ.ProcessID = 0x1234;
  templ.InUse = 1;
  templ.Index = 20;
  templ.ShortName = 'U';
  std::memset(templ.Reserved13, 0x5A, sizeof(templ.Reserved13));
  std::strcpy(templ.ConnectedPSName, "APPL_BLOCK_0000000100000002");
  std::strcpy(templ.ConnectedWinName, "W");
  std::memset(templ.CallerName, 'x', sizeof(templ.CallerName));  // no NUL within the field
  templ.InhibitedStatus = 1;

  SessionBlock block;
  block.Index = 3;
  block.ShortName = 'D';
  block.ImitateSession(templ);
  EXPECT_EQ(block.ProcessID, 0x1234u);
  EXPECT_EQ(block.InUse, 1);
  EXPECT_EQ(std::memcmp(block.Reserved13, templ.Reserved13, sizeof(block.Reserved13)), 0);
  EXPECT_STREQ(block.ConnectedPSName, "APPL_BLOCK_0000000100000002");
  EXPECT_STREQ(block.ConnectedWinName, "W");
  // The unterminated source is copied to one byte short of the field, so 27 x's are followed by a
  // NUL.
  EXPECT_EQ(std::string(block.CallerName), std::string(27, 'x')) << "bounded by the field, NUL-terminated";
  EXPECT_EQ(block.Index, 3u);
  EXPECT_EQ(block.ShortName, 'D');
  EXPECT_EQ(block.InhibitedStatus, 0);
}

TEST(SessionListConnections, FirstApplicationKeepsThePresentationSpace) {
  SessionTable table;
  ASSERT_EQ(table->AddNamedSession(Template(GetHLLProcessId()), 'B'), 1);
  const SessionBlock& block = table->Blocks[1];
  const char* first = "APPL_BLOCK_0000000A0000000B";
  const char* second = "APPL_BLOCK_0000000C0000000D";

  // The first application to connect keeps the presentation space; a later connect leaves it
  // alone. Letters are taken in either case.
  table->ConnectSessionPS(first, 'b');
  table->ConnectSessionPS(second, 'B');
  EXPECT_STREQ(block.ConnectedPSName, first) << "the second does not take the PS";
  // Window connects overwrite, so the second name is the one stored.
  table->ConnectSessionWin(first, 'B');
  table->ConnectSessionWin(second, 'b');
  EXPECT_STREQ(block.ConnectedWinName, second) << "window services: the last one wins";

  table->DisconnectSessionPS('b');
  EXPECT_EQ(block.ConnectedPSName[0], '\0');
  table->ConnectSessionPS(second, 'B');
  EXPECT_STREQ(block.ConnectedPSName, second);
  table->DisconnectSessionWin('B');
  // The disconnect zeroes the whole window name, not just its first byte.
  for (char c : block.ConnectedWinName) EXPECT_EQ(c, '\0');
}

// A free window is taken, its holder gets kHeld and another caller gets kRefused. Only the holder
// can release it, and an empty or null name gets kFailed and changes nothing. The release steps
// return kFailed only to fill the step's result.
TEST(SessionListConnections, WindowIsTakenByOneApplicationAtATime) {
  using Take = SessionList::WinTake;
  SessionTable table;
  ASSERT_EQ(table->AddNamedSession(Template(GetHLLProcessId()), 'C'), 1);
  const SessionBlock& block = table->Blocks[2];
  const char* first = "APPL_BLOCK_0000000A0000000B";
  const char* second = "APPL_BLOCK_0000000C0000000D";
  struct Step {
    const char* name;
    std::function<Take(SessionList&)> op;
    Take want;
    const char* wantHolder;
  };
  const Step steps[] = {
      {"free: taken", [&](SessionList& l) { return l.TakeSessionWin(first, 'c'); }, Take::kTaken, first},
      {"taken again by its holder", [&](SessionList& l) { return l.TakeSessionWin(first, 'C'); }, Take::kHeld, first},
      {"refused to another", [&](SessionList& l) { return l.TakeSessionWin(second, 'C'); }, Take::kRefused, first},
      {"released only by its holder",
       [&](SessionList& l) { l.ReleaseSessionWin(second, 'C'); return Take::kFailed; }, Take::kFailed, first},
      {"released", [&](SessionList& l) { l.ReleaseSessionWin(first, 'c'); return Take::kFailed; }, Take::kFailed, ""},
      {"free again: the other takes it", [&](SessionList& l) { return l.TakeSessionWin(second, 'C'); }, Take::kTaken,
       second},
      {"no name", [&](SessionList& l) { return l.TakeSessionWin("", 'C'); }, Take::kFailed, second},
      {"null name", [&](SessionList& l) { return l.TakeSessionWin(nullptr, 'C'); }, Take::kFailed, second},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.op(*table), step.want);
    EXPECT_STREQ(block.ConnectedWinName, step.wantHolder);
  }
}

TEST(SessionListSetters, StoreIntoTheLettersBlock) {
  SessionTable table;
  // S is never registered; the setters still store into its block.
  const SessionBlock& block = table->Blocks['S' - 'A'];
  // These handle values are arbitrary numbers that are only stored and read back.
  HANDLE thread = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7654));
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10ABC));
  table->SetCaller("APPL_BLOCK_0000000100000002", 'S');
  table->SetNativeThreadHandle('S', thread);
  table->SetInhibitedStatus('S', 1);
  table->SetWindowHandle('S', window);
  table->SetWindowTitle('S', "Session S - emulator");
  EXPECT_STREQ(block.CallerName, "APPL_BLOCK_0000000100000002");
  EXPECT_EQ(block.NativeThreadHandle.Value, 0x7654u);
  EXPECT_EQ(block.InhibitedStatus, 1);
  EXPECT_EQ(block.WindowHandle.Value, 0x10ABCu);
  EXPECT_STREQ(block.WindowTitle, "Session S - emulator");
}

TEST(SessionListSetters, WindowTitleIsCutTo127Characters) {
  struct Case {
    const char* name;
    size_t length;
    size_t wantStored;
  };
  const Case cases[] = {
      {"empty", 0, 0}, {"short", 12, 12}, {"127 fits", 127, 127}, {"128 is cut", 128, 127}, {"300 is cut", 300, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTable table;
    SessionBlock& block = table->Blocks['W' - 'A'];
    // Filling the title with 0xCC before the call shows that every byte after the stored text is
    // written as zero.
    std::memset(block.WindowTitle, 0xCC, sizeof(block.WindowTitle));
    block.WindowHandle.Value = 0x1122334455667788ull;
    std::string title(c.length, 't');
    // The last character differs, so the expected text shows whether the final character was kept
    // or cut. A 128-character title stores 127 t's without its "e".
    if (c.length > 0) title.back() = 'e';
    table->SetWindowTitle('W', title.c_str());
    EXPECT_EQ(strnlen(block.WindowTitle, sizeof(block.WindowTitle)), c.wantStored);
    EXPECT_EQ(std::string(block.WindowTitle), title.substr(0, c.wantStored));
    for (size_t i = c.wantStored; i < sizeof(block.WindowTitle); ++i) {
      ASSERT_EQ(block.WindowTitle[i], '\0') << "byte " << i;
    }
    // Pad150 and WindowHandle follow the title field and must stay as they were.
    EXPECT_EQ(block.Pad150[0], 0);
    EXPECT_EQ(block.Pad150[1], 0);
    EXPECT_EQ(block.WindowHandle.Value, 0x1122334455667788ull) << "the field after the title is untouched";
  }
}

TEST(SessionListLetters, BadLettersChangeNothing) {
  SessionTable table;
  ASSERT_EQ(table->AddNamedSession(Template(GetHLLProcessId()), 'A'), 1);
  ASSERT_EQ(table->AddNamedSession(Template(GetHLLProcessId()), 'Z'), 1);
  // A and Z are registered and an application is listed, so the removals have something they could
  // wrongly remove.
  const std::unique_ptr<ApplicationBlock> application = NamedApplication(1);
  const ApplicationBlock* app = application.get();
  table->AddToHostNotificationList('A', app);
  table->AddToCloseNotificationList('Z', app);
  table->AddToKeyNotificationList('Z', app);
  const char* name = app->BlockName;
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x44));

  struct Case {
    const char* name;
    std::function<int(SessionList&, char)> op;
    int want;
    bool upperOnly;  // takes the letter as given: lower case is no letter to it
  };
  const Case cases[] = {
      {"AddNamedSession", [](SessionList& l, char c) { return l.AddNamedSession(Template(7), c); }, 0, false},
      {"IsSessionEstablished", [](SessionList& l, char c) { return int(l.IsSessionEstablished(c)); }, 0, false},
      {"RemoveSession", [](SessionList& l, char c) { l.RemoveSession(c); return 0; }, 0, false},
      {"ConnectSessionPS", [&](SessionList& l, char c) { l.ConnectSessionPS(name, c); return 0; }, 0, false},
      {"DisconnectSessionPS", [](SessionList& l, char c) { l.DisconnectSessionPS(c); return 0; }, 0, false},
      {"ConnectSessionWin", [&](SessionList& l, char c) { l.ConnectSessionWin(name, c); return 0; }, 0, false},
      {"DisconnectSessionWin", [](SessionList& l, char c) { l.DisconnectSessionWin(c); return 0; }, 0, false},
      {"TakeSessionWin", [&](SessionList& l, char c) { return int(l.TakeSessionWin(name, c)); }, 0, false},
      {"ReleaseSessionWin", [&](SessionList& l, char c) { l.ReleaseSessionWin(name, c); return 0; }, 0, false},
      {"SetCaller", [&](SessionList& l, char c) { l.SetCaller(name, c); return 0; }, 0, true},
      {"SetNativeThreadHandle", [&](SessionList& l, char c) { l.SetNativeThreadHandle(c, handle); return 0; }, 0,
       true},
      {"SetInhibitedStatus", [](SessionList& l, char c) { l.SetInhibitedStatus(c, 1); return 0; }, 0, true},
      {"SetWindowTitle", [](SessionList& l, char c) { l.SetWindowTitle(c, "title"); return 0; }, 0, true},
      {"SetWindowHandle",
       [](SessionList& l, char c) { l.SetWindowHandle(c, reinterpret_cast<HWND>(uintptr_t{0x99})); return 0; }, 0,
       true},
      {"AddToHostNotificationList", [&](SessionList& l, char c) { return l.AddToHostNotificationList(c, app); }, -1,
       true},
      {"AddToCloseNotificationList", [&](SessionList& l, char c) { return l.AddToCloseNotificationList(c, app); },
       -1, true},
      {"AddToKeyNotificationList", [&](SessionList& l, char c) { return l.AddToKeyNotificationList(c, app); }, -1,
       true},
      {"RemoveFromHostNotificationList",
       [&](SessionList& l, char c) { l.RemoveFromHostNotificationList(c, app); return 0; }, 0, true},
      {"RemoveFromCloseNotificationList",
       [&](SessionList& l, char c) { l.RemoveFromCloseNotificationList(c, app); return 0; }, 0, true},
      {"RemoveFromKeyNotificationList",
       [&](SessionList& l, char c) { l.RemoveFromKeyNotificationList(c, app); return 0; }, 0, true},
  };
  // The snapshot covers the guard zones too, so a write outside the table also fails the check.
  const std::vector<uint8_t> before = table.Snapshot();
  for (const Case& c : cases) {
    for (char letter : kBadLetters) {
      SCOPED_TRACE(std::string(c.name) + " letter " + LetterName(letter));
      EXPECT_EQ(c.op(*table, letter), c.want);
      ASSERT_EQ(table.Snapshot(), before) << "the table or a guard zone changed";
    }
  }
  // The lower-case twins of the registered letters A and Z.
  for (const Case& c : cases) {
    // The upperOnly operations take the letter as given. For them, "a" and "z" match no block even
    // though A and Z are registered.
    if (!c.upperOnly) continue;
    for (char letter : {'a', 'z'}) {
      SCOPED_TRACE(std::string(c.name) + " letter " + letter);
      EXPECT_EQ(c.op(*table, letter), c.want);
      ASSERT_EQ(table.Snapshot(), before);
    }
  }
}

namespace {

// The three notification lists behave alike, each on its own list and count.
struct ListKind {
  const char* name;
  // Member pointers to each list's add and remove, its entries and its count let one suite run
  // over all three lists.
  int (SessionList::*add)(char, const ApplicationBlock*);
  void (SessionList::*remove)(char, const ApplicationBlock*);
  char (SessionBlock::*entries)[kNotificationListSize][kApplNameSize];
  int32_t SessionBlock::*count;
};

const ListKind kListKinds[] = {
    {"host", &SessionList::AddToHostNotificationList, &SessionList::RemoveFromHostNotificationList,
     &SessionBlock::HostNotificationList, &SessionBlock::HostNotificationCount},
    {"close", &SessionList::AddToCloseNotificationList, &SessionList::RemoveFromCloseNotificationList,
     &SessionBlock::CloseNotificationList, &SessionBlock::CloseNotificationCount},
    {"key", &SessionList::AddToKeyNotificationList, &SessionList::RemoveFromKeyNotificationList,
     &SessionBlock::KeyNotificationList, &SessionBlock::KeyNotificationCount},
};

// Gives gtest a readable name for each parameter, such as "host list".
void PrintTo(const ListKind& kind, std::ostream* out) { *out << kind.name << " list"; }

class SessionListNotifications : public ::testing::TestWithParam<ListKind> {
 protected:
  // Calls the current kind's method through its member pointer on the table.
  int Add(char letter, const ApplicationBlock* app) { return ((*table_).*GetParam().add)(letter, app); }
  void Remove(char letter, const ApplicationBlock* app) { ((*table_).*GetParam().remove)(letter, app); }
  // Returns a reference to the letter's entry array of the current kind, so tests read it in
  // place.
  char (&Entries(char letter))[kNotificationListSize][kApplNameSize] {
    return table_->Blocks[letter - 'A'].*GetParam().entries;
  }
  int32_t Count(char letter) { return table_->Blocks[letter - 'A'].*GetParam().count; }
  // Only this kind's list of that letter may differ from `before`.
  void ExpectOtherListsUnchanged(const SessionBlock& before, char letter) {
    for (const ListKind& other : kListKinds) {
      // Member pointers are compared to skip the kind under test.
      if (other.entries == GetParam().entries) continue;
      const SessionBlock& now = table_->Blocks[letter - 'A'];
      EXPECT_EQ(std::memcmp(now.*other.entries, before.*other.entries, sizeof(now.*other.entries)), 0)
          << other.name << " list changed";
      EXPECT_EQ(now.*other.count, before.*other.count) << other.name << " count changed";
    }
  }
  SessionTable table_;
};

}  // namespace

TEST_P(SessionListNotifications, AddAppendsOnceAndStopsAtTwentySix) {
  auto apps = NamedApplications(27);
  const SessionBlock before = table_->Blocks['N' - 'A'];
  // Each new name is appended at the next index, 0 to 25.
  for (int i = 0; i < 26; ++i) ASSERT_EQ(Add('N', apps[i].get()), i);
  // A name already listed returns its present index and does not grow the list.
  EXPECT_EQ(Add('N', apps[3].get()), 3) << "a listed name gives its present index";
  EXPECT_EQ(Count('N'), 26);
  // The 27th name is refused with -1 and the count stays at 26.
  EXPECT_EQ(Add('N', apps[26].get()), -1) << "the list is full";
  EXPECT_EQ(Count('N'), 26);
  for (int i = 0; i < 26; ++i) EXPECT_STREQ(Entries('N')[i], apps[i]->BlockName) << "entry " << i;
  ExpectOtherListsUnchanged(before, 'N');
  // Lists are per letter: O's list of the same kind stays empty. N itself was never registered.
  EXPECT_EQ(table_->Blocks['O' - 'A'].*GetParam().count, 0) << "another letter's list";
}

TEST_P(SessionListNotifications, RemoveMovesLaterEntriesDown) {
  struct Case {
    const char* name;
    int listed;
    int removed;  // index of the removed entry
  };
  const Case cases[] = {
      {"index 1 of three", 3, 1}, {"first of three", 3, 0}, {"last of three", 3, 2},
      {"the only one", 1, 0},     {"one of a full list", 26, 7}, {"last of a full list", 26, 25},
  };
  auto apps = NamedApplications(26);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < c.listed; ++i) ASSERT_EQ(Add('P', apps[i].get()), i);
    const SessionBlock before = table_->Blocks['P' - 'A'];
    Remove('P', apps[c.removed].get());
    EXPECT_EQ(Count('P'), c.listed - 1);
    int want = 0;
    // The want index follows the source names and skips the removed one. For example, removing
    // index 1 of three expects apps[0] and then apps[2].
    for (int i = 0; i < c.listed - 1; ++i, ++want) {
      if (want == c.removed) ++want;
      EXPECT_STREQ(Entries('P')[i], apps[want]->BlockName) << "entry " << i;
    }
    // Entries from the new count up to the list size must be fully zeroed.
    for (int i = c.listed - 1; i < kNotificationListSize; ++i) {
      for (char byte : Entries('P')[i]) ASSERT_EQ(byte, '\0') << "entry " << i << " is not cleared";
    }
    ExpectOtherListsUnchanged(before, 'P');
    // A name not in the list changes nothing.
    const SessionBlock after = table_->Blocks['P' - 'A'];
    Remove('P', apps[c.removed].get());
    EXPECT_EQ(std::memcmp(&after, &table_->Blocks['P' - 'A'], sizeof(after)), 0);
    // Emptying the list lets the next case start fresh on the same table.
    for (int i = 0; i < c.listed; ++i) Remove('P', apps[i].get());
    ASSERT_EQ(Count('P'), 0);
  }
  EXPECT_TRUE(table_.GuardsIntact());
}

TEST_P(SessionListNotifications, NamelessApplicationIsNotListed) {
  std::unique_ptr<ApplicationBlock> nameless(new ApplicationBlock());
  std::unique_ptr<ApplicationBlock> unterminated(new ApplicationBlock());
  std::memset(unterminated->BlockName, 'n', sizeof(unterminated->BlockName));
  const std::vector<uint8_t> before = table_.Snapshot();
  // An empty name, a name filling its field without a NUL, and a null application are all refused
  // with -1. Removing null changes nothing.
  EXPECT_EQ(Add('N', nameless.get()), -1);
  EXPECT_EQ(Add('N', unterminated.get()), -1);
  EXPECT_EQ(Add('N', nullptr), -1);
  Remove('N', nullptr);
  EXPECT_EQ(table_.Snapshot(), before);
}

// The kind's name becomes the test's suffix, so results read host, close and key.
INSTANTIATE_TEST_SUITE_P(Lists, SessionListNotifications, ::testing::ValuesIn(kListKinds),
                         [](const ::testing::TestParamInfo<ListKind>& info) { return std::string(info.param.name); });

TEST(SessionListForget, ApplicationIsForgottenEverywhere) {
  SessionTable table;
  auto apps = NamedApplications(3);
  const ApplicationBlock* gone = apps[1].get();
  // Each of A, K and Z lists all three applications in every list kind.
  for (char letter : {'A', 'K', 'Z'}) {
    for (const auto& app : apps) {
      table->AddToHostNotificationList(letter, app.get());
      table->AddToCloseNotificationList(letter, app.get());
      table->AddToKeyNotificationList(letter, app.get());
    }
  }
  table->ConnectSessionPS(gone->BlockName, 'K');
  table->ConnectSessionWin(gone->BlockName, 'K');
  table->ConnectSessionPS(apps[0]->BlockName, 'Z');
  table->ConnectSessionWin(apps[2]->BlockName, 'Z');

  // The name is dropped from every list of every letter, and the connections it held on K are
  // cleared.
  table->ForgetApplication(gone->BlockName);
  for (char letter : {'A', 'K', 'Z'}) {
    SCOPED_TRACE(std::string("session ") + letter);
    const SessionBlock& block = table->Blocks[letter - 'A'];
    for (const ListKind& kind : kListKinds) {
      SCOPED_TRACE(kind.name);
      // Three entries become two, with apps[2] moved down to index 1 and index 2 cleared.
      EXPECT_EQ(block.*kind.count, 2);
      EXPECT_STREQ((block.*kind.entries)[0], apps[0]->BlockName);
      EXPECT_STREQ((block.*kind.entries)[1], apps[2]->BlockName);
      EXPECT_EQ((block.*kind.entries)[2][0], '\0');
    }
  }
  EXPECT_EQ(table->Blocks['K' - 'A'].ConnectedPSName[0], '\0');
  EXPECT_EQ(table->Blocks['K' - 'A'].ConnectedWinName[0], '\0');
  EXPECT_STREQ(table->Blocks['Z' - 'A'].ConnectedPSName, apps[0]->BlockName) << "other applications keep theirs";
  EXPECT_STREQ(table->Blocks['Z' - 'A'].ConnectedWinName, apps[2]->BlockName);

  // An empty name is that of no application: nothing is cleared for it.
  table->DisconnectSessionPS('Z');
  const std::vector<uint8_t> before = table.Snapshot();
  table->ForgetApplication("");
  table->ForgetApplication(nullptr);
  EXPECT_EQ(table.Snapshot(), before);
}

// Each operation runs once while the next list mutex lock is made to fail. It must return its
// failure value and leave the table's bytes as they were.
TEST(SessionListLocking, AFailedLockDoesNothing) {
  const std::unique_ptr<ApplicationBlock> listed = NamedApplication(1);
  const std::unique_ptr<ApplicationBlock> other = NamedApplication(2);
  const ApplicationBlock* app = listed.get();
  const char* name = other->BlockName;
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x44));
  // Each operation would change the table or give a result other than
  // `failed` if it got its lock.
  struct Case {
    const char* name;
    std::function<int(SessionList&)> op;
    int failed;
  };
  const Case cases[] = {
      {"AddNamedSession", [](SessionList& l) { return l.AddNamedSession(Template(GetHLLProcessId()), 'B'); }, 0},
      {"GetSession(letter)", [](SessionList& l) { return int(l.GetSession('A').ProcessID); }, 0},
      {"GetSession(pid)", [](SessionList& l) { return int(l.GetSession(GetHLLProcessId()).ShortName); }, 0},
      {"RemoveSession", [](SessionList& l) { l.RemoveSession('A'); return 0; }, 0},
      // B's presentation space is free; A's is held, which a connect leaves alone.
      {"ConnectSessionPS", [&](SessionList& l) { l.ConnectSessionPS(name, 'B'); return 0; }, 0},
      {"DisconnectSessionPS", [](SessionList& l) { l.DisconnectSessionPS('A'); return 0; }, 0},
      {"ConnectSessionWin", [&](SessionList& l) { l.ConnectSessionWin(name, 'A'); return 0; }, 0},
      {"DisconnectSessionWin", [](SessionList& l) { l.DisconnectSessionWin('A'); return 0; }, 0},
      // B's window is free, A's is held by `app`: with the lock the take gets B's and the release frees A's.
      {"TakeSessionWin", [&](SessionList& l) { return int(l.TakeSessionWin(name, 'B')); }, 0},
      {"ReleaseSessionWin", [&](SessionList& l) { l.ReleaseSessionWin(app->BlockName, 'A'); return 0; }, 0},
      {"SetCaller", [&](SessionList& l) { l.SetCaller(name, 'A'); return 0; }, 0},
      {"SetNativeThreadHandle", [&](SessionList& l) { l.SetNativeThreadHandle('A', handle); return 0; }, 0},
      {"SetInhibitedStatus", [](SessionList& l) { l.SetInhibitedStatus('A', 1); return 0; }, 0},
      {"SetWindowTitle", [](SessionList& l) { l.SetWindowTitle('A', "new title"); return 0; }, 0},
      {"SetWindowHandle",
       [](SessionList& l) { l.SetWindowHandle('A', reinterpret_cast<HWND>(uintptr_t{0x99})); return 0; }, 0},
      {"AddToHostNotificationList", [&](SessionList& l) { return l.AddToHostNotificationList('A', other.get()); }, -1},
      {"AddToCloseNotificationList", [&](SessionList& l) { return l.AddToCloseNotificationList('A', other.get()); },
       -1},
      {"AddToKeyNotificationList", [&](SessionList& l) { return l.AddToKeyNotificationList('A', other.get()); }, -1},
      {"RemoveFromHostNotificationList", [&](SessionList& l) { l.RemoveFromHostNotificationList('A', app); return 0; },
       0},
      {"RemoveFromCloseNotificationList",
       [&](SessionList& l) { l.RemoveFromCloseNotificationList('A', app); return 0; }, 0},
      {"RemoveFromKeyNotificationList", [&](SessionList& l) { l.RemoveFromKeyNotificationList('A', app); return 0; },
       0},
      {"ForgetApplication", [&](SessionList& l) { l.ForgetApplication(app->BlockName); return 0; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTable table;
    // A is registered, `app` is in all three of its lists and holds its window and presentation
    // space, so each operation has something to change.
    ASSERT_EQ(table->AddNamedSession(Template(GetHLLProcessId()), 'A'), 1);
    ASSERT_EQ(table->AddToHostNotificationList('A', app), 0);
    ASSERT_EQ(table->AddToCloseNotificationList('A', app), 0);
    ASSERT_EQ(table->AddToKeyNotificationList('A', app), 0);
    table->ConnectSessionWin(app->BlockName, 'A');
    table->ConnectSessionPS(app->BlockName, 'A');
    const std::vector<uint8_t> before = table.Snapshot();

    FailNextHLLMutexLocks(1);
    const int result = c.op(*table);
    // Resetting the count to 0 stops a fault the operation did not use from reaching the next
    // calls.
    FailNextHLLMutexLocks(0);
    EXPECT_EQ(result, c.failed);
    EXPECT_EQ(table.Snapshot(), before) << "the table changed without its lock";

    // The same call with its lock does something: the case is meaningful.
    const int locked = c.op(*table);
    // Run again with its lock, the operation must change the table or return something else.
    // Otherwise the failed run proves nothing.
    EXPECT_TRUE(locked != c.failed || table.Snapshot() != before) << "the case proves nothing";
  }
}
