/*
 * Runs a client process and talks to it in text lines. Each command is written as one line. The
 * answer is whatever output has arrived after the previous answer, read up to a "done" line.
 * ValuesOf turns its key=value lines into a map, and ParseHllCall turns that map into an HllCall.
 * The answered_ offset into the child's whole output is the only thing that separates one answer
 * from the next. The constructor places it after "ready", and each successful Finish moves it to
 * the end. Binary buffers travel both ways as hex text.
 */
#include "tests/xproc/hll_client.h"

#include <cstdlib>
#include <sstream>

namespace {

// Gives nullopt for an absent key, the literal "null" or an empty value. Any other value goes
// through atoi, so "12x" reads as 12 and "abc" as 0.
std::optional<int> IntOrNone(const std::map<std::string, std::string>& answer, const char* key) {
  auto found = answer.find(key);
  if (found == answer.end() || found->second == "null" || found->second.empty()) return std::nullopt;
  return std::atoi(found->second.c_str());
}

}  // namespace

// Each byte becomes two lower-case digits, high nibble first; the bytes 0x0A 0xCC give "0acc".
// Iterating as unsigned char keeps bytes above 127 from sign-extending in the shift.
std::string HexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Accepts either case of digit. An odd length or any non-hex character gives an empty string, so
// an empty result cannot tell bad input from empty input.
std::string BytesOfHex(const std::string& hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  if (hex.size() % 2 != 0) return bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    // Drops the bytes already decoded rather than returning a partial buffer.
    if (high < 0 || low < 0) return std::string();
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// Lines are merged in order, so a key repeated on a later line overwrites the earlier value.
std::map<std::string, std::string> ValuesOf(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> values;
  for (const std::string& line : lines)
    for (const auto& [key, value] : KeyValueLines(line)) values[key] = value;
  return values;
}

// raw always keeps the whole map. Without a "result" key, answered stays false and every other
// field keeps its default. guardsOk is true only for the exact value "ok", and data with bad hex
// ends up empty.
HllCall ParseHllCall(const std::map<std::string, std::string>& answer) {
  HllCall call;
  call.raw = answer;
  auto result = answer.find("result");
  if (result == answer.end()) return call;
  call.answered = true;
  call.result = std::atoi(result->second.c_str());
  call.rc = IntOrNone(answer, "rc");
  call.length = IntOrNone(answer, "len");
  auto data = answer.find("data");
  if (data != answer.end()) call.data = BytesOfHex(data->second);
  auto guards = answer.find("guards");
  call.guardsOk = guards != answer.end() && guards->second == "ok";
  auto ms = answer.find("ms");
  if (ms != answer.end()) call.ms = std::atof(ms->second.c_str());
  return call;
}

HllClient::HllClient(Bits bits, const std::vector<std::string>& env, const char* workDir, const char* program)
    : bits_(bits) {
  // A failed start leaves ready_ false, so the destructor sends no quit.
  if (!child_.Start(bits, program, {}, env, workDir)) return;
  ready_ = child_.WaitForLine("ready", 60000);
  // Moving the offset past the start-up output keeps it, and the "ready" line, out of the first
  // answer.
  answered_ = child_.Output().size();
}

HllClient::~HllClient() {
  // Skipped after Quit or Kill, which both set quit_.
  if (ready_ && !quit_) Quit(5000);
}

std::string HllClient::CallText(int ordinal, int fn, const std::optional<std::string>& data, int len, int rc,
                                int size) {
  // For example, CallText(113, 9, "NWAIT", 5, 0, -1) gives "113 9 5 0 4e57414954". Null data is
  // written as "-" and empty data as "+". The size is appended only when it is 0 or more.
  std::string text = std::to_string(ordinal) + " " + std::to_string(fn) + " " + std::to_string(len) + " " +
                     std::to_string(rc) + " ";
  if (!data) {
    text += "-";
  } else {
    text += data->empty() ? "+" : HexOf(*data);
  }
  if (size >= 0) text += " " + std::to_string(size);
  return text;
}

HllCall HllClient::Call(int ordinal, int fn, const std::optional<std::string>& data, int len, int rc, int size,
                        DWORD timeoutMs) {
  return ParseHllCall(Ask("call " + CallText(ordinal, fn, data, len, rc, size), timeoutMs));
}

HllCall HllClient::CallOn(int thread, int ordinal, int fn, const std::optional<std::string>& data, int len, int rc,
                          int size, DWORD timeoutMs) {
  return ParseHllCall(
      Ask("on " + std::to_string(thread) + " call " + CallText(ordinal, fn, data, len, rc, size), timeoutMs));
}

std::map<std::string, std::string> HllClient::Vrd(int ordinal, const std::string& args) {
  // The space and the args are added only when args is non-empty.
  return Ask("vrd " + std::to_string(ordinal) + (args.empty() ? "" : " " + args));
}

std::vector<std::string> HllClient::Boxes() {
  std::vector<std::string> boxes;
  for (const std::string& line : AskLines("boxes")) {
    // Keeps only lines starting with "box=" and strips that prefix.
    if (line.rfind("box=", 0) == 0) boxes.push_back(line.substr(4));
  }
  return boxes;
}

// Only writes the command; answered_ is left for Finish to move.
bool HllClient::Begin(const std::string& command) { return child_.WriteLine(command); }

std::vector<std::string> HllClient::Finish(DWORD timeoutMs) {
  std::vector<std::string> lines;
  // On time-out, answered_ stays where it was and nothing is consumed.
  if (!child_.WaitForLine("done", timeoutMs)) return lines;
  std::istringstream text(child_.Output().substr(answered_));
  // Everything up to the current end is marked read, including any output after "done".
  answered_ = child_.Output().size();
  std::string line;
  while (std::getline(text, line)) {
    // Strips a trailing carriage return so CRLF output compares equal to "done".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Stops at the first "done"; lines after it in the same chunk were already passed by answered_
    // and are not returned.
    if (line == "done") break;
    lines.push_back(line);
  }
  return lines;
}

HllCall HllClient::FinishCall(DWORD timeoutMs) { return ParseHllCall(ValuesOf(Finish(timeoutMs))); }

std::vector<std::string> HllClient::AskLines(const std::string& command, DWORD timeoutMs) {
  if (!Begin(command)) return {};
  return Finish(timeoutMs);
}

std::map<std::string, std::string> HllClient::Ask(const std::string& command, DWORD timeoutMs) {
  return ValuesOf(AskLines(command, timeoutMs));
}

bool HllClient::Kill() {
  // Set before killing, so the destructor does not try to send "quit" to a dead process.
  quit_ = true;
  const DWORD pid = child_.ProcessId();
  child_.Kill();
  // The process is reopened by id to wait on it. If it can no longer be opened, it is taken as
  // already ended.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

bool HllClient::Quit(DWORD timeoutMs) {
  quit_ = true;
  child_.WriteLine("quit");
  // Starts non-zero so a wait that fails is never read as a clean exit.
  DWORD code = 1;
  if (!child_.WaitForExit(timeoutMs, &code) || code != 0) return false;
  const std::string& out = child_.Output();
  // Needs "unloaded" somewhere in the whole output and "unloaded=0" nowhere.
  return out.find("unloaded") != std::string::npos && out.find("unloaded=0") == std::string::npos;
}
