// Window Status (104) and Query Window Coordinates (103) end to end: an
// application of either bitness asks, the 64-bit emulator host's frame
// window moves, sizes, shows, hides and comes to the front, and this
// process reads the real window back with the window functions.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/xproc/window_fixture.h"

namespace {

class WindowStatus : public WindowServicesTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowServicesTest::SetUp());
    ConnectWindow('A');
    ConnectWindow('B');
    a_ = FindFrame('A');
    b_ = FindFrame('B');
    ASSERT_NE(a_, nullptr);
    ASSERT_NE(b_, nullptr);
  }
  // B the foreground window. (Under Wine the foreground moves without a
  // change of the z-order; the z-order follows only SetWindowPos.)
  void BForeground() {
    ASSERT_EQ(StatusRc(StatusRecord('B', 1, kFront)), 0);
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == b_; })) << "B never became the foreground window";
  }
  // The frame of `letter` the last window of the z-order.
  void ToBack(char letter) {
    ASSERT_EQ(StatusRc(StatusRecord(letter, 1, kBack)), 0);
    ASSERT_EQ(GetWindow(letter == 'A' ? a_ : b_, GW_HWNDNEXT), nullptr);
  }
  HWND a_ = nullptr;
  HWND b_ = nullptr;
};

TEST_P(WindowStatus, SetMovesSizesShowsAndHidesTheRealWindow) {
  struct Case {
    const char* name;
    uint16_t flags;
    int x, y, cx, cy;
    RECT wantRect;  // left, top, right, bottom
    bool wantVisible, wantIconic, wantZoomed;
    std::vector<std::string> wantJava;
  };
  // Each case starts from A shown, normal, at 100,80 sized 600 x 400.
  const RECT settled{100, 80, 700, 480};
  const Case kCases[] = {
      {"resize", kResize, 0, 0, 500, 300, {100, 80, 600, 380}, true, false, false, {}},
      {"move, also to the left of the screen", kMove, -20, 35, 0, 0, {-20, 35, 580, 435}, true, false, false, {}},
      {"resize and move", kResize | kMove, 10, 20, 300, 200, {10, 20, 310, 220}, true, false, false, {}},
      {"resize with minimize: resized, not minimized", kResize | kMinimize, 0, 0, 400, 250, {100, 80, 500, 330},
       true, false, false, {}},
      {"hide", kHide, 0, 0, 0, 0, settled, false, false, false, {"SetVisible(false)"}},
      {"show and hide: shown", kShow | kHide, 0, 0, 0, 0, settled, true, false, false, {"SetVisible(true)"}},
      {"minimize", kMinimize, 0, 0, 0, 0, {0, 0, 0, 0}, true, true, false, {}},
      {"maximize", kMaximize, 0, 0, 0, 0, {0, 0, 0, 0}, true, false, true, {}},
      {"minimize before maximize", kMinimize | kMaximize, 0, 0, 0, 0, {0, 0, 0, 0}, true, true, false, {}},
      {"restore", kRestore, 0, 0, 0, 0, settled, true, false, false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Settle('A'));
    Java();
    const std::string record = StatusRecord('A', 1, c.flags, c.x, c.y, c.cx, c.cy);
    const HllCall call = Status(record);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), 0);
    EXPECT_EQ(call.data, record) << "option 1 gives the caller its own record back";
    EXPECT_TRUE(call.guardsOk);
    EXPECT_EQ(Java(), c.wantJava);
    EXPECT_EQ(IsWindowVisible(a_) != FALSE, c.wantVisible);
    EXPECT_EQ(IsIconic(a_) != FALSE, c.wantIconic);
    EXPECT_EQ(IsZoomed(a_) != FALSE, c.wantZoomed);
    if (c.wantRect.right != 0) {
      const RECT r = RectOf(a_);
      EXPECT_EQ(r.left, c.wantRect.left);
      EXPECT_EQ(r.top, c.wantRect.top);
      EXPECT_EQ(r.right, c.wantRect.right);
      EXPECT_EQ(r.bottom, c.wantRect.bottom);
    }
  }
  ASSERT_NO_FATAL_FAILURE(Settle('A'));
  EXPECT_FALSE(IsIconic(a_) || IsZoomed(a_)) << "restore brings the window back";
}

