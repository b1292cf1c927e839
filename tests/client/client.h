// hll_client.exe: an ordinary application process for the cross-process
// tests. It loads the library of its own bitness from its own folder (never
// links the library's code), prints "ready", then runs one command per line
// of its standard input and answers each with key=value lines and "done".
//
// Commands live in tests/client/cmd_<name>.cpp files and register themselves:
//
//   namespace {
//   void Hello(const client::Args& args, client::Reply& reply) { reply.Put("hello", args.size()); }
//   HLL_CLIENT_COMMAND(hello, Hello);
//   }  // namespace
//
// args[0] is the command name itself. A command runs on the thread that reads
// the input, or on a numbered worker thread ("on T ...", "async T ...").
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace client {

using Args = std::vector<std::string>;

// The answer of one command: key=value lines, printed before "done".
class Reply {
 public:
  void Put(const std::string& key, const std::string& value);
  void Put(const std::string& key, long long value);
  void Line(const std::string& line);
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

using CommandFn = void (*)(const Args& args, Reply& reply);

class CommandRegistration {
 public:
  CommandRegistration(const char* name, CommandFn fn);
};

#define HLL_CLIENT_COMMAND(name, fn) const ::client::CommandRegistration g_register_##name(#name, fn)

// Runs one command line (as read from the input) into the reply; false with
// "error=..." in the reply when the command is unknown.
bool RunCommand(const Args& args, Reply& reply);

// The library of this build, loaded from the program's own folder.
HMODULE Library();
// The entry of that ordinal; null when the library has none.
FARPROC Entry(int ordinal);
// The same as a function pointer of the entry's own type.
template <typename Fn>
Fn EntryAs(int ordinal) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(Entry(ordinal)));
}

// The EHLLAPI entries 113 and 115 and the asynchronous entry 114.
using EhllapiEntry = int(WINAPI*)(int* function, void* data, int* length, int* rc);
using AsyncEhllapiEntry = int(WINAPI*)(void*, void*, void*, void*, void*);

// The row of a table of entries (rows with an `ordinal`); null when none.
template <typename Row, size_t N>
const Row* RowOfOrdinal(const Row (&rows)[N], long long ordinal) {
  for (const Row& row : rows)
    if (row.ordinal == ordinal) return &row;
  return nullptr;
}

// Decimal (or 0x hexadecimal) integer, the whole token.
bool ParseInt(const std::string& text, long long* out);
// Pairs of hexadecimal digits.
bool FromHex(const std::string& hex, std::vector<uint8_t>* out);
std::string ToHex(const uint8_t* bytes, size_t count);

// A buffer of `size` bytes poisoned with 0xCC, with 256 guard bytes of 0xA5
// on each side: GuardsOk() is false once anything wrote outside the buffer.
class GuardedBuffer {
 public:
  static constexpr size_t kGuardBytes = 256;
  static constexpr uint8_t kPoison = 0xCC;
  static constexpr uint8_t kGuard = 0xA5;

  explicit GuardedBuffer(size_t size);
  uint8_t* Data() { return bytes_.data() + kGuardBytes; }
  const uint8_t* Data() const { return bytes_.data() + kGuardBytes; }
  size_t Size() const { return size_; }
  bool GuardsOk() const;

 private:
  size_t size_;
  std::vector<uint8_t> bytes_;
};

// Milliseconds from a high-resolution clock, for the "ms=" of a call.
double NowMs();

// The window of this process that receives notifications and completion
// messages, with its own message pump thread (made on first use).
HWND NotifyWindow();

}  // namespace client
