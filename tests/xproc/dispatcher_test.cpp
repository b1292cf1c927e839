// The EHLLAPI dispatcher seen from applications of both bitnesses against a
// 64-bit emulator host: what each function answers, what it changes for
// later requests, and that bad input is answered and never crashes, hangs
// or writes outside the caller's buffers.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shared/object_names.h"
#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/notify_fixture.h"
#include "tests/xproc/registry_watch.h"

namespace {

// Unlike std::nullopt, which the calls below pass for a null data pointer (the size -1 cases of
// Query Sessions), this gives the call a data buffer whose size comes from the call's last
// argument.
const std::string kNoData;  // a buffer of no bytes (not a null pointer)

// Pads the text with NUL bytes to exactly size bytes, or cuts it if it is longer. Record(" ", 20)
// gives a blank followed by 19 NULs, the 20-byte record Query Session Status reads and fills.
std::string Record(const std::string& text, size_t size) {
  std::string record = text;
  record.resize(size, '\0');
  return record;
}

TEST_P(HostAndClient, EntryRefusesNullPointersAndNumbersOutsideTheRange) {
  struct Case {
    const char* name;
    const char* args;
    int wantResult;
    std::optional<int> wantRc;
  };
  // Each args line reads as entry, function, length, rc and data, where "null" stands for a null
  // pointer. When the rc pointer is null, result 2 is the only answer there is to check, so wantRc
  // is nullopt.
  const Case kCases[] = {
      {"null rc", "113 1 1 null 41", 2, std::nullopt},
      {"null rc and function", "115 null 1 null 41", 2, std::nullopt},
      {"null function", "113 null 1 0 41", 10, 10},
      {"function 0", "113 0 1 0 41", 10, 10},
      {"function 131", "115 131 1 0 41", 10, 10},
      {"function -1", "115 -1 1 0 41", 10, 10},
      {"most negative function", "113 -2147483648 1 0 41", 10, 10},
      {"null length", "113 1 null 0 41", 2, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const HllCall call = CallLine(c.args);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(call.result, c.wantResult);
    EXPECT_EQ(call.rc, c.wantRc);
    EXPECT_TRUE(call.guardsOk);
  }
  // Function numbers the entries refuse outright (0, 131, -1, the most negative int) answer 10
  // with no box; compare the unsupported numbers of the next test, which do show one.
  EXPECT_TRUE(Client().Boxes().empty()) << "numbers the entries refuse show no box";
}

TEST_P(HostAndClient, UnsupportedFunctionShowsTheWarningBoxAndChangesNothing) {
  // The test connects first so that the last check can tell whether a refused function dropped the
  // connection.
  ASSERT_EQ(RcOf(Client().Call(kStandardEntry, 1, "A", 1)), 0);
  // The emulator calls made so far are read here, so the check after the loop sees only calls
  // caused by the unsupported functions.
  JavaCalls(Host());
  for (int function : {16, 17, 19, 26, 100, 120, 127, 128, 130}) {
    SCOPED_TRACE(function);
    const HllCall call = Client().Call(kStandardEntry, function, std::nullopt, 0);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(call.result, 10);
    EXPECT_EQ(RcOf(call), 10);
    // Boxes() is compared as exactly one entry on each pass, so every unsupported function must
    // show its own box.
    EXPECT_EQ(Client().Boxes(), std::vector<std::string>{UnsupportedBox(function)});
  }
  EXPECT_TRUE(JavaCalls(Host()).empty()) << "an unsupported function reached the emulator";
  EXPECT_EQ(RcOf(Client().Call(kStandardEntry, 7, std::nullopt, 0)), 0) << "the connection went away";
}

TEST_P(HostAndClient, AsynchronousEntryShowsItsBoxAndTouchesNoArgument) {
  // Entry 114 is called with a length of 7 and an rc of 77. It must answer 10 and leave rc, length
  // and data exactly as they were passed.
  const HllCall call = Client().Call(114, 5, "A", 7, 77);
  ASSERT_TRUE(call.answered);
  EXPECT_EQ(call.result, 10);
  EXPECT_EQ(RcOf(call), 77);
  EXPECT_EQ(LengthOf(call), 7);
  EXPECT_EQ(call.data, "A");
  EXPECT_TRUE(call.guardsOk);
  EXPECT_EQ(Client().Boxes(),
            std::vector<std::string>{"HLLAPI for TDW Bridge error|WinHLLAPI Extension functions for Async requests are "
                                     "not currently supported, application may not work correctly"});
}

TEST_P(HostAndClient, ConnectAcceptsOnlyTheLetterOfARegisteredSession) {
  struct Case {
    const char* name;
    std::optional<std::string> data;
    int wantRc;
  };
  // Only A and b succeed, so the fixture's host has A and B registered and C is refused. The
  // neighbours of both letter ranges and a byte above 0x7F are all refused with 1, like a null
  // data pointer.
  const Case kCases[] = {
      {"upper case", "A", 0},          {"lower case", "b", 0},   {"not registered", "C", 1},
      {"digit", "1", 1},               {"below A", "@", 1},      {"above Z", "[", 1},
      {"below a", "`", 1},             {"above z", "{", 1},      {"NUL", std::string(1, '\0'), 1},
      {"letter of the code page", "\xC1", 1}, {"null data", std::nullopt, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const HllCall connect = Client().Call(kStandardEntry, 1, c.data, 1);
    EXPECT_EQ(RcOf(connect), c.wantRc);
    EXPECT_TRUE(connect.guardsOk);
    // Only a connection lets the cursor query reach the emulator.
    EXPECT_EQ(RcOf(Client().Call(kStandardEntry, 7, std::nullopt, 0)), c.wantRc == 0 ? 0 : 1);
    // Disconnect answers 0 only after a successful connect, and it leaves each following case
    // starting unconnected.
    EXPECT_EQ(RcOf(Client().Call(kStandardEntry, 2, std::nullopt, 0)), c.wantRc == 0 ? 0 : 1);
  }
}

TEST_P(HostAndClient, ConnectToTheSameLetterInOtherCaseReleasesAndClaimsAgain) {
  ASSERT_EQ(RcOf(Client().Call(kStandardEntry, 1, "B", 1)), 0);
  // Reserve (11) on B, so the reconnect below has a reservation to release.
  ASSERT_EQ(RcOf(Client().Call(kStandardEntry, 11, std::nullopt, 0)), 0);
  JavaCalls(Host());
  // Reconnecting to the same session under its lower-case letter still counts as leaving and
  // reconnecting, so the reservation is dropped.
  EXPECT_EQ(RcOf(Client().Call(kStandardEntry, 1, "b", 1)), 0);
  EXPECT_TRUE(AnyCallHas(JavaCalls(Host()), "Release()")) << "the reservation was not released";
  // Query Session Status with a blank first byte asks for the connected session.
  const HllCall status = Client().Call(kStandardEntry, 22, Record(" ", 20), 20);
  EXPECT_EQ(RcOf(status), 0);
  ASSERT_EQ(status.data.size(), 20u);
  // The connected session's letter comes back upper case although the last connect used 'b'.
  EXPECT_EQ(status.data[0], 'B');
  EXPECT_EQ(RcOf(Client().Call(kStandardEntry, 12, std::nullopt, 0)), 0);
  // Release answers 0 but no Release() reaches the emulator, because the reconnect already ended
  // the reservation.
  EXPECT_FALSE(AnyCallHas(JavaCalls(Host()), "Release()")) << "released twice";
}

TEST_P(HostAndClient, TwoApplicationsCompeteForOnePresentationSpace) {
  HllClient other(OtherBits(GetParam()));
  ASSERT_TRUE(other.Ready()) << other.Output();
  EXPECT_EQ(RcOf(Client().Call(kStandardEntry, 1, "A", 1)), 0);
  // rc 11 means the presentation space is held by another application. The second check shows the
  // refused connect left the other client unconnected.
  EXPECT_EQ(RcOf(other.Call(kStandardEntry, 1, "A", 1)), 11);
  EXPECT_EQ(RcOf(other.Call(kStandardEntry, 7, std::nullopt, 0)), 1) << "a refused connect left a connection";
  // Disconnecting this client gives A back, so the other client's next connect succeeds.
  EXPECT_EQ(RcOf(Client().Call(kStandardEntry, 2, std::nullopt, 0)), 0);
  EXPECT_EQ(RcOf(other.Call(kStandardEntry, 1, "A", 1)), 0) << "the presentation space was not given back";

  // The other application holds A; moving to B, which this one holds, fails
  // with 11 after A was given up, and leaves it connected to nothing.
  EXPECT_EQ(RcOf(Client().Call(kStandardEntry, 1, "B", 1)), 0);
  EXPECT_EQ(RcOf(other.Call(kStandardEntry, 1, "B", 1)), 11);
  EXPECT_EQ(RcOf(other.Call(kStandardEntry, 7, std::nullopt, 0)), 1)
      << "requests still reach a presentation space the application gave up";
  EXPECT_EQ(RcOf(Client().Call(kStandardEntry, 1, "A", 1)), 0) << "A was not given up";
}

TEST_P(HostAndClient, OnlyTheThreadOfALogicalConnectDisconnects) {
  HllClient& c = Client();
  // CallOn runs the call on a numbered client thread. Through the enhanced entry, threads 1 and 2
  // share one block.
  EXPECT_EQ(RcOf(c.CallOn(1, kEnhancedEntry, 1, "A", 1)), 0);
  // Thread 2 is refused (1) because thread 1 made the logical connect, although the shared block
  // is connected (next line).
  EXPECT_EQ(RcOf(c.CallOn(2, kEnhancedEntry, 2, std::nullopt, 0)), 1);
  EXPECT_EQ(RcOf(c.CallOn(2, kEnhancedEntry, 7, std::nullopt, 0)), 0) << "the process's one block is connected";
  EXPECT_EQ(RcOf(c.CallOn(1, kEnhancedEntry, 2, std::nullopt, 0)), 0);

  // A physical connect brings the window to the front and records no thread.
  EXPECT_EQ(LengthOf(c.CallOn(1, kEnhancedEntry, 9, "CONPHYS", 7)), 1);
  JavaCalls(Host());
  EXPECT_EQ(RcOf(c.CallOn(1, kEnhancedEntry, 1, "A", 1)), 0);
  EXPECT_TRUE(AnyCallHas(JavaCalls(Host()), "SendToFront()"));
  EXPECT_EQ(RcOf(c.CallOn(2, kEnhancedEntry, 2, std::nullopt, 0)), 1);
  EXPECT_EQ(RcOf(c.CallOn(1, kEnhancedEntry, 2, std::nullopt, 0)), 0) << "thread 1 made the earlier logical connect";

  // A block that only ever connected physically cannot disconnect.
  EXPECT_EQ(LengthOf(c.CallOn(3, kStandardEntry, 9, "CONPHYS", 7)), 1);
  EXPECT_EQ(RcOf(c.CallOn(3, kStandardEntry, 1, "B", 1)), 0);
  EXPECT_EQ(RcOf(c.CallOn(3, kStandardEntry, 2, std::nullopt, 0)), 1);
  // Reset System (21) answers 0 and frees the block of this thread, even though disconnect was
  // refused.
  EXPECT_EQ(RcOf(c.CallOn(3, kStandardEntry, 21, std::nullopt, 0)), 0);
}

TEST_P(HostAndClient, ReserveAndReleaseReachTheEmulatorOnlyWhenTheyChangeSomething) {
  HllClient& c = Client();
  // Without a connection both reserve and release answer 1.
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 11, std::nullopt, 0)), 1);
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 12, std::nullopt, 0)), 1);
  ASSERT_EQ(RcOf(c.Call(kStandardEntry, 1, "A", 1)), 0);
  JavaCalls(Host());
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 12, std::nullopt, 0)), 0);
  EXPECT_TRUE(JavaCalls(Host()).empty()) << "a release without a reservation called the emulator";
  // Only a reserve that changes something calls Reserve() on the emulator, and only a release that
  // ends a reservation calls Release().
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 11, std::nullopt, 0)), 0);
  EXPECT_TRUE(AnyCallHas(JavaCalls(Host()), "Reserve()"));
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 12, std::nullopt, 0)), 0);
  EXPECT_TRUE(AnyCallHas(JavaCalls(Host()), "Release()"));
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 11, std::nullopt, 0)), 0);
  JavaCalls(Host());
  // Disconnecting while reserved must itself release the reservation.
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 2, std::nullopt, 0)), 0);
  EXPECT_TRUE(AnyCallHas(JavaCalls(Host()), "Release()")) << "disconnect kept the reservation";

  // While this application intercepts the session's keystrokes it cannot
  // reserve it, and nothing is left reserved.
  ASSERT_EQ(RcOf(c.Call(kStandardEntry, 1, "A", 1)), 0);
  // Function 50 with a record for session A and type 'D' starts intercepting keystrokes, after
  // which reserve answers 5.
  ASSERT_EQ(RcOf(c.Call(kStandardEntry, 50, NotifyRecord(GetParam(), 'A', 'D'), 16)), 0);
  JavaCalls(Host());
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 11, std::nullopt, 0)), 5);
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 12, std::nullopt, 0)), 0);
  EXPECT_TRUE(JavaCalls(Host()).empty()) << "a refused reserve reached the emulator or left a reservation";
}

