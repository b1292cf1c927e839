// The program's frame: loads the library, reads commands, prints answers,
// runs the numbered worker threads ("on", "async", "join") and the general
// commands ("pid", "sleep", "setenv", "quit").
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/client/client.h"

namespace client {

namespace {

std::map<std::string, CommandFn>& Commands() {
  static std::map<std::string, CommandFn> commands;
  return commands;
}

HMODULE g_library = nullptr;
std::mutex g_outputLock;

void Print(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_outputLock);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

Args Split(const std::string& line) {
  Args args;
  std::istringstream words(line);
  std::string word;
  while (words >> word) args.push_back(word);
  return args;
}

// A numbered thread that runs one command at a time; it keeps its thread id,
// so a test can make several calls from the same thread of this process.
class Worker {
 public:
  Worker() {
    work_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    finished_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    thread_ = CreateThread(nullptr, 0, &Worker::Main, this, 0, nullptr);
  }
  bool Busy() const { return WaitForSingleObject(finished_, 0) != WAIT_OBJECT_0; }
  void Start(const Args& args) {
    args_ = args;
    reply_.Clear();
    ResetEvent(finished_);
    SetEvent(work_);
  }
  bool Wait(DWORD timeoutMs) { return WaitForSingleObject(finished_, timeoutMs) == WAIT_OBJECT_0; }
  const Reply& Answer() const { return reply_; }

 private:
  static DWORD WINAPI Main(void* self) {
    auto* worker = static_cast<Worker*>(self);
    for (;;) {
      WaitForSingleObject(worker->work_, INFINITE);
      RunCommand(worker->args_, worker->reply_);
      SetEvent(worker->finished_);
    }
  }
  HANDLE work_ = nullptr;
  HANDLE finished_ = nullptr;
  HANDLE thread_ = nullptr;
  Args args_;
  Reply reply_;
};

constexpr int kMaxWorkers = 64;
std::unique_ptr<Worker> g_workers[kMaxWorkers + 1];

Worker* WorkerOf(const std::string& token, Reply& reply) {
  long long n = 0;
  if (!ParseInt(token, &n) || n < 1 || n > kMaxWorkers) {
    reply.Put("error", "worker number 1.." + std::to_string(kMaxWorkers) + " expected");
    return nullptr;
  }
  if (!g_workers[n]) g_workers[n] = std::make_unique<Worker>();
  return g_workers[n].get();
}

// on T CMD...: runs CMD on worker T and waits for it.
void On(const Args& args, Reply& reply) {
  if (args.size() < 3) return reply.Put("error", "usage: on T COMMAND...");
  Worker* worker = WorkerOf(args[1], reply);
  if (worker == nullptr) return;
  if (worker->Busy()) return reply.Put("error", "worker busy");
  worker->Start(Args(args.begin() + 2, args.end()));
  worker->Wait(INFINITE);
  reply.Line(worker->Answer().Text());
}

// async T CMD...: starts CMD on worker T and answers at once.
void Async(const Args& args, Reply& reply) {
  if (args.size() < 3) return reply.Put("error", "usage: async T COMMAND...");
  Worker* worker = WorkerOf(args[1], reply);
  if (worker == nullptr) return;
  if (worker->Busy()) return reply.Put("error", "worker busy");
  worker->Start(Args(args.begin() + 2, args.end()));
  reply.Put("started", 1);
}

// join T [MS]: waits (default 60 s) for worker T's command; its answer and
// joined=1, or joined=0 while it still runs.
void Join(const Args& args, Reply& reply) {
  if (args.size() < 2) return reply.Put("error", "usage: join T [MS]");
  Worker* worker = WorkerOf(args[1], reply);
  if (worker == nullptr) return;
  long long timeout = 60000;
  if (args.size() > 2 && !ParseInt(args[2], &timeout)) return reply.Put("error", "bad time-out");
  if (!worker->Wait(static_cast<DWORD>(timeout))) return reply.Put("joined", 0);
  reply.Line(worker->Answer().Text());
  reply.Put("joined", 1);
}

void Pid(const Args&, Reply& reply) {
  reply.Put("pid", static_cast<long long>(GetCurrentProcessId()));
  reply.Put("tid", static_cast<long long>(GetCurrentThreadId()));
}

void SleepMs(const Args& args, Reply& reply) {
  long long ms = 0;
  if (args.size() < 2 || !ParseInt(args[1], &ms) || ms < 0) return reply.Put("error", "usage: sleep MS");
  Sleep(static_cast<DWORD>(ms));
  reply.Put("slept", ms);
}

// setenv NAME [VALUE]: sets (or, without a value, removes) a variable of
// this process's environment, as a program would between two calls.
void SetEnv(const Args& args, Reply& reply) {
  if (args.size() < 2 || args.size() > 3) return reply.Put("error", "usage: setenv NAME [VALUE]");
  const BOOL set = SetEnvironmentVariableA(args[1].c_str(), args.size() == 3 ? args[2].c_str() : nullptr);
  reply.Put("set", set ? 1 : 0);
}

HLL_CLIENT_COMMAND(on, On);
HLL_CLIENT_COMMAND(setenv, SetEnv);
HLL_CLIENT_COMMAND(async, Async);
HLL_CLIENT_COMMAND(join, Join);
HLL_CLIENT_COMMAND(pid, Pid);
HLL_CLIENT_COMMAND(sleep, SleepMs);

bool LoadLibraryBesideProgram() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  char* slash = std::strrchr(path, '\\');
  if (slash == nullptr) return false;
  slash[1] = '\0';
  std::string full = std::string(path) + BRINDLE_DLL_NAME;
  g_library = LoadLibraryA(full.c_str());
  return g_library != nullptr;
}

}  // namespace

