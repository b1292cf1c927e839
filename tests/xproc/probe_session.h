// A probe child in a role: started, waited for "ready", driven by commands.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

class Probe {
 public:
  explicit Probe(Bits bits, const std::vector<std::string>& env = {}, const char* workDir = nullptr);
  bool Ready() const { return ready_; }
  // Sends one command and returns its key=value answer (empty on time-out).
  std::map<std::string, std::string> Ask(const std::string& command, DWORD timeoutMs = 30000);
  // Quits and waits for the exit; true when the probe unloaded and ended with 0.
  bool Quit(DWORD timeoutMs = 30000);
  // Sends a command after which the probe ends by itself (crash, lock-and-die).
  bool AskAndWaitForEnd(const std::string& command, DWORD timeoutMs = 30000);
  DWORD Pid() const { return child_.ProcessId(); }
  Bits BitsOf() const { return bits_; }
  const std::string& Output() const { return child_.Output(); }

 private:
  Bits bits_;
  ChildProcess child_;
  bool ready_ = false;
  size_t answered_ = 0;
};

// Every pairing of the two builds, for tests that run on one more axis.
struct BitsPair {
  Bits first;
  Bits second;
};
std::string PairName(const ::testing::TestParamInfo<BitsPair>& info);
extern const BitsPair kAllPairs[4];
