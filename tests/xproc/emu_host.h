// The emulator host (emuhost.exe) as a child of a cross-process test: started
// with its arguments, waited for "ready", driven by its standard-input
// commands, always ended on the way out.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

class EmuHost {
 public:
  // Starts emuhost.exe of that bitness and waits (bounded) for "ready".
  EmuHost(Bits bits, const std::vector<std::string>& args, const std::vector<std::string>& env = {},
          DWORD readyTimeoutMs = 60000);
  // Quits when still running; kills the host if it does not end in time.
  ~EmuHost();
  EmuHost(const EmuHost&) = delete;
  EmuHost& operator=(const EmuHost&) = delete;

  bool Ready() const { return ready_; }
  // The key=value lines printed before "ready" (library=, vrdapi=, session.A=).
  const std::map<std::string, std::string>& StartValues() const { return startValues_; }

  // Sends one command and returns its key=value answer (a repeated key keeps
  // its last value); empty on time-out.
  std::map<std::string, std::string> Ask(const std::string& command, DWORD timeoutMs = 30000);
  // The same, every line in order (for answers with repeated keys: calls).
  std::vector<std::pair<std::string, std::string>> AskLines(const std::string& command, DWORD timeoutMs = 30000);

  // Sends "quit" and waits; true when the host ended with exit code 0.
  bool Quit(DWORD timeoutMs = 30000);

  // Ends the host at once, as a crash would (nothing unregistered); true
  // when the process is gone.
  bool Kill(DWORD timeoutMs = 10000);

  DWORD Pid() const { return child_.ProcessId(); }
  const std::string& Output() const { return child_.Output(); }

 private:
  ChildProcess child_;
  bool ready_ = false;
  bool ended_ = false;
  size_t answered_ = 0;
  std::map<std::string, std::string> startValues_;
};
