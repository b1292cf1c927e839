/*
 * Starts a test's child program of a chosen bitness with its standard input and output on pipes,
 * writes lines to it, and collects its output for parsing into key=value maps. Start records the
 * arguments so that Launch can be repeated. WaitForLine and WaitForExit poll the output pipe into
 * output_. When the child ends with a nonzero code before printing anything, RestartIfNeverRan
 * launches it once more through Relaunch, and restarted_ keeps this to a single retry. ProcessHeld
 * suspends the threads of another process for as long as it lives.
 */
#include "tests/support/child_process.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

const char* BitsName(Bits bits) { return bits == Bits::k64 ? "64" : "32"; }

// The program name is appended with a backslash to the build-time directory of the requested
// bitness.
std::string ProgramPath(Bits bits, const char* program) {
  return std::string(bits == Bits::k64 ? BRINDLE_WIN64_DIR : BRINDLE_WIN32_DIR) + "\\" + program;
}

// Kill does nothing once WaitForExit has already closed the process handle, so destroying a
// finished child only closes its pipes.
ChildProcess::~ChildProcess() {
  CloseInput();
  Kill();
  ClosePipes();
}

namespace {

// Quoting happens when the argument is empty or holds a space, tab or quote, and each quote is
// escaped with a backslash, so a b"c becomes "a b\"c".
std::string Quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// This process's environment block with extra entries appended.
std::vector<char> EnvironmentWith(const std::vector<std::string>& extra) {
  std::vector<char> block;
  char* env = GetEnvironmentStringsA();
  // Walks the double-null-terminated block one string at a time. An inherited variable is dropped
  // when its NAME= prefix matches an extra entry case-insensitively, as Windows compares names, so
  // an extra FOO=1 replaces an inherited foo=0.
  for (const char* p = env; *p != '\0'; p += std::strlen(p) + 1) {
    bool overridden = false;
    for (const std::string& e : extra) {
      const size_t eq = e.find('=');
      if (_strnicmp(p, e.c_str(), eq + 1) == 0) overridden = true;
    }
    if (!overridden) block.insert(block.end(), p, p + std::strlen(p) + 1);
  }
  FreeEnvironmentStringsA(env);
  for (const std::string& e : extra) block.insert(block.end(), e.c_str(), e.c_str() + e.size() + 1);
  // This final null ends the block after the last string.
  block.push_back('\0');
  return block;
}

// A path handed down by the test run (a Unix one, as ./run gives it, or a
// Windows one), as this process opens it.
std::string WindowsPathOfVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return "";
  // Absolute Unix paths are mapped onto Wine's Z: drive, where the Unix root appears, so /tmp/x
  // becomes Z:\tmp\x.
  if (value[0] != '/') return value;
  std::string path = std::string("Z:") + value;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Wine's lines of one process from the file the test run collects them in
// (each begins with the process id as Wine prints it, "%04x:").
std::string WineLinesOf(DWORD processId) {
  std::ifstream in(WindowsPathOfVariable("BRINDLE_WINE_ERRORS"));
  char prefix[16];
  // The id is formatted in lowercase hex with at least four digits, so id 0x1a4 gives the prefix
  // 01a4:.
  std::snprintf(prefix, sizeof(prefix), "%04lx:", static_cast<unsigned long>(processId));
  std::string lines, line;
  while (std::getline(in, line))
    if (line.compare(0, std::strlen(prefix), prefix) == 0) lines += "  " + line + "\n";
  // A missing or unreadable file yields the (none) line.
  return lines.empty() ? "  (none)\n" : lines;
}

}  // namespace

bool ChildProcess::TellStartFailure(const std::string& what, const std::string& wineLines) {
  // The return value says whether one more attempt is allowed, which is true only before the first
  // restart. Only the final failure is appended to output_, where the test's own messages show it.
  const bool again = !restarted_;
  const std::string told = "[the child " + program_ + " " + what +
                           (again ? "; started again" : "; FAILED TO START TWICE") + wineLines + "]\n";
  const std::string failures = WindowsPathOfVariable("BRINDLE_START_FAILURES");
  // The test process's command line names the test (ctest runs one per process).
  if (!failures.empty())
    std::ofstream(failures, std::ios::app) << "== a child of: " << GetCommandLineA() << "\n   " << told;
  if (!again) output_ += told;
  return again;
}

