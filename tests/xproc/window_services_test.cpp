// The window-service functions 101 to 106 across processes: the answers the
// application's process gives by itself, who holds a session's window,
// Change Switch List Name and Change PS Window Name on the real frame, and
// windows that are gone or not the emulator's.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/xproc/window_fixture.h"

namespace {

const std::string kKeepTitle = "@@@@@DO***NOTHING@@@@@";

std::string Letter(char c) { return std::string(1, c); }

// A top-level window of this test process, owned and served by a thread of
// its own, so that anything done to it would really happen and show.
class ForeignWindow {
 public:
  ForeignWindow(const char* windowClass, const char* title) {
    HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([=] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = DefWindowProcA;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = windowClass;
      RegisterClassA(&wc);
      window_ = CreateWindowExA(0, windowClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200, 320, 240, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
      threadId_ = GetCurrentThreadId();
      SetEvent(made);
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
      DestroyWindow(window_);
    });
    WaitForSingleObject(made, 10000);
    CloseHandle(made);
  }
  ~ForeignWindow() {
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND Handle() const { return window_; }

 private:
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
  DWORD threadId_ = 0;
};

class WindowServices : public WindowServicesTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowServicesTest::SetUp());
    Java();
  }
};

TEST_P(WindowServices, AnsweredInTheApplicationsProcess) {
  struct Case {
    const char* name;
    int fn;
    std::optional<std::string> data;
    int len;
    int size;  // the buffer's size; -1: the data's
    int wantRc;
  };
  const std::string status = StatusRecord('A', 2, 0);
  const Case kNotConnected[] = {
      {"101 unregistered session", 101, Letter('C'), 1, -1, 1},
      {"101 no letter", 101, Letter('1'), 1, -1, 1},
      {"101 null data", 101, std::nullopt, 1, -1, 1},
      {"102 not connected", 102, Letter('A'), 1, -1, 1},
      {"102 null data", 102, std::nullopt, 1, -1, 1},
      {"103 null data", 103, std::nullopt, 20, -1, 2},
      {"103 not connected", 103, std::string("A") + std::string(19, '\0'), 20, -1, 1},
      {"103 blank, no presentation space", 103, std::string(20, ' '), 20, -1, 1},
      {"104 not connected", 104, status, 28, -1, 1},
      {"104 unregistered session", 104, StatusRecord('Q', 2, 0), 28, -1, 1},
      {"104 null data", 104, std::nullopt, 28, -1, 1},
      {"105 not connected", 105, NameRecord('A', 1, "x"), 68, -1, 1},
      {"106 not connected", 106, NameRecord('A', 1, "x"), 68, -1, 1},
      {"106 null data", 106, std::nullopt, 68, -1, 1},
  };
  const Case kConnected[] = {
      {"105 option 1, empty name", 105, NameRecord('A', 1, ""), 68, -1, 2},
      {"106 option 1, empty name", 106, NameRecord('A', 1, ""), 68, -1, 2},
      {"106 option 1, no room for a name", 106, NameRecord('A', 1, "name").substr(0, 5), 5, -1, 2},
      {"106 record without its option byte", 106, Letter('A') + std::string(3, '\0'), 4, -1, 2},
      {"103 record shorter than 20 bytes", 103, Letter('A') + std::string(9, '\0'), 10, -1, 2},
      {"104 record shorter than 24 bytes", 104, status.substr(0, 20), 20, -1, 2},
      {"104 record without its option byte", 104, status.substr(0, 4), 4, -1, 2},
      {"104 option 3 in 23 bytes", 104, StatusRecord('A', 3, 0).substr(0, 23), 23, -1, 2},
      {"102 unregistered session", 102, Letter('C'), 1, -1, 1},
      {"104 other session", 104, StatusRecord('B', 2, 0), 28, -1, 1},
  };
  auto run = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    const HllCall call = Call(c.fn, c.data, c.len, c.size);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), c.wantRc) << "fn " << c.fn << " len " << c.len;
    EXPECT_TRUE(call.guardsOk) << "written outside the caller's buffer";
    if (c.data) {
      EXPECT_EQ(call.data, *c.data) << "the caller's record changed";
    }
    EXPECT_TRUE(Java().empty()) << "a refused request reached the emulator";
  };
  for (const Case& c : kNotConnected) run(c);
  ConnectWindow('A');
  Java();
  for (const Case& c : kConnected) run(c);
  // A 32-bit application's option 3 record is 24 bytes; a 64-bit one's 28.
  const HllCall extended = Call(104, StatusRecord('A', 3, 0).substr(0, 24), 24);
  EXPECT_EQ(RcOf(extended), GetParam() == Bits::k32 ? 0 : 2);
  EXPECT_TRUE(extended.guardsOk);
}