TEST_P(WindowStatus, ZOrderAndForeground) {
  struct Case {
    const char* name;
    uint16_t flags;
    uint32_t insertAfter;
    bool wantAForeground;
    bool wantALast;  // A the last window of the z-order
  };
  // Each case starts with B the foreground window and the last one, A above it.
  const Case kCases[] = {
      {"to the front", kFront, 0, true, false},
      {"z-order: top", kZOrder, 3, true, false},
      {"z-order and to the back: only the z-order runs", kZOrder | kBack, 3, true, false},
      {"to the back", kBack, 0, false, true},
      {"to the front and to the back: only the front runs", kFront | kBack, 0, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(BForeground());
    ASSERT_NO_FATAL_FAILURE(ToBack('B'));
    const HllCall call = Status(StatusRecord('A', 1, c.flags, 0, 0, 0, 0, c.insertAfter));
    EXPECT_EQ(RcOf(call), 0);
    EXPECT_TRUE(call.guardsOk);
    if (c.wantAForeground) {
      EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == a_; })) << "A never became the foreground window";
    }
    EXPECT_EQ(GetWindow(a_, GW_HWNDNEXT) == nullptr, c.wantALast);
    EXPECT_EQ(IsAbove(a_, b_), !c.wantALast);
  }
}

// The system refuses the emulator the foreground: the library answers 516
// on the emulator's side and the application's process brings the window to
// the top itself, so the application sees 0.
TEST_P(WindowStatus, RefusedForegroundIsBroughtToTopByTheApplication) {
  ASSERT_NO_FATAL_FAILURE(ToBack('A'));
  ASSERT_NO_FATAL_FAILURE(BForeground());
  ASSERT_EQ(Host().Ask("foreground A refuse")["foreground"], "refused");
  const std::string record = StatusRecord('A', 1, kFront);
  const HllCall call = Status(record);
  EXPECT_EQ(RcOf(call), 0) << "516 reached the application";
  EXPECT_EQ(call.data, record);
  EXPECT_TRUE(WaitUntil([&] { return IsAbove(a_, b_); })) << "the window was not brought to the top";
  EXPECT_NE(GetForegroundWindow(), a_);
  ASSERT_EQ(Host().Ask("foreground A allow")["foreground"], "allowed");
}

TEST_P(WindowStatus, QueryReportsTheRealWindow) {
  struct Case {
    const char* name;
    std::vector<uint16_t> steps;  // option 1 flags on A
    bool aForeground;             // then A, or else B, becomes the foreground window
    uint16_t wantFlags;
  };
  const Case kCases[] = {
      {"shown, not in front", {}, false, kShow | kBack},
      {"shown, in front", {}, true, kShow | kFront},
      {"minimized, not in front: no maximized bit", {kMaximize, kMinimize}, false, kShow | kMinimize | kBack},
      {"maximized", {kMaximize}, false, kShow | kMaximize | kBack},
      {"hidden", {kHide}, false, kHide | kBack},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Settle('A', 30, 40, 500, 350));
    for (uint16_t flags : c.steps) ASSERT_EQ(StatusRc(StatusRecord('A', 1, flags)), 0);
    if (c.aForeground) {
      ASSERT_EQ(StatusRc(StatusRecord('A', 1, kFront)), 0);
      ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == a_; }));
    } else {
      ASSERT_NO_FATAL_FAILURE(BForeground());
    }
    Java();
    const std::string record = StatusRecord('A', 2, 0xFFFF, 1, 2, 3, 4, 0x5A5A5A5A);
    const HllCall call = Status(record);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), 0);
    EXPECT_TRUE(call.guardsOk);
    EXPECT_EQ(At<uint16_t>(call.data, 6), c.wantFlags);
    const RECT r = RectOf(a_);
    EXPECT_EQ(At<int32_t>(call.data, 8), r.left);
    EXPECT_EQ(At<int32_t>(call.data, 12), r.top);
    EXPECT_EQ(At<int32_t>(call.data, 16), r.right - r.left);
    EXPECT_EQ(At<int32_t>(call.data, 20), r.bottom - r.top);
    EXPECT_EQ(call.data.substr(0, 6), record.substr(0, 6)) << "letter, reserved bytes and option come back";
    EXPECT_EQ(At<uint32_t>(call.data, 24), 0x5A5A5A5Au) << "insert-after comes back";
    EXPECT_EQ(Java(), (std::vector<std::string>{"IsVisible()", "QueryWindowCoordinates()"}));
  }
}