void StartBoxWatcher();

void Reply::Put(const std::string& key, const std::string& value) { text_ += key + "=" + value + "\n"; }
void Reply::Put(const std::string& key, long long value) { Put(key, std::to_string(value)); }
void Reply::Line(const std::string& line) {
  text_ += line;
  if (!line.empty() && line.back() != '\n') text_ += "\n";
}

CommandRegistration::CommandRegistration(const char* name, CommandFn fn) { Commands()[name] = fn; }

bool RunCommand(const Args& args, Reply& reply) {
  if (args.empty()) return true;
  auto found = Commands().find(args[0]);
  if (found == Commands().end()) {
    reply.Put("error", "unknown command " + args[0]);
    return false;
  }
  found->second(args, reply);
  return true;
}

HMODULE Library() { return g_library; }

FARPROC Entry(int ordinal) {
  if (g_library == nullptr) return nullptr;
  return GetProcAddress(g_library, MAKEINTRESOURCEA(ordinal));
}

bool ParseInt(const std::string& text, long long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  errno = 0;
  const long long value = hex ? static_cast<long long>(std::strtoull(text.c_str() + 2, &end, 16))
                              : std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0') return false;
  *out = value;
  return true;
}

bool FromHex(const std::string& hex, std::vector<uint8_t>* out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

std::string ToHex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

GuardedBuffer::GuardedBuffer(size_t size) : size_(size), bytes_(size + 2 * kGuardBytes, kGuard) {
  std::memset(Data(), kPoison, size);
}

bool GuardedBuffer::GuardsOk() const {
  for (size_t i = 0; i < kGuardBytes; ++i) {
    if (bytes_[i] != kGuard || bytes_[kGuardBytes + size_ + i] != kGuard) return false;
  }
  return true;
}

double NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace client

int main() {
  // Wine starts its desktop process from the first program that needs a
  // window; it must not inherit our pipes, or whoever reads our output would
  // never see their end.
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
    SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  if (!client::LoadLibraryBesideProgram()) {
    std::printf("error=cannot load %s (%lu)\n", BRINDLE_DLL_NAME, GetLastError());
    std::fflush(stdout);
    return 1;
  }
  client::StartBoxWatcher();
  client::Print("ready\n");
  char line[16384];
  while (std::fgets(line, sizeof(line), stdin) != nullptr) {
    const client::Args args = client::Split(line);
    if (args.empty()) continue;
    if (args[0] == "quit") break;
    client::Reply reply;
    client::RunCommand(args, reply);
    client::Print(reply.Text() + "done\n");
  }
  // Worker threads may still block inside the library (a test gave up on
  // them): the process ends without unloading it then.
  for (auto& worker : client::g_workers) {
    if (worker && worker->Busy()) {
      client::Print("unloaded=0\n");
      std::fflush(stdout);
      ExitProcess(3);
    }
  }
  FreeLibrary(client::g_library);
  client::Print("unloaded\n");
  return 0;
}
