#include "tests/xproc/emu_host.h"

EmuHost::EmuHost(Bits bits, const std::vector<std::string>& args, const std::vector<std::string>& env,
                 DWORD readyTimeoutMs) {
  if (!child_.Start(bits, "emuhost.exe", args, env)) return;
  ready_ = child_.WaitForLine("ready", readyTimeoutMs);
  for (const auto& [key, value] : KeyValueLines(child_.Output())) startValues_[key] = value;
  answered_ = child_.Output().size();
}

EmuHost::~EmuHost() {
  if (!ended_ && child_.ProcessHandle() != nullptr) {
    // A host that was never told to quit still unregisters its sessions, so
    // the next test finds the registry empty; one that hangs is killed.
    child_.WriteLine("quit");
    child_.CloseInput();
    child_.WaitForExit(30000);
  }
}

std::vector<std::pair<std::string, std::string>> EmuHost::AskLines(const std::string& command, DWORD timeoutMs) {
  if (!child_.WriteLine(command) || !child_.WaitForLine("done", timeoutMs)) return {};
  const std::string answer = child_.Output().substr(answered_);
  answered_ = child_.Output().size();
  return KeyValueLines(answer);
}

std::map<std::string, std::string> EmuHost::Ask(const std::string& command, DWORD timeoutMs) {
  std::map<std::string, std::string> values;
  for (const auto& [key, value] : AskLines(command, timeoutMs)) values[key] = value;
  return values;
}

bool EmuHost::Quit(DWORD timeoutMs) {
  child_.WriteLine("quit");
  DWORD code = 1;
  const bool exited = child_.WaitForExit(timeoutMs, &code);
  ended_ = true;
  return exited && code == 0;
}

bool EmuHost::Kill(DWORD timeoutMs) {
  ended_ = true;
  // A handle of our own: ChildProcess::Kill closes its handle after a
  // shorter wait, and the caller needs to know the process is really gone.
  HANDLE own = nullptr;
  if (child_.ProcessHandle() == nullptr ||
      !DuplicateHandle(GetCurrentProcess(), child_.ProcessHandle(), GetCurrentProcess(), &own, SYNCHRONIZE, FALSE, 0))
    return false;
  child_.Kill();
  const bool gone = WaitForSingleObject(own, timeoutMs) == WAIT_OBJECT_0;
  CloseHandle(own);
  return gone;
}