bool ChildProcess::RestartIfNeverRan(DWORD exitCode) {
  // A child that printed anything, or exited with 0, counts as having run. Only a silent nonzero
  // exit leads to a restart.
  if (!output_.empty() || exitCode == 0) return false;
  if (!TellStartFailure("ended before its first line, exit code " + std::to_string(exitCode),
                        "; Wine's error lines:\n" + WineLinesOf(processId_)))
    return false;
  CloseHandle(process_);
  process_ = nullptr;
  // A caller that had ended the input gets the same again.
  const bool inputEnded = stdinWrite_ == nullptr;
  if (!Relaunch()) return false;
  if (inputEnded) CloseInput();
  return true;
}

// Setting restarted_ before launching makes any further TellStartFailure final. output_ is kept,
// and it is empty for a child that never ran.
bool ChildProcess::Relaunch() {
  restarted_ = true;
  ClosePipes();
  if (Launch()) return true;
  TellStartFailure("could not be started again: error " + std::to_string(launchError_), "");
  return false;
}

void ChildProcess::ClosePipes() {
  CloseInput();
  if (stdoutRead_ != nullptr) CloseHandle(stdoutRead_);
  stdoutRead_ = nullptr;
}

bool ChildProcess::Start(Bits bits, const char* program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv, const char* workDir) {
  bits_ = bits;
  programName_ = program;
  args_ = args;
  extraEnv_ = extraEnv;
  hasWorkDir_ = workDir != nullptr;
  workDir_ = hasWorkDir_ ? workDir : "";
  restarted_ = false;
  if (Launch()) return true;
  // Under load Wine can lose a new process in its own start-up, before the
  // program's first instruction: CreateProcess then fails (error 1359, the
  // process ended while it was being initialised). Such a start is told with
  // the others that never ran, and tried once more.
  return TellStartFailure("could not be started: error " + std::to_string(launchError_), "") && Relaunch();
}

bool ChildProcess::Launch() {
  const Bits bits = bits_;
  const char* program = programName_.c_str();
  const std::vector<std::string>& args = args_;
  const char* workDir = hasWorkDir_ ? workDir_.c_str() : nullptr;
  program_ = std::string(program) + " (" + BitsName(bits) + "-bit)";
  // Both pipes are made inheritable, then the parent's own ends are made non-inheritable. The
  // child thus inherits only the stdout write end and the stdin read end. If it also held the
  // parent's ends, the parent would never see end of file.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&stdoutRead_, &writeEnd, &inherit, 1 << 16)) {
    launchError_ = GetLastError();
    return false;
  }
  SetHandleInformation(stdoutRead_, HANDLE_FLAG_INHERIT, 0);
  HANDLE readEnd = nullptr;
  if (!CreatePipe(&readEnd, &stdinWrite_, &inherit, 1 << 12)) {
    launchError_ = GetLastError();
    // The first pipe's read end is already in stdoutRead_, and ClosePipes releases it later.
    CloseHandle(writeEnd);
    return false;
  }
  SetHandleInformation(stdinWrite_, HANDLE_FLAG_INHERIT, 0);

  const std::string path = ProgramPath(bits, program);
  std::string commandLine = Quote(path);
  for (const std::string& arg : args) commandLine += " " + Quote(arg);
  std::vector<char> command(commandLine.begin(), commandLine.end());
  command.push_back('\0');
  std::vector<char> environment = EnvironmentWith(extraEnv_);

  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = readEnd;
  PROCESS_INFORMATION info{};
  // The command line is passed as a writable copy because CreateProcessA may change it.
  // Inheritance is on so the standard handles reach the child.
  const BOOL ok = CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0, environment.data(),
                                 workDir, &startup, &info);
  launchError_ = ok ? 0 : GetLastError();
  // The child's ends are closed here whether or not creation succeeded. The output pipe then ends
  // once the child, and anything that inherited its handle, has exited.
  CloseHandle(writeEnd);
  CloseHandle(readEnd);
  if (!ok) return false;
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  processId_ = info.dwProcessId;
  return true;
}

// Peeking first keeps ReadFile from blocking. Each pass reads at most what is available, up to
// 4096 bytes, and an error, such as a broken pipe, ends the loop.
void ChildProcess::ReadAvailable() {
  DWORD available = 0;
  while (stdoutRead_ != nullptr && PeekNamedPipe(stdoutRead_, nullptr, 0, nullptr, &available, nullptr) &&
         available > 0) {
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(stdoutRead_, buffer, sizeof(buffer) < available ? sizeof(buffer) : available, &got, nullptr) ||
        got == 0)
      break;
    output_.append(buffer, got);
  }
}