TEST_P(WindowServices, ConnectRecordsTheWindowAndDisconnectFreesIt) {
  const HllCall connect = Call(101, std::string("a"), 1);
  EXPECT_EQ(RcOf(connect), 0);
  EXPECT_EQ(LengthOf(connect), 1);
  EXPECT_EQ(Java(), std::vector<std::string>{"GetWindowTitle()"});
  WindowFields fields = ReadWindowFields('A');
  ASSERT_TRUE(fields.read);
  EXPECT_EQ(fields.title, FrameTitle('A'));
  EXPECT_EQ(fields.handle, HandleValue(FindFrame('A')));
  char owner[32];
  std::snprintf(owner, sizeof(owner), "APPL_BLOCK_%8.8X", static_cast<unsigned>(Client().Pid()));
  EXPECT_EQ(fields.connectedWin.substr(0, 19), owner) << fields.connectedWin;

  // Another thread of the same application may not disconnect it.
  EXPECT_EQ(RcOf(Client().CallOn(1, kEnhancedEntry, 102, Letter('A'), 1)), 1);
  EXPECT_EQ(ReadWindowFields('A').connectedWin, fields.connectedWin);
  EXPECT_EQ(RcOf(Call(102, Letter('A'), 1)), 0);
  EXPECT_EQ(ReadWindowFields('A').connectedWin, "");
  EXPECT_EQ(RcOf(Status(StatusRecord('A', 2, 0))), 1) << "still connected after the disconnect";
  EXPECT_EQ(RcOf(Call(102, Letter('A'), 1)), 1) << "a second disconnect";
  EXPECT_TRUE(Java().empty()) << "the emulator is not told of a disconnect";
}

TEST_P(WindowServices, TwoApplicationsCompeteForOneWindow) {
  HllClient other(OtherBits(GetParam()));
  ASSERT_TRUE(other.Ready()) << other.Output();
  auto otherCall = [&](int fn, const std::string& data, int len) {
    return RcOf(other.Call(kEnhancedEntry, fn, data, len));
  };
  ConnectWindow('A');
  const std::string holder = ReadWindowFields('A').connectedWin;
  Java();
  EXPECT_EQ(otherCall(101, "A", 1), 11);
  EXPECT_TRUE(Java().empty()) << "the refused connect reached the emulator";
  EXPECT_EQ(otherCall(104, StatusRecord('A', 1, kMove, 5, 5), 28), 1) << "the refused application moves the window";
  // The holder connects again: forwarded, and it keeps the window.
  ConnectWindow('A');
  EXPECT_EQ(Java(), std::vector<std::string>{"GetWindowTitle()"});
  EXPECT_EQ(ReadWindowFields('A').connectedWin, holder);
  EXPECT_EQ(otherCall(101, "A", 1), 11);
  EXPECT_EQ(otherCall(101, "B", 1), 0) << "another session's window is free";
  EXPECT_EQ(RcOf(Call(101, Letter('B'), 1)), 11);

  EXPECT_EQ(RcOf(Call(102, Letter('A'), 1)), 0);
  EXPECT_EQ(otherCall(101, "A", 1), 0) << "the window was not freed";
  EXPECT_EQ(RcOf(Call(101, Letter('A'), 1)), 11);
}

TEST_P(WindowServices, ARefusedConnectLeavesTheWindowFree) {
  HllClient other(OtherBits(GetParam()));
  ASSERT_TRUE(other.Ready()) << other.Output();
  ASSERT_EQ(Host().Ask("throw GetWindowTitle")["throw"], "GetWindowTitle:on");
  EXPECT_EQ(RcOf(Call(101, Letter('A'), 1)), 9);
  WindowFields fields = ReadWindowFields('A');
  EXPECT_EQ(fields.connectedWin, "");
  EXPECT_EQ(fields.title, "") << "a title was recorded from a call that failed";
  EXPECT_EQ(fields.handle, 0u);
  EXPECT_EQ(RcOf(Status(StatusRecord('A', 2, 0))), 1) << "a refused connect connected";
  EXPECT_EQ(RcOf(other.Call(kEnhancedEntry, 101, Letter('A'), 1)), 9) << "the window was held";
  ASSERT_EQ(Host().Ask("throw GetWindowTitle off")["throw"], "GetWindowTitle:off");
  EXPECT_EQ(RcOf(other.Call(kEnhancedEntry, 101, Letter('A'), 1)), 0);
  EXPECT_EQ(RcOf(Call(101, Letter('A'), 1)), 11);
}

