// Many callers at once, and the per-call delay of EHLLAPI_DELAY.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/xproc/dispatcher_fixture.h"

namespace {

// 26 application blocks in use at once (the table's size), from 64-bit and
// 32-bit processes: threads of the per-thread entry on sessions of their own,
// and threads of the per-process entry sharing one block and one session.
// Each thread writes texts no other thread or round writes to a position no
// other thread uses and reads them back: a reply that went to the wrong
// caller, got lost or came twice shows up as a wrong text, a wrong code or a
// stuck call.
TEST(DispatcherStress, TwentySixCallersAreEachAnsweredWithTheirOwnReply) {
  EmuHost host(Bits::k64, {"--sessions", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "--screen", "blank"});
  ASSERT_TRUE(host.Ready()) << host.Output();

  struct Group {
    Bits bits;
    int entry;
    std::string letters;  // one thread per letter
  };
  const Group kGroups[] = {
      {Bits::k64, kStandardEntry, "ABCDEFGHIJKL"},
      {Bits::k32, kStandardEntry, "MNOPQRSTUVWX"},
      {Bits::k64, kEnhancedEntry, "YYY"},
      {Bits::k32, kEnhancedEntry, "ZZZ"},
  };
  constexpr int kRounds = 50;
  std::vector<std::unique_ptr<HllClient>> clients;
  std::vector<int> threads;
  int next = 0;  // every thread gets a position of its own
  for (const Group& g : kGroups) {
    clients.push_back(std::make_unique<HllClient>(g.bits));
    ASSERT_TRUE(clients.back()->Ready()) << clients.back()->Output();
    std::string command = "async 1 stress " + std::to_string(g.entry) + " " + std::to_string(kRounds) + " 10";
    for (char letter : g.letters) {
      const int position = 81 + 80 * (next % 22) + 40 * (next / 22);
      command += std::string(" ") + letter + "@" + std::to_string(position);
      ++next;
    }
    threads.push_back(static_cast<int>(g.letters.size()));
    ASSERT_EQ(clients.back()->Ask(command)["started"], "1");
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    const auto answer = clients[i]->Ask("join 1 240000", 250000);
    ASSERT_EQ(answer.count("joined"), 1u) << "the client did not answer";
    ASSERT_EQ(answer.at("joined"), "1") << "the callers did not finish";
    EXPECT_EQ(answer.at("bad"), "0");
    EXPECT_EQ(answer.at("ok"), std::to_string(threads[i] * kRounds));
    for (const auto& [key, value] : answer) {
      EXPECT_TRUE(key.rfind("connect.", 0) != 0) << key << "=" << value;
      EXPECT_TRUE(key.rfind("first.", 0) != 0) << key << "=" << value;
    }
  }
  for (auto& client : clients) EXPECT_TRUE(client->Quit());
  EXPECT_EQ(host.Ask("counters")["problems"], "0") << "the emulator side misused the Java interface";
}

class DispatcherDelay : public ::testing::TestWithParam<Bits> {};

// "  5" is 50 ms before every call; the clock is read by the client around
// the call, and only a generous lower bound is asserted.
TEST_P(DispatcherDelay, DelayEnvironmentVariableSlowsEveryCall) {
  EmuHost host(Bits::k64, {"--sessions", "A"});
  ASSERT_TRUE(host.Ready());
  struct Case {
    const char* name;
    const char* value;
    bool delayed;
  };
  const Case kCases[] = {
      {"five after blanks", "EHLLAPI_DELAY=  5", true},
      {"negative", "EHLLAPI_DELAY=-3", false},
      {"letters", "EHLLAPI_DELAY=five", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HllClient client(GetParam(), {c.value});
    ASSERT_TRUE(client.Ready()) << client.Output();
    for (int function : {20, 1, 7}) {
      SCOPED_TRACE(function);
      const HllCall call = client.Call(kStandardEntry, function, std::string("A"), 1, 0, 36);
      EXPECT_EQ(RcOf(call), 0);
      if (c.delayed) { EXPECT_GE(call.ms, 40.0); }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, DispatcherDelay, ::testing::Values(Bits::k64, Bits::k32), ClientName);

}  // namespace