TEST_P(HostAndClient, SetSessionParametersCountsTheKeywordsItKnows) {
  struct Case {
    const char* name;
    std::string parms;
    int wantRc;
    int wantLength;
  };
  // Tokens are split at commas and blanks and matched without regard to case. The rc is 2 when any
  // token is unknown, and the length counts the known ones: "BOGUS QUIET" gives 2 and 1. A value
  // after '=' is not checked here, so "TIMEOUT=j" counts as a known keyword.
  const Case kCases[] = {
      {"two keywords", "STRLEN,ATTRB", 0, 2},
      {"lower case", "attrb", 0, 1},
      {"short token", "ATT", 2, 0},
      {"unknown then known", "BOGUS QUIET", 2, 1},
      {"YesLATE", "YESLATE", 0, 1},
      {"not keywords", "EAD NOEAD SO NOSO SPACESO", 2, 0},
      {"values", "TIMEOUT=5 TIMEOUT=j EOT=! ESC=@", 0, 4},
      {"empty", kNoData, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const HllCall call = Client().Call(kStandardEntry, 9, c.parms, static_cast<int>(c.parms.size()));
    EXPECT_EQ(call.result, c.wantRc);
    EXPECT_EQ(RcOf(call), c.wantRc);
    EXPECT_EQ(LengthOf(call), c.wantLength);
    // The data is compared with the input, so the call must only read the parameter string.
    EXPECT_EQ(call.data, c.parms) << "the parameter string was changed";
    EXPECT_TRUE(call.guardsOk);
  }
}

TEST_P(HostAndClient, EscapeCharacterChangesHowKeysAreRead) {
  HllClient& c = Client();
  ASSERT_EQ(RcOf(c.Call(kStandardEntry, 1, "A", 1)), 0);
  JavaCalls(Host());
  // ESC=# makes # the escape character for Send Key (function 3).
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 9, "ESC=#", 5)), 0);
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 3, "#E", 2)), 0);
  EXPECT_TRUE(AnyCallHas(JavaCalls(Host()), "[enter]")) << "#E is Enter with the escape character #";
  EXPECT_EQ(RcOf(c.Call(kStandardEntry, 3, "@E", 2)), 0);
  // With # set, "@E" no longer names a key, so no [enter] may reach the emulator.
  EXPECT_FALSE(AnyCallHas(JavaCalls(Host()), "[enter]")) << "@ is no longer the escape character";
}

