// What the dispatcher's cross-process tests share: a 64-bit emulator host
// with sessions A and B, an application of the bitness under test, and small
// helpers to read their answers.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/xproc/emu_host.h"
#include "tests/xproc/hll_client.h"

constexpr int kEnhancedEntry = 113;
constexpr int kStandardEntry = 115;

inline Bits OtherBits(Bits bits) { return bits == Bits::k64 ? Bits::k32 : Bits::k64; }

// Bytes of a literal with NULs in it.
inline std::string Bytes(const char* text, size_t n) { return std::string(text, n); }

inline std::string ClientName(const ::testing::TestParamInfo<Bits>& info) {
  return std::string("client") + BitsName(info.param);
}

// The Java calls the host saw since the last look, one text per call.
inline std::vector<std::string> JavaCalls(EmuHost& host) {
  std::vector<std::string> calls;
  for (const auto& [key, value] : host.AskLines("calls"))
    if (key == "call") calls.push_back(value);
  return calls;
}

inline bool AnyCallHas(const std::vector<std::string>& calls, const std::string& text) {
  for (const std::string& call : calls)
    if (call.find(text) != std::string::npos) return true;
  return false;
}

inline std::string UnsupportedBox(int function) {
  return "HLLAPI for QEL Bridge error!|Unsupported EHLLAPI function " + std::to_string(function) +
         " encountered, application may not work correctly";
}

// The rc of a call, -100 when it had none or the client did not answer.
inline int RcOf(const HllCall& call) { return call.answered && call.rc ? *call.rc : -100; }
inline int LengthOf(const HllCall& call) { return call.answered && call.length ? *call.length : -100; }

// Every Java call frame was left as found: attached threads detached, no
// array or string left pinned, no ANSI bytes handed to NewStringUTF, no JNI
// misuse reported by the stand-in VM.
inline void ExpectCleanJni(EmuHost& host) {
  auto counters = host.Ask("counters");
  EXPECT_EQ(counters["attaches"], counters["detaches"]);
  EXPECT_EQ(counters["pinned"], "0");
  EXPECT_EQ(counters["badutf"], "0") << "a string reached Java through NewStringUTF with ANSI bytes";
  EXPECT_EQ(counters["problems"], "0") << counters["problem1"];
}

// A 64-bit emulator host and an application of the bitness under test,
// started by Start with the host's arguments.
class HostAndClientBase : public ::testing::TestWithParam<Bits> {
 protected:
  void Start(const std::vector<std::string>& hostArgs, const std::vector<std::string>& hostEnv = {}) {
    client_.reset();
    host_.reset();
    host_.emplace(Bits::k64, hostArgs, hostEnv);
    ASSERT_TRUE(host_->Ready()) << host_->Output();
    client_.emplace(GetParam());
    ASSERT_TRUE(client_->Ready()) << client_->Output();
  }
  void TearDown() override {
    client_.reset();
    host_.reset();
  }
  EmuHost& Host() { return *host_; }
  HllClient& Client() { return *client_; }
  // A call of the enhanced entry.
  HllCall Call(int fn, const std::optional<std::string>& data, int len, int rc = 0, int size = -1) {
    return client_->Call(kEnhancedEntry, fn, data, len, rc, size);
  }
  // The argument text of a call command ("call " is added by Ask).
  HllCall CallLine(const std::string& args) { return ParseHllCall(client_->Ask("call " + args)); }
  std::vector<std::string> Java() { return JavaCalls(*host_); }

  std::optional<EmuHost> host_;
  std::optional<HllClient> client_;
};

// The host with sessions A and B.
class HostAndClient : public HostAndClientBase {
 protected:
  void SetUp() override { Start({"--sessions", "AB"}); }
};