TEST_P(WindowServices, ChangeAndRestoreTheWindowName) {
  HWND frame = FindFrame('A');
  ASSERT_NE(frame, nullptr);
  ConnectWindow('A');
  Java();
  struct Case {
    const char* name;
    int fn;
    std::string record;
    int len;
    std::string wantJava;
    std::string wantTitle;
  };
  std::string full = NameRecord('A', 1, std::string(63, 'n'));  // no NUL within the record
  std::string shortRecord = NameRecord('A', 1, "abcdXYZ");
  const Case kCases[] = {
      {"set", 106, NameRecord('A', 1, "Accounts"), 68, "ChangeWindowName(b\"Accounts\", false)", "Accounts"},
      {"restore the title recorded at connect", 105, NameRecord('A', 2, "ignored"), 68,
       "ChangeWindowName(b\"Session - A\", false)", "Session - A"},
      {"a name that fills its field", 106, full, 68, "ChangeWindowName(b\"" + std::string(63, 'n') + "\", false)",
       std::string(63, 'n')},
      {"a record as long as the caller says", 106, shortRecord, 9, "ChangeWindowName(b\"abcd\", false)", "abcd"},
      {"lower-case letter, other option: nothing to change", 106, NameRecord('a', 7, "x"), 68,
       "ChangeWindowName(b\"" + kKeepTitle + "\", false)", "abcd"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const HllCall call = Call(c.fn, c.record, c.len);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), 0);
    EXPECT_EQ(LengthOf(call), c.len);
    EXPECT_EQ(call.data, c.record);
    EXPECT_TRUE(call.guardsOk);
    EXPECT_EQ(Java(), std::vector<std::string>{c.wantJava});
    EXPECT_EQ(TextOf(frame), c.wantTitle);
  }
  EXPECT_EQ(ReadWindowFields('A').title, FrameTitle('A')) << "setting a name changed the recorded title";
}

// A connect that found no title records an empty one: the first name set
// afterwards saves the window's title then, for a later restore, and only
// when the emulator did change the name.
TEST_P(WindowServices, TheTitleIsSavedByTheFirstChangeAfterAnEmptyOne) {
  ASSERT_EQ(Host().Ask("frame A destroy")["window"], "0");
  ConnectWindow('A');
  EXPECT_EQ(ReadWindowFields('A').title, "");
  EXPECT_EQ(ReadWindowFields('A').handle, 0u);
  ASSERT_EQ(Host().Ask("frame A create")["window"], "1");
  HWND frame = FindFrame('A');
  ASSERT_NE(frame, nullptr);
  Java();

  EXPECT_EQ(RcOf(Call(106, NameRecord('A', 2, ""), 68)), 0);
  EXPECT_EQ(Java(), std::vector<std::string>{"ChangeWindowName(b\"" + kKeepTitle + "\", false)"});
  EXPECT_EQ(TextOf(frame), FrameTitle('A'));

  ASSERT_EQ(Host().Ask("throw ChangeWindowName")["throw"], "ChangeWindowName:on");
  EXPECT_EQ(RcOf(Call(106, NameRecord('A', 1, "Lost"), 68)), 9);
  EXPECT_EQ(ReadWindowFields('A').title, "") << "recorded from a call that failed";
  ASSERT_EQ(Host().Ask("throw ChangeWindowName off")["throw"], "ChangeWindowName:off");
  Java();

  EXPECT_EQ(RcOf(Call(106, NameRecord('A', 1, "Orders"), 68)), 0);
  EXPECT_EQ(Java(), std::vector<std::string>{"ChangeWindowName(b\"Orders\", true)"});
  EXPECT_EQ(TextOf(frame), "Orders");
  EXPECT_EQ(ReadWindowFields('A').title, FrameTitle('A'));
  EXPECT_EQ(RcOf(Call(106, NameRecord('A', 1, "Reports"), 68)), 0);
  EXPECT_EQ(Java(), std::vector<std::string>{"ChangeWindowName(b\"Reports\", false)"}) << "saved twice";
  EXPECT_EQ(RcOf(Call(106, NameRecord('A', 2, ""), 68)), 0);
  EXPECT_EQ(TextOf(frame), FrameTitle('A'));
}