TEST_P(HostAndClient, CopyPresentationSpaceWithAttributesFillsExactlyTwiceThePositions) {
  HllClient& c = Client();
  ASSERT_EQ(RcOf(c.Call(kStandardEntry, 1, "A", 1)), 0);
  // Without EAB, 1920 positions fill a buffer of exactly 1920 bytes. With EAB each position takes
  // a character and an attribute byte, so 3840 = 2 × 1920, and guardsOk shows nothing was written
  // past 3840.
  const HllCall plain = c.Call(kStandardEntry, 5, kNoData, 1920, 0, 1920);
  EXPECT_EQ(RcOf(plain), 0);
  EXPECT_EQ(LengthOf(plain), 1920);
  EXPECT_TRUE(plain.guardsOk);
  ASSERT_EQ(RcOf(c.Call(kStandardEntry, 9, "EAB", 3)), 0);
  const HllCall withAttributes = c.Call(kStandardEntry, 5, kNoData, 1920, 0, 3840);
  EXPECT_EQ(RcOf(withAttributes), 0);
  EXPECT_EQ(LengthOf(withAttributes), 3840);
  EXPECT_TRUE(withAttributes.guardsOk) << "the reply is longer than two bytes per position";
}

TEST_P(HostAndClient, QuerySessionsStoresOnlyWhatTheLengthHasRoomFor) {
  struct Case {
    const char* name;
    int length;
    int size;  // -1: a null data pointer
    int wantRc;
    int wantLength;
    int wantRecords;
  };
  // Each session record is 16 bytes, and two sessions are registered. A length of 16 holds one
  // record, so the answer is rc 2 with length 2, the number of sessions. A length of 15 holds
  // none. With a null buffer or a negative length, the length comes back unchanged.
  const Case kCases[] = {
      {"room for both", 32, 32, 0, 2, 2},
      {"room for more", 48, 48, 0, 2, 2},
      {"room for one", 16, 16, 2, 2, 1},
      {"fifteen bytes", 15, 15, 2, 2, 0},
      {"no room", 0, 0, 2, 2, 0},
      {"no room, no buffer", 0, -1, 2, 2, 0},
      {"room but no buffer", 32, -1, 2, 32, 0},
      {"negative", -16, 16, 2, -16, 0},
      {"most negative", INT_MIN, 16, 2, INT_MIN, 0},
      {"huge length, two records", INT_MAX, 32, 0, 2, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A size of -1 passes a null data pointer. Otherwise the client gets a buffer of exactly size
    // bytes, so guardsOk also catches writes past the length.
    const std::optional<std::string> data = c.size < 0 ? std::nullopt : std::optional<std::string>(kNoData);
    const HllCall call = Client().Call(kStandardEntry, 10, data, c.length, 0, c.size < 0 ? -1 : c.size);
    ASSERT_TRUE(call.answered);
    EXPECT_EQ(RcOf(call), c.wantRc);
    EXPECT_EQ(LengthOf(call), c.wantLength);
    EXPECT_TRUE(call.guardsOk);
    if (c.size < 0) continue;
    for (int r = 0; r < c.wantRecords; ++r) EXPECT_EQ(call.data[r * 16], 'A' + r) << "record " << r;
    const std::string rest = call.data.substr(static_cast<size_t>(c.wantRecords) * 16);
    // Every byte after the expected records must still be the fill byte checked here.
    EXPECT_EQ(rest, std::string(rest.size(), '\xCC')) << "written past the records";
  }
}

TEST_P(HostAndClient, QuerySystemRecordCarriesTheVersionDateAndCodePage) {
  const std::string version = Host().Ask("version")["version"];
  // The six characters after the last blank of the host's version answer must appear in the system
  // record right after "119".
  const size_t blank = version.rfind(' ');
  ASSERT_NE(blank, std::string::npos) << version;
  const std::string digits = version.substr(blank + 1);
  ASSERT_EQ(digits.size(), 6u) << version;

  const HllCall call = Client().Call(kStandardEntry, 20, kNoData, 36, 0, 36);
  EXPECT_EQ(RcOf(call), 0);
  EXPECT_TRUE(call.guardsOk);
  ASSERT_EQ(call.data.size(), 36u);
  const uint16_t codePage = static_cast<uint16_t>(GetACP());
  // The 36-byte record is built as "119" (3 bytes), six digits (9), "   UH0090 00000000" (27),
  // three NULs (30), the ANSI code page low byte first (32), then a blank and three NULs (36).
  // Code page 1252 = 0x04E4 would give 0xE4 then 0x04.
  std::string want = "119" + digits + "   UH0090 00000000" + std::string(3, '\0');
  want += static_cast<char>(codePage & 0xFF);
  want += static_cast<char>(codePage >> 8);
  want += " " + std::string(3, '\0');
  EXPECT_EQ(HexOf(call.data), HexOf(want));

  EXPECT_EQ(RcOf(Client().Call(kStandardEntry, 20, std::nullopt, 36)), 2) << "no buffer for the record";
}

TEST_P(HostAndClient, PauseRefusesLengthsWithoutAFiniteDuration) {
  struct Case {
    const char* name;
    const char* parms;  // set first, when not null
    int length;
    int wantRc;
  };
  // A length n means n × 500 ms, as the trace's "Duration is 500" for length 1 shows. INT_MAX /
  // 500 + 1 = 4294968, and 4294968 × 500 = 2147484000 is above INT_MAX. That length and larger
  // ones answer 2, as do negative ones.
  const Case kCases[] = {
      {"half a second", nullptr, 1, 0},
      {"negative", nullptr, -1, 2},
      {"most negative", nullptr, INT_MIN, 2},
      {"duration past 32 bits", nullptr, INT_MAX / 500 + 1, 2},
      {"huge", nullptr, INT_MAX, 2},
      {"interruptible without notification", "IPAUSE", 1, 9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.parms != nullptr) {
      const std::string parms = c.parms;
      ASSERT_EQ(RcOf(Client().Call(kStandardEntry, 9, parms, static_cast<int>(parms.size()))), 0);
    }
    const HllCall call = Client().Call(kStandardEntry, 18, std::nullopt, c.length);
    EXPECT_EQ(RcOf(call), c.wantRc);
    // A lower bound of 400 ms rather than 500 leaves room for the clock; no upper bound is
    // asserted.
    if (c.wantRc == 0) { EXPECT_GE(call.ms, 400.0) << "half a second passed too fast"; }
  }
}

TEST_P(HostAndClient, ResetSystemFreesTheBlockWithEverythingItHeld) {
  HllClient& c = Client();
  ASSERT_EQ(RcOf(c.Call(kEnhancedEntry, 1, "A", 1)), 0);
  // A length of 3 confirms that all three settings took effect, so the reset below has something
  // to undo.
  ASSERT_EQ(LengthOf(c.Call(kEnhancedEntry, 9, "ESC=# NWAIT CONPHYS", 19)), 3);
  ASSERT_EQ(RcOf(c.Call(kEnhancedEntry, 11, std::nullopt, 0)), 0);
  JavaCalls(Host());
  EXPECT_EQ(RcOf(c.Call(kEnhancedEntry, 21, std::nullopt, 0)), 0);
  EXPECT_TRUE(AnyCallHas(JavaCalls(Host()), "Release()")) << "the reservation was kept";

  {
    // A client of the other bitness connecting to A shows the reset gave up the presentation
    // space. The client is scoped so it disconnects before the checks below.
    HllClient other(OtherBits(GetParam()));
    ASSERT_TRUE(other.Ready());
    EXPECT_EQ(RcOf(other.Call(kStandardEntry, 1, "A", 1)), 0) << "the presentation space was kept";
  }
  EXPECT_EQ(RcOf(c.Call(kEnhancedEntry, 7, std::nullopt, 0)), 1) << "still connected after the reset";
  // Default parameters again: a logical connect, and Wait waits (TWAIT).
  EXPECT_EQ(RcOf(c.Call(kEnhancedEntry, 1, "A", 1)), 0);
  EXPECT_FALSE(AnyCallHas(JavaCalls(Host()), "SendToFront()")) << "CONPHYS survived the reset";
  ASSERT_EQ(Host().Ask("inhibit A 1")["inhibited"], "1");
  // Begin starts Wait without waiting for its answer. No answer within 300 ms means the reset
  // restored the default TWAIT in place of NWAIT.
  ASSERT_TRUE(c.Begin("call " + HllClient::CallText(kEnhancedEntry, 4, std::nullopt, 0, 0, -1)));
  EXPECT_TRUE(c.Finish(300).empty()) << "NWAIT survived the reset";
  // The interrupt ends the pending Wait, which must then answer 0.
  Host().Ask("interrupt A");
  EXPECT_EQ(RcOf(c.FinishCall()), 0);

  // The enhanced entry's block is the whole process's.
  EXPECT_EQ(RcOf(c.CallOn(1, kEnhancedEntry, 1, "B", 1)), 0);
  // Thread 2 resets the process's one enhanced block, so thread 1 is no longer connected.
  EXPECT_EQ(RcOf(c.CallOn(2, kEnhancedEntry, 21, std::nullopt, 0)), 0);
  EXPECT_EQ(RcOf(c.CallOn(1, kEnhancedEntry, 7, std::nullopt, 0)), 1);
  // The standard entry's block is the calling thread's.
  EXPECT_EQ(RcOf(c.CallOn(1, kStandardEntry, 1, "A", 1)), 0);
  EXPECT_EQ(RcOf(c.CallOn(2, kStandardEntry, 1, "B", 1)), 0);
  // Thread 2's reset frees only its own standard-entry block, so thread 1 stays connected to A.
  EXPECT_EQ(RcOf(c.CallOn(2, kStandardEntry, 21, std::nullopt, 0)), 0);
  EXPECT_EQ(RcOf(c.CallOn(1, kStandardEntry, 7, std::nullopt, 0)), 0);
  EXPECT_EQ(RcOf(c.CallOn(2, kStandardEntry, 7, std::nullopt, 0)), 1);
}

// Host notification in event mode opens the session's event in the
// application's process; Reset System must close it with the block. Once the
// emulator has ended the session, nobody else holds that event: if it can
// still be opened by name, the application's handle was left open.
TEST_P(HostAndClient, ResetSystemClosesTheEventsTheBlockOpened) {
  // Session A, event mode 'A', update type 'B' where this bitness keeps it.
  const std::string start = NotifyRecord(GetParam(), 'A', 'A', 0, 'B');
  // Function 23 starts host notification for A in event mode, which opens the session's event in
  // the client process.
  ASSERT_EQ(RcOf(Client().Call(kStandardEntry, 23, start, 20)), 0);
  ASSERT_EQ(RcOf(Client().Call(kStandardEntry, 21, std::nullopt, 0)), 0);
  // Unregistering A ends the session on the emulator side, so only a handle left open by the
  // client could keep the event alive.
  ASSERT_EQ(Host().Ask("unregister A")["registered"], "0");
  char name[kSessionEventNameSize];
  FormatSessionEventName(name, SessionEvent::BOTH, 'A');
  // SYNCHRONIZE is the least access that still finds the named event if it exists.
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
  EXPECT_EQ(event, nullptr) << "Reset System left " << name << " open";
  if (event != nullptr) CloseHandle(event);
}

TEST_P(HostAndClient, DispatchWritesItsTraceLines) {
  const std::string dir = FreshTempDir("dispatch-trace");
  DWORD pid = 0;
  {
    // The process id is kept because the trace file name is built from it after the client has
    // quit.
    HllClient traced(GetParam(), {"EHLLAPI_TRACE=dir=" + dir});
    ASSERT_TRUE(traced.Ready()) << traced.Output();
    pid = traced.Pid();
    traced.Call(kStandardEntry, 9, "QUIET BOGUS", 11);
    traced.Call(kStandardEntry, 1, "A", 1);
    traced.Call(kStandardEntry, 22, Record(" ", 20), 20);
    traced.Call(kStandardEntry, 18, std::nullopt, 1);
    traced.Call(kStandardEntry, 20, kNoData, 36, 0, 36);
    traced.Call(kStandardEntry, 2, std::nullopt, 0);
    for (int function : {16, 17, 120}) traced.Call(kStandardEntry, function, std::nullopt, 0);
    // Functions 16, 17 and 120 each show a box, and the trace below must hold both the DEFAULT and
    // HA_STORAGE_MGR branches for them.
    EXPECT_EQ(traced.Boxes().size(), 3u);
    ASSERT_TRUE(traced.Quit());
  }
  const std::string trace = ReadFileText(dir + "\\ehllapi-trace-" + std::to_string(pid) + ".log");
  ASSERT_FALSE(trace.empty());
  const char* const kLines[] = {
      "EHLLAPIParser entry",
      "EHLLAPIParser HA_SET_SESSION_PARMS parms: QUIET BOGUS",
      "EHLLAPIParser HA_SET_SESSION_PARMS - break1",
      "EHLLAPIParser HA_SET_SESSION_PARMS - break2",
      "EHLLAPIParser return 2",
      "EHLLAPIParser HA_CONNECT_PS - Session A",
      "EHLLAPIParser CP - now session A, id 0.",
      "EHLLAPIParser HA_QUERY_SESSION_STATUS",
      "EHLLAPIParser QSS - ptr1 is NULL or BLANK",
      "EHLLAPIParser HA_PAUSE",
      "EHLLAPIParser P - Duration is 500",
      "EHLLAPIParser P - IPAUSE NOT set in SessionParms, so just sleep",
      "EHLLAPIParser P - sleep complete",
      "EHLLAPIParser P - done with PAUSE",
      "EHLLAPIParser HA_QUERY_SYSTEM",
      "EHLLAPIParser HA_DISCONNECT_PS",
      "EHLLAPIParser DP - session A, id 0, disconnected.",
      "EHLLAPIParser DEFAULT - unsupported",
      "EHLLAPIParser HA_STORAGE_MGR",
      "EHLLAPIParser HA_*** - unsupported",
      "EHLLAPIParser return 10",
  };
  for (const char* line : kLines) {
    SCOPED_TRACE(line);
    // Each expected text must follow a blank and end a CRLF line, so it has to match the end of a
    // whole trace line and not part of a longer one.
    EXPECT_NE(trace.find(std::string(" ") + line + "\r\n"), std::string::npos);
  }
}

TEST_P(HostAndClient, BadInputIsAnsweredWithoutCrashOrStrayWrites) {
  ASSERT_EQ(RcOf(Client().Call(kStandardEntry, 1, "A", 1)), 0);
  struct Case {
    const char* name;
    const char* args;
    // -1 is used where a null buffer makes any rc acceptable, as long as the call is answered and
    // nothing is written outside the guards.
    int wantRc;  // -1: any answer
  };
  const Case kCases[] = {
      {"send key, negative length", "115 3 -1 0 4045", 2},
      {"send key, one past the buffer", "115 3 10241 0 4045", 2},
      {"send key, huge length", "115 3 2147483647 0 4045", 2},
      {"copy string, most negative length", "115 15 -2147483648 1 41", 2},
      {"search, negative length", "115 6 -5 0 41", 2},
      {"copy string to field, huge length", "115 33 2147483647 0 41", 2},
      {"copy field, negative length", "115 34 -1 0 41", 2},
      {"copy PS without a buffer", "115 5 1920 0 -", 2},
      {"query system without a buffer", "115 20 36 0 -", 2},
      {"set parameters without a buffer", "115 9 5 0 -", 2},
      {"set parameters, negative length", "115 9 -1 0 5155494554", 2},
      {"set parameters, huge length", "115 9 2147483647 0 5155494554", 2},
      {"query sessions without a buffer", "115 10 32 0 -", 2},
      {"pause, negative length", "115 18 -1 0 -", 2},
      {"connect to '@'", "115 1 1 0 40", 1},
      {"status of '['", "115 22 20 0 5b00000000000000000000000000000000000000", 1},
      {"convert for '{'", "115 99 8 0 7b00000050000000", 1},
      {"lock for '`'", "115 60 8 0 6000000000000000", 1},
      {"status without a buffer", "115 22 20 0 -", -1},
      {"send key without a buffer", "115 3 0 0 -", -1},
      {"function 0", "115 0 0 0 -", 10},
      {"function 131", "115 131 0 0 -", 10},
      {"function -1", "115 -1 0 0 -", 10},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const HllCall call = CallLine(c.args);
    ASSERT_TRUE(call.answered) << "no answer: the client hung or died";
    if (c.wantRc >= 0) { EXPECT_EQ(RcOf(call), c.wantRc); }
    EXPECT_TRUE(call.guardsOk);
  }
  // None of these inputs may show a box, including the out-of-range function numbers.
  EXPECT_TRUE(Client().Boxes().empty());
  // The connection made at the start of the test must survive every bad call.
  EXPECT_EQ(RcOf(Client().Call(kStandardEntry, 7, std::nullopt, 0)), 0) << "bad input lost the connection";
}

INSTANTIATE_TEST_SUITE_P(Clients, HostAndClient, ::testing::Values(Bits::k64, Bits::k32), ClientName);

// Without a registered session nothing reaches the dispatcher: Query
// Sessions finds none, everything else answers 1, and no box is shown.
class ClientWithoutSessions : public ::testing::TestWithParam<Bits> {};

TEST_P(ClientWithoutSessions, QuerySessionsFindsNoneAndTheRestAnswerNoSession) {
  struct Stage {
    const char* name;
    bool host;  // a host whose sessions all went away
  };
  // Both stages must look the same to the client: no emulator at all, or a host whose sessions A
  // and B were both unregistered.
  for (const Stage& stage : {Stage{"no emulator", false}, Stage{"sessions unregistered", true}}) {
    SCOPED_TRACE(stage.name);
    // optional lets the host be created only in the second stage and destroyed at the end of each
    // pass.
    std::optional<EmuHost> host;
    if (stage.host) {
      host.emplace(Bits::k64, std::vector<std::string>{"--sessions", "AB"});
      ASSERT_TRUE(host->Ready());
      ASSERT_EQ(host->Ask("unregister A")["registered"], "0");
      ASSERT_EQ(host->Ask("unregister B")["registered"], "0");
    }
    HllClient client(GetParam());
    ASSERT_TRUE(client.Ready()) << client.Output();
    const HllCall sessions = client.Call(kStandardEntry, 10, kNoData, 32, 0, 32);
    EXPECT_EQ(RcOf(sessions), 0);
    EXPECT_EQ(LengthOf(sessions), 0);
    // The 32-byte buffer must still be the untouched fill byte, with rc 0 and a length of 0
    // sessions.
    EXPECT_EQ(sessions.data, std::string(32, '\xCC'));
    // Even function 16, which shows a box when a session exists, answers 1 with no box here.
    for (int function : {1, 4, 16, 20, 21}) {
      SCOPED_TRACE(function);
      const HllCall call = client.Call(kStandardEntry, function, "A", 1, 0, 36);
      EXPECT_EQ(RcOf(call), 1);
      EXPECT_EQ(LengthOf(call), 0);
    }
    EXPECT_TRUE(client.Boxes().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientWithoutSessions, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
