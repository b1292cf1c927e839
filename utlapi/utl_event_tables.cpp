/*
 * Holds the wait events of each session letter's tables, and the exports that add, delete and
 * clear them. Each UTLEvent owns a copy of its text and is linked into a UTLEventTable; the
 * UTLEventTableSet guards its tables with its lock. Delete frees an unlinked event after that lock
 * is let go. Every export traces its entry and finds the handle's client and session letter
 * through TableLetter. It then works on that letter's set, so clients bound to one session share
 * its tables. Events are told apart by client handle and id. Nothing here calls the bridge.
 */
#include "utlapi/utl_event_tables.h"

#include <cstring>
#include <new>

#include "utlapi/utl_call.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_trace.h"

UTLEvent::UTLEvent(UTLHandle client, uint32_t id) : ClientHandle(client), EventId(id) {}

UTLEvent::~UTLEvent() { delete[] Text; }

bool UTLEvent::SetText(const char* text, size_t n) {
  // The bound keeps n + 1 within the allocation and n within the int32_t TextLength.
  if (n > INT32_MAX - 1) return false;
  // The value-initialized array ends in a NUL after the n copied bytes.
  char* copy = new (std::nothrow) char[n + 1]();
  if (copy == nullptr) return false;
  std::memcpy(copy, text, n);
  // The old text is freed only once the copy exists, so a failed allocation keeps the event's
  // previous text and length.
  delete[] Text;
  Text = copy;
  TextLength = static_cast<int32_t>(n);
  return true;
}

uint32_t UTLEventTable::AddEvent(UTLEvent* event) {
  event->next = nullptr;
  event->prev = tail_;
  if (tail_ != nullptr) {
    tail_->next = event;
  } else {
    head_ = event;
  }
  tail_ = event;
  // Returns the count after the append; the first event of an empty table gives 1.
  return ++count_;
}

void UTLEventTable::Clear() {
  for (UTLEvent* event = tail_; event != nullptr;) {
    // prev is read before the node is deleted; the walk ends with the table empty.
    UTLEvent* before = event->prev;
    delete event;
    event = before;
  }
  head_ = nullptr;
  tail_ = nullptr;
  count_ = 0;
}

UTLEvent* UTLEventTable::RemoveEvent(UTLHandle client, uint32_t id) {
  UTLEvent* event = head_;
  while (event != nullptr && (event->ClientHandle != client || event->EventId != id)) event = event->next;
  if (event == nullptr) return nullptr;
  (event->prev != nullptr ? event->prev->next : head_) = event->next;
  (event->next != nullptr ? event->next->prev : tail_) = event->prev;
  // The unlinked event goes back to the caller, which owns and frees it.
  event->prev = nullptr;
  event->next = nullptr;
  --count_;
  return event;
}

bool UTLEventTable::Views(std::vector<UTLEventView>* out) const {
  out->clear();
  // The containers have no way but an exception to say they got no memory;
  // it ends here, and the lock held over the walk is let go on the way out.
  try {
    for (const UTLEvent* event = head_; event != nullptr; event = event->next) {
      UTLEventView view;
      view.id = event->EventId;
      view.type = event->Type;
      view.row = event->Row;
      view.col = event->Col;
      view.settleTime = event->SettleTime;
      // A null Text leaves the view's text empty; otherwise TextLength bytes are copied, NUL bytes
      // included.
      if (event->Text != nullptr) view.text.assign(event->Text, static_cast<size_t>(event->TextLength));
      out->push_back(std::move(view));
    }
  } catch (const std::bad_alloc&) {
    // A partial result is dropped, so false comes with an empty vector.
    out->clear();
    return false;
  }
  return true;
}

void UTLEventTableSet::Add(uint32_t table, UTLEvent* event) {
  HLLSectionGuard guard(lock_);
  // tables_ is indexed unchecked; AddEvent, DeleteEvent and ClearTable below pass only a table
  // that TableLetter accepted.
  tables_[table].AddEvent(event);
}

void UTLEventTableSet::Clear(uint32_t table) {
  HLLSectionGuard guard(lock_);
  tables_[table].Clear();
}

bool UTLEventTableSet::Delete(uint32_t table, UTLHandle client, uint32_t id) {
  UTLEvent* removed = nullptr;
  {
    HLLSectionGuard guard(lock_);
    removed = tables_[table].RemoveEvent(client, id);
  }
  // The event is freed after the lock is let go; when nothing matched, removed is nullptr and
  // delete does nothing.
  delete removed;
  return removed != nullptr;
}