// The handle recorded at connect names a window that was destroyed since:
// nothing acts on it, and a new connect finds the new frame.
TEST_P(WindowServices, ADestroyedWindowIsLeftAlone) {
  ConnectWindow('A');
  HWND old = FindFrame('A');
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(Host().Ask("frame A destroy")["window"], "0");
  EXPECT_EQ(RcOf(Status(StatusRecord('A', 1, kMove, 5, 5))), 1);
  EXPECT_EQ(RcOf(Status(StatusRecord('A', 2, 0))), 9) << "the Java side has no window to report";
  EXPECT_EQ(RcOf(Call(103, Letter('A') + std::string(19, '\0'), 20)), 9);

  ASSERT_EQ(Host().Ask("frame A create")["window"], "1");
  HWND frame = FindFrame('A');
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame, old) << "the new frame has the old handle; the case shows nothing";
  const RECT before = RectOf(frame);
  struct Case {
    const char* name;
    std::string record;
    int wantRc;
  };
  const Case kCases[] = {
      {"move", StatusRecord('A', 1, kMove, 5, 5), 1},
      {"to the front", StatusRecord('A', 1, kFront), 1},
      {"minimize", StatusRecord('A', 1, kMinimize), 1},
      {"show: the Java side's own window", StatusRecord('A', 1, kShow), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StatusRc(c.record), c.wantRc);
  }
  const RECT after = RectOf(frame);
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_FALSE(IsIconic(frame));
  HllCall query = Status(StatusRecord('A', 2, 0));
  EXPECT_EQ(RcOf(query), 0);
  EXPECT_EQ(At<uint16_t>(query.data, 6), kShow) << "only the visibility can be known";
  HllCall extended = Status(StatusRecord('A', 3, 0));
  EXPECT_EQ(RcOf(extended), 0);
  EXPECT_EQ(At<uint32_t>(extended.data, 20), 0u) << "a dead handle was handed out";

  ConnectWindow('A');
  EXPECT_EQ(ReadWindowFields('A').handle, HandleValue(frame));
  EXPECT_EQ(StatusRc(StatusRecord('A', 1, kMove, 5, 6)), 0);
  EXPECT_EQ(RectOf(frame).left, 5);
  EXPECT_EQ(RectOf(frame).top, 6);
}

// Windows of another process that a connect can find by title: one of the
// first frame class with the session's title, and an untitled one found by
// nothing, as the emulator's frame is gone and its title empty.
TEST_P(WindowServices, AnotherProcessesWindowIsNeverTouched) {
  struct Case {
    const char* name;
    const char* windowClass;
    std::string title;
    bool destroyFrame;
    uint64_t wantRecorded;  // 1: the foreign window's handle
    int wantQueryRc;
  };
  const Case kCases[] = {
      {"same title, first frame class", "MSAWT_Comp_Class", FrameTitle('A'), false, 1, 0},
      {"untitled, while the frame has no title", "SunAWTFrame", "", true, 0, 9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ForeignWindow foreign(c.windowClass, c.title.c_str());
    ASSERT_NE(foreign.Handle(), nullptr);
    if (c.destroyFrame) { ASSERT_EQ(Host().Ask("frame A destroy")["window"], "0"); }
    ConnectWindow('A');
    EXPECT_EQ(ReadWindowFields('A').handle, c.wantRecorded ? HandleValue(foreign.Handle()) : 0u);
    const RECT before = RectOf(foreign.Handle());
    ASSERT_NE(GetWindow(foreign.Handle(), GW_HWNDNEXT), nullptr);
    const uint16_t steps[] = {kMove, kResize, kFront, kBack, kMinimize, kMaximize};
    for (uint16_t flags : steps) {
      SCOPED_TRACE("flags " + std::to_string(flags));
      EXPECT_EQ(StatusRc(StatusRecord('A', 1, flags, 7, 7, 100, 100)), 1);
    }
    const RECT after = RectOf(foreign.Handle());
    EXPECT_TRUE(EqualRect(&before, &after)) << "another process's window moved";
    EXPECT_FALSE(IsIconic(foreign.Handle()) || IsZoomed(foreign.Handle()));
    EXPECT_NE(GetWindow(foreign.Handle(), GW_HWNDNEXT), nullptr) << "another process's window went to the back";
    HllCall query = Status(StatusRecord('A', 2, 0));
    EXPECT_EQ(RcOf(query), c.wantQueryRc);
    if (c.wantQueryRc == 0) {
      EXPECT_EQ(At<uint16_t>(query.data, 6), kShow);
      HllCall extended = Status(StatusRecord('A', 3, 0));
      EXPECT_EQ(At<uint32_t>(extended.data, 20), 0u) << "another process's handle was handed out";
    }
    EXPECT_EQ(RcOf(Call(102, Letter('A'), 1)), 0);
    if (c.destroyFrame) { ASSERT_EQ(Host().Ask("frame A create")["window"], "1"); }
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, WindowServices, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
