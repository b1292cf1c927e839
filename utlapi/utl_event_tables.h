// Event tables: a caller describes several conditions at once, each a wait
// event with an id of its own choosing, in one of 50 numbered tables, and
// UTLWaitForEvent polls every event of the table and answers the id of the
// first that holds.
//
// Tables belong to a session letter, not to a client: every client of the
// process whose session name begins with that letter shares the letter's 50
// tables, and each event keeps the handle of the client that added it.
//
// Threads: the store is process-wide; one lock per letter guards the links of
// its tables. It is held only inside one UTLEventTableSet method, never while
// the bridge is called: a wait reads a copy of its table at every pass, so
// events added or deleted meanwhile by another thread count from the next
// pass on.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/os_layer.h"
#include "utlapi/utl_client.h"

constexpr uint32_t kUTLEventTableCount = 50;
constexpr uint32_t kUTLEventLetterCount = 26;  // 'A' to 'Z'

// What an event waits for; the number is its Type.
enum UTLEventType : int32_t {
  kUTLEventString = 0,          // the text at Row and Col equals Text
  kUTLEventStringNotAt = 1,     // the text read at Row and Col differs from Text
  kUTLEventCursor = 2,          // the cursor is at Row and Col
  kUTLEventCursorMove = 3,      // the cursor left where it was when the wait began
  kUTLEventKey = 4,             // the key intercepted in a pass equals Text
  kUTLEventHostQuiet = 5,       // the host has been quiet for SettleTime ms
  kUTLEventWait = 6,            // the host is neither busy nor in system wait
  kUTLEventHostConnect = 7,     // session control reports the host link up
  kUTLEventHostDisconnect = 8,  // session control reports it down
};

// One wait event: a node of its table's list, on the heap.
class UTLEvent {
 public:
  UTLEvent(UTLHandle client, uint32_t id);
  ~UTLEvent();
  UTLEvent(const UTLEvent&) = delete;
  UTLEvent& operator=(const UTLEvent&) = delete;

  // Keeps a copy of n bytes of the text; false (nothing changed) when no
  // memory can be had.
  bool SetText(const char* text, size_t n);

  // The record's fields, in this order; -1 and null where unused.
  char* Text = nullptr;  // owned, NUL-terminated
  int32_t TextLength = -1;
  UTLEvent* prev = nullptr;
  UTLEvent* next = nullptr;
  UTLHandle ClientHandle;
  uint32_t EventId;
  int32_t Row = -1;
  int32_t Col = -1;
  int32_t SettleTime = -1;
  int32_t Type = -1;
};

// What a wait reads of one event in a pass.
struct UTLEventView {
  uint32_t id = 0;
  int32_t type = -1;
  int32_t row = -1;
  int32_t col = -1;
  int32_t settleTime = -1;
  std::string text;
};

// The events of one table in the order they were added. Events left in a
// table when the library unloads are not freed.
class UTLEventTable {
 public:
  UTLEventTable() = default;
  UTLEventTable(const UTLEventTable&) = delete;
  UTLEventTable& operator=(const UTLEventTable&) = delete;

  // Appends at the tail; the new count.
  uint32_t AddEvent(UTLEvent* event);
  // Deletes every event, the last first.
  void Clear();
  // Unlinks the first event (from the head) of that client and id and hands
  // it to the caller; null when none matches.
  UTLEvent* RemoveEvent(UTLHandle client, uint32_t id);
  // Copies of the events, head first; false (and none) when no memory can
  // be had for them.
  bool Views(std::vector<UTLEventView>* out) const;
  uint32_t Count() const { return count_; }

 private:
  UTLEvent* head_ = nullptr;
  UTLEvent* tail_ = nullptr;
  uint32_t count_ = 0;
};

// The 50 tables of one session letter, with the lock that guards them.
class UTLEventTableSet {
 public:
  UTLEventTableSet() = default;
  UTLEventTableSet(const UTLEventTableSet&) = delete;
  UTLEventTableSet& operator=(const UTLEventTableSet&) = delete;

  // Each on table number below kUTLEventTableCount.
  void Add(uint32_t table, UTLEvent* event);
  void Clear(uint32_t table);
  // Deletes the first event of that client and id; false when none matches.
  bool Delete(uint32_t table, UTLHandle client, uint32_t id);
  bool Views(uint32_t table, std::vector<UTLEventView>* out);
  uint32_t Count(uint32_t table);

 private:
  HLLCriticalSection lock_;
  UTLEventTable tables_[kUTLEventTableCount];
};

// The set of a session letter 'A' to 'Z': the process's store of 26 sets is
// a process-wide static (exports/process_statics.cpp), built before DllMain.
UTLEventTableSet& UTLEventTables(char letter);

extern "C" {
// Ordinals 578 to 586: adds an event to the table of the client's letter.
// 1 added; -1 unknown client or no session letter; -303 table 50 or more;
// -2 a null text (before anything else); -9 no memory for the event.
int WINAPI UTLAddWait(UTLHandle client, WORD table, WORD id);
int WINAPI UTLAddWaitForCursor(UTLHandle client, WORD table, WORD id, WORD row, WORD col);
int WINAPI UTLAddWaitForCursorMove(UTLHandle client, WORD table, WORD id);
int WINAPI UTLAddWaitForString(UTLHandle client, WORD table, WORD id, WORD row, WORD col, char* text);
int WINAPI UTLAddWaitForStringNotAt(UTLHandle client, WORD table, WORD id, WORD row, WORD col, char* text);
int WINAPI UTLAddWaitHostQuiet(UTLHandle client, WORD table, WORD id, WORD settleMs);
int WINAPI UTLAddWaitForHostConnect(UTLHandle client, WORD table, WORD id);
int WINAPI UTLAddWaitForHostDisconnect(UTLHandle client, WORD table, WORD id);
int WINAPI UTLAddWaitForKey(UTLHandle client, WORD table, WORD id, char* key);
// Ordinal 587: deletes the first event the client added with that id; 1, or
// -1 when there is none (also for an unknown client); -303 table 50 or more.
int WINAPI UTLDeleteEvent(UTLHandle client, WORD table, WORD id);
// Ordinal 589: deletes every event of the table, whoever added it.
int WINAPI UTLClearEventTable(UTLHandle client, WORD table);
// Ordinal 588: the id of the first event of the table (in the order they
// were added) that holds in a pass; -4 when the deadline passes, also in the
// pass in which one held; -1; -303; -9 when no memory can be had for the
// copy of the table. For its time the client's wait setting is NWAIT and a
// keystroke intercept runs, every intercepted key passed on.
int WINAPI UTLWaitForEvent(UTLHandle client, WORD table, WORD timeout);
}
