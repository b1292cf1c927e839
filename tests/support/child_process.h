// Starts a test program (of either bitness) in a named role, with its standard
// output on a pipe, and always ends it on the way out.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

enum class Bits { k64, k32 };

const char* BitsName(Bits bits);

// Windows path of a program in the build directory of that bitness.
std::string ProgramPath(Bits bits, const char* program);

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Extra environment entries ("NAME=value") are added to this process's own.
  bool Start(Bits bits, const char* program, const std::vector<std::string>& args,
             const std::vector<std::string>& extraEnv = {}, const char* workDir = nullptr);

  // Reads stdout until a line equal to `line` appears; false on time-out or exit.
  bool WaitForLine(const std::string& line, DWORD timeoutMs);
  // Waits for the exit; false on time-out (the child is then killed).
  bool WaitForExit(DWORD timeoutMs, DWORD* exitCode = nullptr);
  void Kill();
  // Writes one line to the child's standard input; CloseInput ends it (EOF).
  bool WriteLine(const std::string& line);
  void CloseInput();

  // Everything the child has printed so far (after WaitForExit: all of it).
  const std::string& Output() const { return output_; }
  // key=value lines of the output.
  std::map<std::string, std::string> Values() const;
  DWORD ProcessId() const { return processId_; }
  HANDLE ProcessHandle() const { return process_; }

 private:
  void ReadAvailable();
  bool Launch();
  // A child that ended without printing anything and with a failure code
  // never reached its main (Wine's loader failed it): says so in the output,
  // with what Wine said of it, records it where the test run lists such start
  // failures, and starts it once more. False when it was started again
  // already, or could not be.
  bool RestartIfNeverRan(DWORD exitCode);
  // Records a start that failed (`what` happened) where the test run lists
  // start failures; true when it is to be tried once more, else it is given
  // up and said in the output too.
  bool TellStartFailure(const std::string& what, const std::string& wineLines);
  // The second and last start, on fresh pipes.
  bool Relaunch();
  void ClosePipes();
  HANDLE process_ = nullptr;
  HANDLE stdoutRead_ = nullptr;
  HANDLE stdinWrite_ = nullptr;
  DWORD processId_ = 0;
  DWORD launchError_ = 0;  // of the last CreateProcess (or CreatePipe) that failed
  // What Start was given, for a second start.
  Bits bits_ = Bits::k64;
  std::string programName_;
  std::vector<std::string> args_;
  std::vector<std::string> extraEnv_;
  std::string workDir_;
  bool hasWorkDir_ = false;
  bool restarted_ = false;
  std::string program_;
  std::string output_;
  size_t scanned_ = 0;
};

// Holds every thread of a process suspended for its scope: whatever the
// process would do when woken happens only after it. Stages "the answer came
// and more happened before the caller woke" without a sleep.
class ProcessHeld {
 public:
  explicit ProcessHeld(DWORD processId);
  ~ProcessHeld();
  ProcessHeld(const ProcessHeld&) = delete;
  ProcessHeld& operator=(const ProcessHeld&) = delete;
  // False when no thread could be suspended.
  bool Held() const { return !threads_.empty(); }

 private:
  std::vector<HANDLE> threads_;
};

// The key=value lines of a child's output text, in order: each line that
// holds a '=' split at the first one (a CR before the line's end dropped).
std::vector<std::pair<std::string, std::string>> KeyValueLines(const std::string& text);
// The same as a map: a repeated key keeps its last value.
std::map<std::string, std::string> KeyValues(const std::string& text);

// Runs a child to its end; returns its key=value output (empty on failure).
std::map<std::string, std::string> RunChild(Bits bits, const char* program, const std::vector<std::string>& args,
                                            DWORD timeoutMs = 60000, const std::vector<std::string>& extraEnv = {});
