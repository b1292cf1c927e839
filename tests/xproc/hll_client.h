// An application process for the cross-process tests: hll_client.exe of
// either bitness, driven line by line (see tests/client/client.h for its
// commands). It loads the library itself; this process never does.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

// What one EHLLAPI call of the client answered.
struct HllCall {
  bool answered = false;  // the client answered at all (false: time-out or it died)
  int result = -1;
  std::optional<int> rc;      // none when a null rc pointer was passed
  std::optional<int> length;  // none when a null length pointer was passed
  std::string data;           // the whole buffer after the call (binary); empty for null data
  bool guardsOk = false;      // nothing was written outside the buffer and the cells
  double ms = 0;              // the call's duration, measured in the client
  std::map<std::string, std::string> raw;
};

// Reads a call's answer.
HllCall ParseHllCall(const std::map<std::string, std::string>& answer);

// Hexadecimal text of bytes, and back (empty on bad input).
std::string HexOf(const std::string& bytes);
std::string BytesOfHex(const std::string& hex);

class HllClient {
 public:
  // env: extra environment entries; workDir: its current folder (null: this
  // process's); program: the client's path under the build folder.
  explicit HllClient(Bits bits, const std::vector<std::string>& env = {}, const char* workDir = nullptr,
                     const char* program = "hll_client.exe");
  ~HllClient();
  bool Ready() const { return ready_; }
  Bits BitsOf() const { return bits_; }
  DWORD Pid() const { return child_.ProcessId(); }

  // One EHLLAPI call of entry `ordinal` (113, 115 or 114). data: the bytes
  // placed at the start of the buffer, or nullopt for a null data pointer.
  // size: the buffer's size (-1: the data's own size); the rest is 0xCC.
  HllCall Call(int ordinal, int fn, const std::optional<std::string>& data, int len, int rc = 0, int size = -1,
               DWORD timeoutMs = kDefaultTimeoutMs);
  // The same on the client's worker thread `thread` (1..64): a thread of its
  // own that keeps its id from call to call.
  HllCall CallOn(int thread, int ordinal, int fn, const std::optional<std::string>& data, int len, int rc = 0,
                 int size = -1, DWORD timeoutMs = kDefaultTimeoutMs);
  // The argument text of a call command: "ORD FN LEN RC DATA [SIZE]".
  static std::string CallText(int ordinal, int fn, const std::optional<std::string>& data, int len, int rc,
                              int size);

  // vrd ORD ARGS: result= and, with a buffer, data= (hex) and guards=.
  std::map<std::string, std::string> Vrd(int ordinal, const std::string& args = "");
  // The message boxes ("caption|text") seen and closed since the last call.
  std::vector<std::string> Boxes();

  // Any command: its key=value answer (empty on time-out).
  std::map<std::string, std::string> Ask(const std::string& command, DWORD timeoutMs = kDefaultTimeoutMs);
  // The same as lines (keeps repeated keys).
  std::vector<std::string> AskLines(const std::string& command, DWORD timeoutMs = kDefaultTimeoutMs);
  // A command in two halves, for a call that blocks until another process
  // acts: Begin writes it, Finish waits for its answer.
  bool Begin(const std::string& command);
  std::vector<std::string> Finish(DWORD timeoutMs = kDefaultTimeoutMs);
  // Finish for a call command: its answer read as a call.
  HllCall FinishCall(DWORD timeoutMs = kDefaultTimeoutMs);

  // Ends the client; true when it unloaded the library and exited with 0.
  bool Quit(DWORD timeoutMs = kDefaultTimeoutMs);
  // Ends the client's process at once, as a crash would: the library's
  // detach never runs. True when the process has ended.
  bool Kill();
  const std::string& Output() const { return child_.Output(); }

  static constexpr DWORD kDefaultTimeoutMs = 30000;

 private:
  Bits bits_;
  ChildProcess child_;
  bool ready_ = false;
  bool quit_ = false;
  size_t answered_ = 0;
};

// key=value lines into a map (a repeated key keeps its last value).
std::map<std::string, std::string> ValuesOf(const std::vector<std::string>& lines);