bool UTLEventTableSet::Views(uint32_t table, std::vector<UTLEventView>* out) {
  HLLSectionGuard guard(lock_);
  return tables_[table].Views(out);
}

uint32_t UTLEventTableSet::Count(uint32_t table) {
  HLLSectionGuard guard(lock_);
  return tables_[table].Count();
}

namespace {

// What an add stores beside the client and the id.
struct EventSpec {
  // type has no default because every add names it first; the other fields take these defaults
  // when the braces stop early, as {kUTLEventWait} does.
  int32_t type;
  WORD row = 0;
  WORD col = 0;
  WORD settle = 0;
  const char* text = nullptr;
};

// Cursor waits use a position, string waits use a position and a text, and key waits use a text
// only.
bool HasPosition(int32_t type) { return type == kUTLEventString || type == kUTLEventStringNotAt || type == kUTLEventCursor; }
bool HasText(int32_t type) { return type == kUTLEventString || type == kUTLEventStringNotAt || type == kUTLEventKey; }

// The session letter of the handle's client when the table number is in
// range; else 0, with the answer (-1 or -303) in *answer.
char TableLetter(UTLHandle handle, WORD table, int* answer) {
  UTLClientRef client = UTLFindSessionClient(handle);
  const char letter = client ? client->SessionLetter() : '\0';
  // The client is checked first, so an unregistered handle or one without a session answers
  // kUTLUnknownClient even with a bad table. The client reference goes at return, and only the
  // letter is kept.
  if (letter == '\0') {
    *answer = kUTLUnknownClient;
    return letter;
  }
  if (table >= kUTLEventTableCount) {
    *answer = kUTLBadTable;
    return '\0';
  }
  return letter;
}

int AddEvent(UTLHandle handle, WORD table, WORD id, const EventSpec& spec) {
  // A null text is refused before any lookup, so it answers kUTLBadArgument even for an unknown
  // handle.
  if (HasText(spec.type) && spec.text == nullptr) return kUTLBadArgument;
  int answer = 0;
  const char letter = TableLetter(handle, table, &answer);
  if (letter == '\0') return answer;
  UTLEvent* event = new (std::nothrow) UTLEvent(handle, id);
  if (event == nullptr) return kUTLSystemError;
  event->Type = spec.type;
  // Fields the type does not use are not set here.
  if (HasPosition(spec.type)) {
    event->Row = spec.row;
    event->Col = spec.col;
  }
  if (spec.type == kUTLEventHostQuiet) event->SettleTime = spec.settle;
  if (HasText(spec.type) && !event->SetText(spec.text, std::strlen(spec.text))) {
    delete event;
    return kUTLSystemError;
  }
  // The event passes to the letter's set, which frees it on Clear or Delete.
  UTLEventTables(letter).Add(table, event);
  return kUTLOk;
}

int DeleteEvent(UTLHandle handle, WORD table, WORD id) {
  int answer = 0;
  const char letter = TableLetter(handle, table, &answer);
  if (letter == '\0') return answer;
  // No event with this client and id answers kUTLUnknownClient, the same code as an unknown
  // handle.
  return UTLEventTables(letter).Delete(table, handle, id) ? kUTLOk : kUTLUnknownClient;
}

int ClearTable(UTLHandle handle, WORD table) {
  int answer = 0;
  const char letter = TableLetter(handle, table, &answer);
  if (letter == '\0') return answer;
  // Clears the whole table, including the events of every other client bound to the session.
  UTLEventTables(letter).Clear(table);
  return kUTLOk;
}

}  // namespace

extern "C" int WINAPI UTLAddWait(UTLHandle client, WORD table, WORD id) {
  UTLTrace({"UTLAddWait Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTable=", UTLTraceNumber(table), "\r\nEvent=",
            UTLTraceNumber(id)});
  // {kUTLEventWait} sets only the type; row, column, settle time and text keep their defaults.
  return UTLExit("UTLAddWait Exit\r\nRet Code=", AddEvent(client, table, id, {kUTLEventWait}));
}

extern "C" int WINAPI UTLAddWaitForCursor(UTLHandle client, WORD table, WORD id, WORD row, WORD col) {
  UTLTrace({"UTLAddWaitForCursor Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTable=", UTLTraceNumber(table),
            "\r\nEvent=", UTLTraceNumber(id), "\r\nRow=", UTLTraceNumber(row), "\r\nCol=", UTLTraceNumber(col)});
  return UTLExit("UTLAddWaitForCursor Exit\r\nRet Code=", AddEvent(client, table, id, {kUTLEventCursor, row, col}));
}

