// The session exports when no memory can be had: an allocation that fails
// (here every one of the calling thread, the trace's records among them)
// gives a code, never an exception into the caller.
//
// This program's operator new is replaced: while a thread has armed it,
// every allocation of that thread fails; otherwise it is malloc.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "utlapi/utl_sessions.h"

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

TEST(UTLSessionsWithoutMemory, EveryExportAnswersACode) {
  // The trace makes its record on the heap.
  ASSERT_TRUE(SetEnvironmentVariableA("UTL_DEBUG", "yes"));
  char buffer[64];
  char letter[] = "A";
  char show[] = "N";
  struct Case {
    const char* name;
    int (*call)(char* buffer, char* letter, char* show);
  };
  const Case kCases[] = {
      {"UTLGetSessions", [](char* b, char*, char*) { return UTLGetSessions(7, b, 64, 4); }},
      {"UTLGetSessionStatus", [](char*, char* l, char*) { return UTLGetSessionStatus(7, l, 1); }},
      {"UTLListSessions", [](char* b, char*, char*) { return UTLListSessions(0, b, 64, nullptr, 1); }},
      {"UTLGetConfiguration", [](char* b, char*, char*) { return UTLGetConfiguration(7, b, 64); }},
      {"UTLGetSessionHandle", [](char*, char* l, char*) { return UTLGetSessionHandle(7, l); }},
      {"UTLStartSession", [](char*, char* l, char* s) { return UTLStartSession(7, l, s); }},
      {"UTLStopSession", [](char*, char*, char*) { return UTLStopSession(7); }},
      {"UTLSessionOn", [](char*, char*, char*) { return UTLSessionOn(7); }},
      {"UTLSessionOff", [](char*, char*, char*) { return UTLSessionOff(7); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int result = 0;
    bool threw = false;
    {
      NoMemory noMemory;
      try {
        result = c.call(buffer, letter, show);
      } catch (...) {
        threw = true;
      }
    }
    EXPECT_FALSE(threw) << "an exception crossed the export";
    EXPECT_EQ(result, -9);
  }
  SetEnvironmentVariableA("UTL_DEBUG", nullptr);
}

// The dialog procedure runs under the window system: it drops the records
// it cannot make and still ends the dialog on Cancel.
TEST(UTLSessionsWithoutMemory, TheDialogProcedureGoesOn) {
  ASSERT_TRUE(SetEnvironmentVariableA("UTL_DEBUG", "yes"));
  INT_PTR result = FALSE;
  bool threw = false;
  {
    NoMemory noMemory;
    try {
      result = ListSessionsProc(nullptr, WM_COMMAND, IDCANCEL, 0);
    } catch (...) {
      threw = true;
    }
  }
  EXPECT_FALSE(threw);
  EXPECT_EQ(result, TRUE);
  SetEnvironmentVariableA("UTL_DEBUG", nullptr);
}

}  // namespace