// The extended query's window handle lies at offset 20 in both builds: 8
// bytes for a 64-bit application, the low 4 for a 32-bit one, whose copy
// ends at 24 (the rest of its buffer stays as it was).
TEST_P(WindowStatus, ExtendedQueryLayoutOfEachBuild) {
  const bool narrow = GetParam() == Bits::k32;
  ASSERT_NO_FATAL_FAILURE(Settle('A'));
  RECT client{};
  ASSERT_TRUE(GetClientRect(a_, &client));
  const std::vector<int> lengths = narrow ? std::vector<int>{24, 28} : std::vector<int>{28};
  for (int len : lengths) {
    SCOPED_TRACE("length " + std::to_string(len));
    Java();
    const std::string record = StatusRecord('A', 3, 0, 0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555);
    const HllCall call = Call(104, record, len);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), 0);
    EXPECT_EQ(LengthOf(call), len);
    EXPECT_TRUE(call.guardsOk);
    ASSERT_EQ(call.data.size(), 28u);
    EXPECT_EQ(At<uint16_t>(call.data, 6) & (kShow | kHide), kShow);
    // The font cell: the client area over 80 columns and 24 rows, width at 8, height at 10.
    EXPECT_EQ(At<uint16_t>(call.data, 8), (client.right - client.left) / 80);
    EXPECT_EQ(At<uint16_t>(call.data, 10), (client.bottom - client.top) / 24);
    EXPECT_EQ(At<int32_t>(call.data, 12), 0x22222222) << "y comes back as given";
    EXPECT_EQ(At<uint16_t>(call.data, 16), 1);
    EXPECT_EQ(At<uint16_t>(call.data, 18), 1);
    if (narrow) {
      EXPECT_EQ(At<uint32_t>(call.data, 20), static_cast<uint32_t>(HandleValue(a_)));
      EXPECT_EQ(call.data.substr(24), std::string(4, '\x55')) << "a 32-bit application gets 24 bytes";
    } else {
      EXPECT_EQ(At<uint64_t>(call.data, 20), HandleValue(a_));
    }
    EXPECT_EQ(Java(), (std::vector<std::string>{"IsVisible()", "GetFontDimensions()"}));
  }
}

TEST_P(WindowStatus, OtherOptionsAnswerZeroAndDoNothing) {
  ASSERT_NO_FATAL_FAILURE(Settle('A'));
  const RECT before = RectOf(a_);
  Java();
  for (int option : {0, 4, 5, 6, 255}) {
    SCOPED_TRACE("option " + std::to_string(option));
    const std::string record = StatusRecord('A', static_cast<uint8_t>(option), 0xFFFF, 1, 2, 3, 4, 3);
    const HllCall call = Status(record);
    EXPECT_EQ(RcOf(call), 0);
    EXPECT_EQ(call.data, record);
    EXPECT_TRUE(call.guardsOk);
  }
  EXPECT_TRUE(Java().empty());
  const RECT after = RectOf(a_);
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_TRUE(IsWindowVisible(a_) && !IsIconic(a_) && !IsZoomed(a_));
}