extern "C" int WINAPI UTLAddWaitForCursorMove(UTLHandle client, WORD table, WORD id) {
  UTLTrace({"UTLAddWaitForCursorMove Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTable=", UTLTraceNumber(table),
            "\r\nEvent=", UTLTraceNumber(id)});
  return UTLExit("UTLAddWaitForCursorMove Exit\r\nRet Code=", AddEvent(client, table, id, {kUTLEventCursorMove}));
}

extern "C" int WINAPI UTLAddWaitForString(UTLHandle client, WORD table, WORD id, WORD row, WORD col, char* text) {
  UTLTrace({"UTLAddWaitForString Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTable=", UTLTraceNumber(table),
            "\r\nEvent=", UTLTraceNumber(id), "\r\nRow=", UTLTraceNumber(row), "\r\nCol=", UTLTraceNumber(col),
            "\r\nWaitString=", text});
  return UTLExit("UTLAddWaitForString Exit\r\nRet Code=",
                 AddEvent(client, table, id, {kUTLEventString, row, col, 0, text}));
}

extern "C" int WINAPI UTLAddWaitForStringNotAt(UTLHandle client, WORD table, WORD id, WORD row, WORD col,
                                               char* text) {
  UTLTrace({"UTLAddWaitForStringNotAt Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTable=", UTLTraceNumber(table),
            "\r\nEvent=", UTLTraceNumber(id), "\r\nRow=", UTLTraceNumber(row), "\r\nCol=", UTLTraceNumber(col),
            "\r\nWaitString=", text});
  return UTLExit("UTLAddWaitForStringNotAt Exit\r\nRet Code=",
                 AddEvent(client, table, id, {kUTLEventStringNotAt, row, col, 0, text}));
}

extern "C" int WINAPI UTLAddWaitHostQuiet(UTLHandle client, WORD table, WORD id, WORD settleMs) {
  UTLTrace({"UTLAddWaitHostQuiet Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTable=", UTLTraceNumber(table),
            "\r\nEvent=", UTLTraceNumber(id), "\r\nSettletime=", UTLTraceNumber(settleMs)});
  return UTLExit("UTLAddWaitHostQuiet Exit\r\nRet Code=",
                 AddEvent(client, table, id, {kUTLEventHostQuiet, 0, 0, settleMs}));
}

extern "C" int WINAPI UTLAddWaitForHostConnect(UTLHandle client, WORD table, WORD id) {
  UTLTrace({"UTLAddWaitForHostConnect Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTable=", UTLTraceNumber(table),
            "\r\nEvent=", UTLTraceNumber(id)});
  return UTLExit("UTLAddWaitForHostConnect Exit\r\nRet Code=", AddEvent(client, table, id, {kUTLEventHostConnect}));
}

extern "C" int WINAPI UTLAddWaitForHostDisconnect(UTLHandle client, WORD table, WORD id) {
  UTLTrace({"UTLAddWaitForHostDisconnect Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTable=",
            UTLTraceNumber(table), "\r\nEvent=", UTLTraceNumber(id)});
  return UTLExit("UTLAddWaitForHostDisconnect Exit\r\nRet Code=",
                 AddEvent(client, table, id, {kUTLEventHostDisconnect}));
}

extern "C" int WINAPI UTLAddWaitForKey(UTLHandle client, WORD table, WORD id, char* key) {
  UTLTrace({"UTLAddWaitForKey Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTable=", UTLTraceNumber(table),
            "\r\nEvent=", UTLTraceNumber(id), "\r\nKey=", key});
  // The key text is stored as the event's text, with no position.
  return UTLExit("UTLAddWaitForKey Exit\r\nRet Code=", AddEvent(client, table, id, {kUTLEventKey, 0, 0, 0, key}));
}

extern "C" int WINAPI UTLDeleteEvent(UTLHandle client, WORD table, WORD id) {
  UTLTrace({"UTLDeleteEvent Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTable=", UTLTraceNumber(table),
            "\r\nEvent=", UTLTraceNumber(id)});
  return UTLExit("UTLDeleteEvent Exit\r\nRet Code=", DeleteEvent(client, table, id));
}

extern "C" int WINAPI UTLClearEventTable(UTLHandle client, WORD table) {
  UTLTrace({"UTLClearEventTable Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTable=", UTLTraceNumber(table)});
  return UTLExit("UTLClearEventTable Exit\r\nRet Code=", ClearTable(client, table));
}