bool ChildProcess::WaitForLine(const std::string& line, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    ReadAvailable();
    size_t end;
    // scanned_ marks the first unchecked byte, so each complete line is compared once across
    // calls, and a partial line waits for the next pass.
    while ((end = output_.find('\n', scanned_)) != std::string::npos) {
      std::string got = output_.substr(scanned_, end - scanned_);
      scanned_ = end + 1;
      if (!got.empty() && got.back() == '\r') got.pop_back();
      if (got == line) return true;
    }
    // After exit, the whole output is searched with both line endings, because lines taken by this
    // final read were never scanned by the loop above.
    if (process_ == nullptr || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
      ReadAvailable();
      if (output_.find(line + "\n") != std::string::npos || output_.find(line + "\r\n") != std::string::npos)
        return true;
      DWORD code = 0;
      if (process_ != nullptr && GetExitCodeProcess(process_, &code)) {
        // After a restart the loop waits for the line from the new child. Otherwise the exit code
        // is appended to the output for the test's report.
        if (RestartIfNeverRan(code)) continue;
        output_ += "[the child ended with exit code " + std::to_string(code) + "]\n";
      }
      return false;
    }
    // Unsigned subtraction keeps the elapsed time correct even when the tick counter wraps around.
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(5);
  }
}

bool ChildProcess::WaitForExit(DWORD timeoutMs, DWORD* exitCode) {
  if (process_ == nullptr) return false;
  const DWORD start = GetTickCount();
  DWORD code = 0;
  for (;;) {
    ReadAvailable();
    // The 5 ms wait keeps the pipe drained, so a child writing more than the 64 KiB buffer does
    // not stall on a full pipe.
    if (WaitForSingleObject(process_, 5) == WAIT_OBJECT_0) {
      // Take what the pipe still holds after the exit. Only what is there: a
      // process the child started (Wine starts its own helpers with the
      // first window) may hold the pipe's write end for good, so a read to
      // its end could block for ever.
      ReadAvailable();
      GetExitCodeProcess(process_, &code);
      // A restarted child is waited for within the same timeout, counted from the first call.
      if (!RestartIfNeverRan(code)) break;
    }
    if (GetTickCount() - start > timeoutMs) {
      // On timeout the child is killed and *exitCode is left unchanged.
      Kill();
      return false;
    }
  }
  if (exitCode != nullptr) *exitCode = code;
  CloseHandle(process_);
  process_ = nullptr;
  return true;
}

void ChildProcess::Kill() {
  if (process_ == nullptr) return;
  // The child is given exit code 99, and the wait allows up to five seconds for termination to
  // finish before the handle is closed.
  TerminateProcess(process_, 99);
  WaitForSingleObject(process_, 5000);
  CloseHandle(process_);
  process_ = nullptr;
}

bool ChildProcess::WriteLine(const std::string& line) {
  if (stdinWrite_ == nullptr) return false;
  const std::string text = line + "\n";
  DWORD written = 0;
  // This fails once the input is closed or the pipe is broken, and a short write also counts as
  // failure.
  return WriteFile(stdinWrite_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

void ChildProcess::CloseInput() {
  if (stdinWrite_ != nullptr) CloseHandle(stdinWrite_);
  stdinWrite_ = nullptr;
}

std::map<std::string, std::string> ChildProcess::Values() const { return KeyValues(output_); }

// Lines without '=' are skipped. The key is the text before the first '=', so a=b=c gives key a
// and value b=c.
std::vector<std::pair<std::string, std::string>> KeyValueLines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq != std::string::npos) lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return lines;
}

std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  // When a key repeats, its last value wins.
  for (const auto& [key, value] : KeyValueLines(text)) values[key] = value;
  return values;
}

std::map<std::string, std::string> RunChild(Bits bits, const char* program, const std::vector<std::string>& args,
                                            DWORD timeoutMs, const std::vector<std::string>& extraEnv) {
  ChildProcess child;
  // Failing to start or to finish in time gives an empty map. Otherwise the exit code is stored
  // under exit, replacing any exit line the child printed itself.
  if (!child.Start(bits, program, args, extraEnv)) return {};
  DWORD code = 0;
  if (!child.WaitForExit(timeoutMs, &code)) return {};
  auto values = child.Values();
  values["exit"] = std::to_string(code);
  return values;
}

ProcessHeld::ProcessHeld(DWORD processId) {
  // The snapshot holds every thread in the system and is filtered by owner. Threads that cannot be
  // opened or suspended are skipped, so only suspended threads are stored for the destructor.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != processId) continue;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
      CloseHandle(thread);
      continue;
    }
    threads_.push_back(thread);
  }
  CloseHandle(snapshot);
}

ProcessHeld::~ProcessHeld() {
  // Each stored thread was suspended once, so one resume undoes it.
  for (HANDLE thread : threads_) {
    ResumeThread(thread);
    CloseHandle(thread);
  }
}