TEST_P(WindowStatus, QueryWindowCoordinates) {
  ASSERT_NO_FATAL_FAILURE(Settle('A', 10, 20, 600, 380));
  ASSERT_NO_FATAL_FAILURE(Settle('B', 250, 150, 300, 200));
  // Blank or NUL: the connected presentation space's session, here B.
  ASSERT_EQ(RcOf(Call(1, std::string("B"), 1)), 0);
  struct Case {
    const char* name;
    std::string letter;
    RECT want;  // left, top, right, bottom
  };
  const Case kCases[] = {
      {"named A", "A", {10, 20, 610, 400}},
      {"lower-case b", "b", {250, 150, 550, 350}},
      {"blank: the connected session", " ", {250, 150, 550, 350}},
      {"NUL: the connected session", std::string(1, '\0'), {250, 150, 550, 350}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Java();
    std::string record(20, '\x77');
    record[0] = c.letter[0];
    const HllCall call = Call(103, record, 20);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), 0);
    EXPECT_TRUE(call.guardsOk);
    EXPECT_EQ(call.data.substr(1, 3), std::string(3, '\0'));
    EXPECT_EQ(At<int32_t>(call.data, 4), c.want.left);
    EXPECT_EQ(At<int32_t>(call.data, 8), c.want.bottom);
    EXPECT_EQ(At<int32_t>(call.data, 12), c.want.right);
    EXPECT_EQ(At<int32_t>(call.data, 16), c.want.top);
    EXPECT_EQ(Java(), std::vector<std::string>{"QueryWindowCoordinates()"});
  }
}

// The emulator's coordinates text, staged: read only when all its markers
// stand in order (function 103 within 39 characters after " L"); otherwise
// 9 and the caller's record as it was.
TEST_P(WindowStatus, CoordinatesTextIsReadOnlyWhenWhole) {
  struct Case {
    const char* name;
    std::string text;  // "x" first: the host drops the blanks before it
    int want103, want104;
    int32_t left, bottom, right, top;
  };
  const Case kCases[] = {
      {"whole", "x L10 B400 R610 T20W", 0, 0, 10, 400, 610, 20},
      {"text after W", "x L-7 B5 R3 T-1Wmore B9", 0, 0, -7, 5, 3, -1},
      {"no W", "x L10 B400 R610 T20", 9, 9},
      {"no B", "x L10 R610 T20W", 9, 9},
      {"no L", "x10 B400 R610 T20W", 9, 9},
      {"an edge that is no number", "x L10 B4o0 R610 T20W", 9, 9},
      {"more than 39 characters after L: only 104 reads it", "x L-100000000 B-100000000 R-100000000 T-100000W", 9,
       0, -100000000, -100000000, -100000000, -100000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Host().Ask("coords A " + c.text)["coords"], c.text);
    std::string coords(20, '\x77');
    coords[0] = 'A';
    const HllCall q = Call(103, coords, 20);
    EXPECT_EQ(RcOf(q), c.want103);
    EXPECT_TRUE(q.guardsOk);
    if (c.want103 == 0) {
      EXPECT_EQ(q.data[0], 'x') << "byte 0 of the reply is kept";
      EXPECT_EQ(At<int32_t>(q.data, 4), c.left);
      EXPECT_EQ(At<int32_t>(q.data, 8), c.bottom);
      EXPECT_EQ(At<int32_t>(q.data, 12), c.right);
      EXPECT_EQ(At<int32_t>(q.data, 16), c.top);
    } else {
      EXPECT_EQ(q.data, coords);
    }
    const std::string record = StatusRecord('A', 2, 0, 1, 2, 3, 4, 5);
    const HllCall status = Status(record);
    EXPECT_EQ(RcOf(status), c.want104);
    EXPECT_TRUE(status.guardsOk);
    if (c.want104 == 0) {
      EXPECT_EQ(At<int32_t>(status.data, 8), c.left);
      EXPECT_EQ(At<int32_t>(status.data, 12), c.top);
      EXPECT_EQ(At<int32_t>(status.data, 16), c.right - c.left);
      EXPECT_EQ(At<int32_t>(status.data, 20), c.bottom - c.top);
    } else {
      EXPECT_EQ(status.data, record);
    }
  }
  ASSERT_EQ(Host().Ask("coords A")["coords"], "real");
}

INSTANTIATE_TEST_SUITE_P(Clients, WindowStatus, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
