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

class HostAndClient : public ::testing::TestWithParam<Bits> {
 protected:
  void SetUp() override {
    host_.emplace(Bits::k64, std::vector<std::string>{"--sessions", "AB"});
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
  // The argument text of a call command ("call " is added by Ask).
  HllCall CallLine(const std::string& args) { return ParseHllCall(client_->Ask("call " + args)); }

  std::optional<EmuHost> host_;
  std::optional<HllClient> client_;
};
