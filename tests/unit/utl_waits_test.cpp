// The pure parts of the utility interface's waits: the connection status
// read from an operator information area, the byte search over screen text,
// the session-control status tests, and the lists of an event table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "utlapi/utl_event_tables.h"
#include "utlapi/utl_waits.h"

namespace {

// The expected values show that formats '1' and '9' use different bits for the same row, and that
// type 3 with no indicator turns a code of 5 into 0 but passes 4 through. Types 4 and 11 answer 1
// whatever the bytes, while types 0, 7 and 12 answer the code.
TEST(UTLConnectionStatus, EachTypeDecodesItsIndicatorBytes) {
  struct Case {
    const char* name;
    char format;
    std::vector<std::pair<int, uint8_t>> bytes;
    uint16_t type;
    uint16_t n;  // the return code of Copy OIA
    int want;
  };
  const Case kCases[] = {
      {"type 1, nothing set", '1', {}, 1, 0, 0},
      {"type 1, nothing set, answered 4", '1', {}, 1, 4, 4},
      {"type 1 row 1, format 1", '1', {{89, 0x20}}, 1, 0, 1},
      {"type 1 row 1, format 9", '9', {{89, 0x04}}, 1, 0, 1},
      {"type 1, format 9 ignores format 1's bit", '9', {{89, 0x20}}, 1, 0, 0},
      {"type 1 row 2", '9', {{90, 0x08}}, 1, 0, 3},
      {"type 1 row 3", '1', {{89, 0x08}}, 1, 0, 4},
      {"type 1 row 4: busy", '1', {{89, 0x80}}, 1, 0, 5},
      {"type 1 row 5", '1', {{89, 0x10}}, 1, 0, 6},
      {"type 1 row 6: system wait", '1', {{91, 0x20}}, 1, 4, 8},
      {"type 1 row 7, format 1", '1', {{90, 0x10}}, 1, 0, 9},
      {"type 1 row 7, format 9", '9', {{90, 0x04}}, 1, 0, 9},
      {"type 1, the first row wins", '1', {{89, 0xA0}, {91, 0x20}}, 1, 0, 1},
      {"type 1, another format: the code", 'X', {{89, 0x80}}, 1, 5, 5},
      {"type 2 row 1", '1', {{81, 0x10}}, 2, 0, 1},
      {"type 2 row 2", '1', {{81, 0x20}}, 2, 0, 2},
      {"type 2 row 3, format 1", '1', {{81, 0x08}}, 2, 0, 3},
      {"type 2 row 3, format 9", '9', {{81, 0x10}}, 2, 0, 3},
      {"type 2 row 4", '9', {{81, 0x04}}, 2, 0, 4},
      {"type 2, none", '1', {}, 2, 0, 5},
      {"type 2, another format", 'X', {{81, 0x10}}, 2, 0, 5},
      {"type 3 row 1", '1', {{88, 0x08}}, 3, 0, 1},
      {"type 3 row 2", '1', {{88, 0x10}}, 3, 0, 2},
      {"type 3 row 3", '1', {{88, 0x20}}, 3, 0, 3},
      {"type 3 row 3 whatever the format", 'X', {{89, 0x80}}, 3, 0, 3},
      {"type 3, none, answered 5", '1', {}, 3, 5, 0},
      {"type 3, none, answered 4", '1', {}, 3, 4, 4},
      {"type 4", '1', {}, 4, 5, 1},
      {"type 11", 'X', {}, 11, 0, 1},
      {"type 7: the code", '1', {{89, 0x20}}, 7, 4, 4},
      {"type 0: the code", '1', {}, 0, 5, 5},
      {"type 12: the code", '1', {}, 12, 4, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Zeroed first, so only byte 0 (the format) and the listed bytes are set.
    uint8_t oia[kUTLOiaSize] = {};
    oia[0] = static_cast<uint8_t>(c.format);
    for (const auto& [index, value] : c.bytes) oia[index] = value;
    EXPECT_EQ(UTLDecodeConnectionStatus(oia, c.type, c.n), c.want);
  }
}

TEST(UTLFindBytes, LooksPastNulBytes) {
  // NULs come before and between the matches, so a search that stopped at the first NUL would give
  // up after the first byte.
  const char hay[] = {'a', '\0', '\0', 'R', 'E', 'D', '\0', 'R', 'E'};
  struct Case {
    const char* needle;
    size_t size;  // of the hay searched
    int64_t want;
  };
  // An empty needle is found at 0 even in empty hay. With size 5 the hay ends at "RE", so "RED",
  // which needs index 5, is not found.
  const Case kCases[] = {
      {"RED", sizeof(hay), 3}, {"RE", sizeof(hay), 3}, {"", sizeof(hay), 0},
      {"D", sizeof(hay), 5},   {"RED", 5, -1},         {"REDX", sizeof(hay), -1},
      {"E", 0, -1},            {"", 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.needle);
    EXPECT_EQ(UTLFindBytes(hay, c.size, c.needle, std::strlen(c.needle)), c.want) << "size " << c.size;
  }
}

TEST(UTLHostStatus, NoServerIsNeitherConnectedNorDisconnected) {
  // Bits: 1 started, 2 host link, 4 registered; 9 is no session-control server.
  EXPECT_TRUE(UTLHostConnected(7, 7));
  EXPECT_FALSE(UTLHostConnected(5, 7));
  EXPECT_TRUE(UTLHostConnected(3, 3));
  EXPECT_FALSE(UTLHostConnected(9, 7));
  EXPECT_FALSE(UTLHostConnected(9, 3));
  // Only 0 and 1 count as disconnected here; 5, though it lacks the host-link bit, does not.
  EXPECT_TRUE(UTLHostDisconnected(0));
  EXPECT_TRUE(UTLHostDisconnected(1));
  EXPECT_FALSE(UTLHostDisconnected(5));
  EXPECT_FALSE(UTLHostDisconnected(9));
}

std::vector<uint32_t> Ids(const UTLEventTable& table) {
  std::vector<UTLEventView> views;
  // Views are listed in the table's order, so Ids shows the order of adding.
  table.Views(&views);
  std::vector<uint32_t> ids;
  for (const UTLEventView& view : views) ids.push_back(view.id);
  return ids;
}

UTLEvent* NewEvent(UTLHandle client, uint32_t id) {
  // The event is made on the heap because the table keeps the pointer. RemoveEvent hands it back
  // for the caller to delete.
  UTLEvent* event = new UTLEvent(client, id);
  event->Type = kUTLEventWait;
  return event;
}

TEST(UTLEventTable, KeepsTheOrderOfAddingAndRemovesTheFirstMatch) {
  UTLEventTable table;
  // AddEvent answers the count after adding, counting 1 to 4 here.
  EXPECT_EQ(table.AddEvent(NewEvent(1, 10)), 1u);
  EXPECT_EQ(table.AddEvent(NewEvent(2, 10)), 2u);
  EXPECT_EQ(table.AddEvent(NewEvent(1, 11)), 3u);
  EXPECT_EQ(table.AddEvent(NewEvent(1, 10)), 4u);
  EXPECT_EQ(Ids(table), (std::vector<uint32_t>{10, 10, 11, 10}));

  struct Case {
    const char* name;
    UTLHandle client;
    uint32_t id;
    bool wantFound;
    std::vector<uint32_t> wantLeft;
  };
  // The cases run in order on the same table, each starting from what the one before left.
  // Removing (1, 10) takes the first match, the head, so the later (1, 10) stays until the third
  // case.
  const Case kCases[] = {
      {"the head", 1, 10, true, {10, 11, 10}},
      {"another client's id", 3, 10, false, {10, 11, 10}},
      {"the tail, the first of client 1's", 1, 10, true, {10, 11}},
      {"the tail again", 1, 11, true, {10}},
      {"the only one", 2, 10, true, {}},
      {"empty", 2, 10, false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UTLEvent* removed = table.RemoveEvent(c.client, c.id);
    EXPECT_EQ(removed != nullptr, c.wantFound);
    if (removed != nullptr) {
      EXPECT_EQ(removed->ClientHandle, c.client);
      // A removed event comes back unlinked on both sides.
      EXPECT_EQ(removed->prev, nullptr);
      EXPECT_EQ(removed->next, nullptr);
    }
    delete removed;
    EXPECT_EQ(Ids(table), c.wantLeft);
    EXPECT_EQ(table.Count(), c.wantLeft.size());
  }
  // Links stay whole in both directions: adding after removals appends.
  table.AddEvent(NewEvent(1, 20));
  table.AddEvent(NewEvent(1, 21));
  delete table.RemoveEvent(1, 20);
  table.AddEvent(NewEvent(1, 22));
  EXPECT_EQ(Ids(table), (std::vector<uint32_t>{21, 22}));
  // Clear empties the table, and it still takes new events afterwards.
  table.Clear();
  EXPECT_EQ(Ids(table), std::vector<uint32_t>{});
  EXPECT_EQ(table.Count(), 0u);
  table.AddEvent(NewEvent(1, 23));
  EXPECT_EQ(Ids(table), std::vector<uint32_t>{23});
  table.Clear();
}

TEST(UTLEvent, KeepsItsOwnCopyOfTheText) {
  // A fresh event has no text, and -1 in its length, row and type.
  UTLEvent event(1, 2);
  EXPECT_EQ(event.Text, nullptr);
  EXPECT_EQ(event.TextLength, -1);
  EXPECT_EQ(event.Row, -1);
  EXPECT_EQ(event.Type, -1);
  char text[] = "READY";
  ASSERT_TRUE(event.SetText(text, 5));
  // Changing the caller's buffer after SetText leaves the event's text alone, so the event keeps a
  // copy.
  text[0] = 'X';
  EXPECT_STREQ(event.Text, "READY");
  EXPECT_EQ(event.TextLength, 5);
  // An empty text of length 0 gives an empty NUL-ended copy, not a null pointer.
  ASSERT_TRUE(event.SetText("", 0));
  EXPECT_STREQ(event.Text, "");
  EXPECT_EQ(event.TextLength, 0);
}

}  // namespace
