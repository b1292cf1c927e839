// Calls of the utility interface's exports through hll_client.exe's utl
// command (tests/client/cmd_utl.cpp), and what a test reads of them.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/xproc/hll_client.h"

constexpr int kConnectSession = 503;
constexpr int kDisconnectSession = 504;
constexpr int kSetParameter = 513;
constexpr int kGetParameter = 514;
constexpr int kRegister = 596;
constexpr int kUnregister = 597;
// The screen, field and cursor exports.
constexpr int kGetString = 507;
constexpr int kSearchSession = 508;
constexpr int kGetCursor = 512;
constexpr int kLockKeyboard = 516;
constexpr int kUnlockKeyboard = 517;
constexpr int kSendString = 519;
constexpr int kResetSystem = 535;
constexpr int kSessionSize = 536;
constexpr int kSetCursor = 537;
constexpr int kSearchField = 548;
constexpr int kFieldPosition = 549;
constexpr int kFieldLength = 550;
constexpr int kSendToField = 551;
constexpr int kGetFromField = 552;
constexpr int kRowColumn = 555;
constexpr int kFieldInfo = 570;
constexpr int kOiaBytes = 572;

// A text argument of the utl command of `count` copies of one byte (for
// texts longer than a command line holds).
inline std::string RepeatedTextArg(unsigned char byte, size_t count) {
  return HexOf(std::string(1, static_cast<char>(byte))) + "*" + std::to_string(count);
}

// A text argument of the utl command: its bytes, or a null pointer.
inline std::string TextArg(const std::optional<std::string>& text) {
  if (!text) return "-";
  return text->empty() ? "." : HexOf(*text);
}

// One utl command's answer; result -1000 when the client gave none.
struct UtlAnswer {
  int result = -1000;
  long long popped = -1;  // the 32-bit build's argument bytes removed
  long long ms = -1;      // how long the call took in the client
  std::map<std::string, std::string> raw;
};

inline UtlAnswer AskUtl(HllClient& client, int ordinal, const std::string& args,
                        DWORD timeoutMs = HllClient::kDefaultTimeoutMs) {
  UtlAnswer answer;
  answer.raw = client.Ask("utl " + std::to_string(ordinal) + " " + args, timeoutMs);
  auto result = answer.raw.find("result");
  if (result != answer.raw.end()) answer.result = std::atoi(result->second.c_str());
  auto popped = answer.raw.find("popped");
  if (popped != answer.raw.end()) answer.popped = std::atoll(popped->second.c_str());
  auto ms = answer.raw.find("ms");
  if (ms != answer.raw.end()) answer.ms = std::atoll(ms->second.c_str());
  return answer;
}

// The records of a "utlTrace.log": each begins with its header line; the
// "\r\n\r\n" between two records belongs to neither.
inline std::vector<std::string> TraceRecords(const std::string& trace) {
  std::vector<std::string> records;
  if (trace.empty()) return records;
  static const std::string kSeparator = "\r\n\r\nUTLAPI Trace - ";
  size_t start = 0;
  for (size_t next; (next = trace.find(kSeparator, start)) != std::string::npos; start = next + 4)
    records.push_back(trace.substr(start, next - start));
  records.push_back(trace.substr(start));
  return records;
}
