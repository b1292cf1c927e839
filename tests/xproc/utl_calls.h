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
constexpr int kGetSessions = 515;
constexpr int kGetConfiguration = 522;
constexpr int kGetSessionHandle = 526;
constexpr int kStartSession = 527;
constexpr int kStopSession = 528;
constexpr int kSessionOn = 529;
constexpr int kSessionOff = 530;
constexpr int kGetSessionStatus = 544;
constexpr int kListSessions = 553;
constexpr int kRegister = 596;
constexpr int kUnregister = 597;
// Keys, host updates, files, macros, versions and errors.
constexpr int kSendKey = 505;
constexpr int kPause = 533;
constexpr int kReceiveFile = 538;
constexpr int kSendFile = 539;
constexpr int kShowLastError = 541;
constexpr int kGetError = 542;
constexpr int kGetUTLAPIVersion = 546;
constexpr int kStartHostNotify = 557;
constexpr int kStopHostNotify = 558;
constexpr int kQueryHostUpdate = 559;
constexpr int kGetKeystroke = 560;
constexpr int kStartKeystrokeIntercept = 561;
constexpr int kStopKeystrokeIntercept = 562;
constexpr int kGetEmulatorVersion = 598;
constexpr int kRunEmulatorMacro = 600;

// The do-nothing entries: each answers 1 and takes this many 32-bit arguments.
struct NoOpEntry {
  int ordinal;
  int arguments;
};
constexpr NoOpEntry kNoOpEntries[] = {
    {500, 1}, {501, 3}, {502, 3}, {525, 3}, {540, 1}, {563, 0}, {564, 3}, {565, 4}, {566, 8},
    {567, 3}, {568, 3}, {569, 3}, {576, 4}, {595, 5}, {602, 4}, {603, 3}, {604, 3}, {605, 4},
    {700, 4}, {702, 4}, {703, 1}, {704, 8}, {705, 4}, {706, 1}, {707, 1},
};
// Arguments for one: 1, 2, 3 ... (the client's numbers, passed whole).
inline std::string NoOpArgs(const NoOpEntry& entry) {
  std::string args;
  for (int i = 1; i <= entry.arguments; ++i) args += (i > 1 ? " " : "") + std::to_string(i * 0x1111);
  return args;
}

constexpr int kExtensionEntry = 723;
constexpr int kExtensionAsyncEntry = 724;
constexpr int kExtensionEntryAlt = 725;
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

  // The whole output buffer after the call (binary); empty without one.
  std::string Buffer() const {
    auto data = raw.find("data");
    return data == raw.end() ? std::string() : BytesOfHex(data->second);
  }
  // The buffer's text, up to its first NUL.
  std::string Text() const {
    const std::string buffer = Buffer();
    return buffer.substr(0, buffer.find('\0'));
  }
  bool GuardsOk() const {
    auto guards = raw.find("guards");
    return guards != raw.end() && guards->second == "ok";
  }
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

// What follows each record's header line.
inline std::vector<std::string> TraceBodies(const std::string& trace) {
  std::vector<std::string> bodies;
  for (const std::string& record : TraceRecords(trace)) bodies.push_back(record.substr(record.find("\r\n") + 2));
  return bodies;
}
