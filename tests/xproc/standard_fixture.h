// What the tests of the standard-record entries (116, 801) and of the
// WinHLLAPI entries share: a 64-bit emulator host with sessions A and B that
// records the request each Java call served, an application of the bitness
// under test calling with 16-bit words, and the helpers to read both sides.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/notify_fixture.h"

constexpr int kOrdinal116 = 116;
constexpr int kWinHLLAPI = 801;
constexpr int kPoison = 0xCC;  // the client's bytes after the ones placed

// Little-endian u16 bytes.
inline std::string U16(uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// `base` with `bytes` written over it at `offset`.
inline std::string Overlay(std::string base, size_t offset, const std::string& bytes) {
  base.replace(offset, bytes.size(), bytes);
  return base;
}

// The bytes placed, then the client's poison up to `size`.
inline std::string Poisoned(const std::string& bytes, size_t size) {
  return bytes + std::string(size > bytes.size() ? size - bytes.size() : 0, static_cast<char>(kPoison));
}

// One request the emulator host served, as it recorded it.
struct HostRequest {
  std::string method;
  int fn = -1, len = -1, rc = -1;
  std::string data;  // binary
};

inline std::vector<HostRequest> HostRequests(EmuHost& host) {
  std::vector<HostRequest> requests;
  for (const auto& [key, value] : host.AskLines("requests")) {
    if (key != "request") continue;
    HostRequest r;
    const size_t blank = value.find(' ');
    r.method = value.substr(0, blank);
    auto field = [&](const char* name) -> std::string {
      const size_t at = value.find(std::string(" ") + name + "=");
      if (at == std::string::npos) return "";
      const size_t from = at + std::strlen(name) + 2;
      return value.substr(from, value.find(' ', from) - from);
    };
    r.fn = std::atoi(field("fn").c_str());
    r.len = std::atoi(field("len").c_str());
    r.rc = std::atoi(field("rc").c_str());
    r.data = BytesOfHex(field("data"));
    requests.push_back(r);
  }
  return requests;
}

// The first request matches: method, function, length, return code, and
// the request bytes begin with `prefix`.
inline ::testing::AssertionResult RequestIs(const std::vector<HostRequest>& requests, const std::string& method,
                                            int fn, int len, int rc, const std::string& prefix) {
  if (requests.empty()) return ::testing::AssertionFailure() << "no request reached the host";
  const HostRequest& r = requests.front();
  if (r.method != method || r.fn != fn || r.len != len || r.rc != rc)
    return ::testing::AssertionFailure() << "host saw " << r.method << " fn=" << r.fn << " len=" << r.len
                                         << " rc=" << r.rc << ", expected " << method << " fn=" << fn
                                         << " len=" << len << " rc=" << rc;
  if (r.data.compare(0, prefix.size(), prefix) != 0)
    return ::testing::AssertionFailure() << "request bytes " << HexOf(r.data.substr(0, prefix.size() + 4))
                                         << ", expected them to begin " << HexOf(prefix);
  return ::testing::AssertionSuccess();
}

// What a call16 answered: the HllCall and the function word after it.
struct Std16 {
  HllCall call;
  std::string fn, len, rc;  // the words after the call as the client read them ("null", "wild")
};

inline Std16 ParseStd16(const std::map<std::string, std::string>& answer) {
  Std16 s;
  s.call = ParseHllCall(answer);
  auto get = [&](const char* key) {
    auto found = answer.find(key);
    return found == answer.end() ? std::string() : found->second;
  };
  s.fn = get("fn");
  s.len = get("len");
  s.rc = get("rc");
  return s;
}

// "DATA" of a call16 line: hex, or "+" for an empty buffer.
inline std::string DataToken(const std::string& bytes) { return bytes.empty() ? "+" : HexOf(bytes); }

// The host with sessions A and B, recording requests, and the application.
class StandardRecordTest : public HostAndClientBase {
 public:
  using HostAndClientBase::Client;
  using HostAndClientBase::Host;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Start({"--sessions", "AB"}));
    ASSERT_EQ(Host().Ask("record-requests")["recording"], "1");
  }
  Bits ClientBits() const { return GetParam(); }
  // Any call16 line ("ORD [HWND] FN LEN RC DATA [SIZE]").
  Std16 Line(const std::string& args) { return ParseStd16(Client().Ask("call16 " + args)); }
  // A call with a buffer of `size` bytes (-1: the record's own size).
  Std16 Call16(int ordinal, int fn, const std::string& record, int len, int rc = 0, int size = -1) {
    std::string args = std::to_string(ordinal) + " " + std::to_string(fn) + " " + std::to_string(len) + " " +
                       std::to_string(rc) + " " + DataToken(record);
    if (size >= 0) args += " " + std::to_string(size);
    return Line(args);
  }
  std::vector<HostRequest> Requests() { return HostRequests(Host()); }
};
