// The utility interface when no memory can be had: no exception ever crosses
// an export. The trace drops a record it cannot make and the call goes on,
// answering what it answers with memory; a call whose own work needs memory
// answers -9 and does nothing.
//
// This program's operator new is replaced: while a thread has armed it,
// every allocation of that thread fails; otherwise it is malloc.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "tests/support/utl_trace_folder.h"
#include "utlapi/utl_client.h"
#include "utlapi/utl_event_tables.h"
#include "utlapi/utl_extension.h"
#include "utlapi/utl_fixed_answers.h"
#include "utlapi/utl_keys.h"
#include "utlapi/utl_parameters.h"
#include "utlapi/utl_screen.h"
#include "utlapi/utl_sessions.h"
#include "utlapi/utl_trace.h"
#include "utlapi/utl_versions.h"
#include "utlapi/utl_waits.h"

namespace {

thread_local bool g_failAllocations = false;

void* Allocate(std::size_t size) {
  if (g_failAllocations) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t size) noexcept {
  if (g_failAllocations) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

// Every allocation of this thread fails while it lives.
class NoMemory {
 public:
  NoMemory() { g_failAllocations = true; }
  ~NoMemory() { g_failAllocations = false; }
};

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

// No bridge answers in this process: a client with a session letter gets as
// far as its connect, which fails; a stranger is turned away at the lookup.
constexpr UTLHandle kStranger = 0x6E6F0001;
constexpr UTLHandle kClient = 0x6E6F0002;
constexpr UTLHandle kNewcomer = 0x6E6F0003;
constexpr char kLetter = 'Q';
constexpr WORD kTable = 7;
constexpr int kNoMemoryAnswer = -9;

struct Outcome {
  int result = 0;
  bool threw = false;
};

template <typename Call>
Outcome RunWithoutMemory(Call call) {
  Outcome outcome;
  NoMemory noMemory;
  try {
    outcome.result = call();
  } catch (...) {
    outcome.threw = true;
  }
  return outcome;
}

long TraceFileSize() {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(kUTLTraceFileName, GetFileExInfoStandard, &data)) return 0;
  return static_cast<long>(data.nFileSizeLow);
}

int EventsInTable() { return static_cast<int>(UTLEventTables(kLetter).Count(kTable)); }

class UTLWithoutMemory : public UTLTraceFolderTest {
 protected:
  void SetUp() override {
    UTLTraceFolderTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(UTLRegisterClient(kClient, 0), 1);
    const char session[] = {kLetter, '\0'};
    UTLClients().FindClient(kClient)->SetSessionName(session);
    UTLExtensionInitTable();
  }
  void TearDown() override {
    UTLEventTables(kLetter).Clear(kTable);
    UTLUnregisterClient(kClient);
    UTLUnregisterClient(kNewcomer);
    UTLTraceFolderTest::TearDown();
  }
};

TEST_F(UTLWithoutMemory, EachFamilyAnswersAsWithMemoryOrMinusNine) {
  struct Case {
    const char* name;
    int (*call)(char* buffer);
    bool ownWorkNeedsMemory;  // -9 without memory, else the answer with memory
    int (*state)();           // what the call changes; null: nothing to look at
  };
  const Case kCases[] = {
      // client registry and parameters
      {"UTLRegisterClient", [](char*) { return UTLRegisterClient(kNewcomer, 0); }, true,
       [] { return UTLGetParameter(kNewcomer, 1); }},
      {"UTLGetParameter", [](char*) { return UTLGetParameter(kClient, 12); }, false, nullptr},
      // screen
      {"UTLGetString", [](char* b) { return UTLGetString(kStranger, 1, 1, b, 8); }, false, nullptr},
      // keys and versions
      {"UTLSendKey", [](char*) { char keys[] = "@E"; return UTLSendKey(kStranger, keys); }, false, nullptr},
      {"UTLGetUTLAPIVersion", [](char* b) { return UTLGetUTLAPIVersion(b, 64); }, false, nullptr},
      // waits: the key wait runs other exports inside its own records
      {"UTLWaitForString", [](char*) { char text[] = "x"; return UTLWaitForString(kStranger, 1, 1, text, 0); },
       false, nullptr},
      {"UTLWaitForKey", [](char*) { char key[] = "@E"; return UTLWaitForKey(kClient, key, 0); }, false,
       [] { return UTLGetParameter(kClient, kUTLParmWait); }},
      // event tables
      {"UTLAddWaitForString",
       [](char*) { char text[] = "x"; return UTLAddWaitForString(kClient, kTable, 1, 1, 1, text); }, true,
       EventsInTable},
      {"UTLWaitForEvent", [](char*) { return UTLWaitForEvent(kClient, kTable, 0); }, true,
       [] { return UTLGetParameter(kClient, kUTLParmWait); }},
      // the extension entry (218: UTLGetUTLAPIVersion)
      {"UTLExtensionEntry",
       [](char* b) {
         int function = 218, length = 63, rc = 0, p5 = 0, p6 = 0;
         return UTLExtensionEntry(&function, b, &length, &rc, &p5, &p6);
       },
       false, nullptr},
      // fixed answers
      {"UTLGetLayoutName", [](char* b) { return UTLGetLayoutName(kStranger, b, 64); }, false, nullptr},
      // the session group; none of these reaches session control here
      {"UTLGetSessions", [](char* b) { return UTLGetSessions(kStranger, b, 64, 4); }, false, nullptr},
      {"UTLGetSessionStatus", [](char*) { char l[] = "A"; return UTLGetSessionStatus(kStranger, l, 1); }, false,
       nullptr},
      {"UTLListSessions", [](char* b) { return UTLListSessions(0, b, 10, nullptr, 1); }, false, nullptr},
      {"UTLGetConfiguration", [](char* b) { return UTLGetConfiguration(kStranger, b, 64); }, false, nullptr},
      {"UTLGetSessionHandle", [](char*) { char l[] = "A"; return UTLGetSessionHandle(kStranger, l); }, false,
       nullptr},
      {"UTLStartSession",
       [](char*) {
         char notALetter[] = "AB", show[] = "N";
         return UTLStartSession(kStranger, notALetter, show);
       },
       false, nullptr},
      {"UTLStopSession", [](char*) { return UTLStopSession(kStranger); }, false, nullptr},
      {"UTLSessionOn", [](char*) { return UTLSessionOn(kStranger); }, false, nullptr},
      {"UTLSessionOff", [](char*) { return UTLSessionOff(kStranger); }, false, nullptr},
  };
  // The event wait has an event to copy.
  char text[] = "y";
  ASSERT_EQ(UTLAddWaitForString(kClient, kTable, 9, 1, 1, text), 1);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char buffer[64] = {};
    const int stateBefore = c.state != nullptr ? c.state() : 0;
    const long fileBefore = TraceFileSize();
    const Outcome without = RunWithoutMemory([&] { return c.call(buffer); });
    EXPECT_FALSE(without.threw) << "an exception crossed the export";
    EXPECT_EQ(TraceFileSize(), fileBefore) << "a record was written without memory";
    if (c.state != nullptr) EXPECT_EQ(c.state(), stateBefore) << "changed without memory";

    const int with = c.call(buffer);
    EXPECT_GT(TraceFileSize(), fileBefore) << "no record with memory";
    if (c.ownWorkNeedsMemory) {
      EXPECT_EQ(without.result, kNoMemoryAnswer);
      EXPECT_NE(with, kNoMemoryAnswer) << "the case does not show the failed allocation";
    } else {
      EXPECT_EQ(without.result, with) << "the trace changed the answer";
    }
  }
}

// A UTL_DEBUG too long to be read without the heap turns the trace off.
TEST_F(UTLWithoutMemory, ALongUtlDebugThatCannotBeReadTracesNothing) {
  const std::string value = "yes" + std::string(200, '!');
  Debug(value.c_str());
  EXPECT_TRUE(UTLTracing());
  const long fileBefore = TraceFileSize();
  bool tracing = true;
  const Outcome outcome = RunWithoutMemory([&] {
    tracing = UTLTracing();
    return UTLGetParameter(kClient, 12);
  });
  EXPECT_FALSE(outcome.threw);
  EXPECT_FALSE(tracing);
  EXPECT_EQ(outcome.result, 64);
  EXPECT_EQ(TraceFileSize(), fileBefore);
}

// The dialog procedure runs under the window system: it drops the records
// it cannot make and still ends the dialog on Cancel.
TEST_F(UTLWithoutMemory, TheDialogProcedureGoesOn) {
  const Outcome outcome =
      RunWithoutMemory([] { return static_cast<int>(ListSessionsProc(nullptr, WM_COMMAND, IDCANCEL, 0)); });
  EXPECT_FALSE(outcome.threw);
  EXPECT_EQ(outcome.result, TRUE);
}

}  // namespace
