/*
 * Helpers for the Java method handlers: they pack return values into jvalue, read a
 * JavaInvocation's arguments, pass reply data back through the library's natives, and apply
 * per-method staging (delay, thrown exception, fixed answer) kept in Emulator. Strings cross
 * between the VM's UTF-16 and the process's ANSI code page with WideCharToMultiByte and
 * MultiByteToWideChar. Handlers call Staged first and StagedAnswer next, as HandleEnablerCall
 * does.
 */
#include "tools/emuhost/java_calls.h"

#include <cctype>
#include <chrono>

#include "tools/emuhost/emulator.h"

using jvm_standin::JavaInvocation;

jvalue JavaLong(jlong value) {
  jvalue r{};
  r.j = value;
  return r;
}

// The code goes in the low 16 bits and the value above them: code 2 with value 5 gives 0x50002; a
// negative code is masked to its low 16 bits.
jvalue JavaResult(int code, int value) { return JavaLong((static_cast<jlong>(value) << 16) | (code & 0xFFFF)); }

jvalue JavaBoolean(bool value) {
  jvalue r{};
  r.z = value ? JNI_TRUE : JNI_FALSE;
  return r;
}

std::string BytesArg(const JavaInvocation& inv, size_t i) {
  return inv.args[i].l != nullptr ? inv.vm.BytesOf(inv.args[i].l) : std::string();
}

std::string StringArg(const JavaInvocation& inv, size_t i) {
  if (inv.args[i].l == nullptr) return std::string();
  const std::u16string chars = inv.vm.CharsOf(inv.args[i].l);
  if (chars.empty()) return std::string();
  // Two bytes per UTF-16 unit plus one leave room for double-byte code pages; a failed conversion
  // (n of 0) yields an empty string.
  std::string text(chars.size() * 2 + 1, '\0');
  const int n =
      WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(chars.data()), static_cast<int>(chars.size()),
                          &text[0], static_cast<int>(text.size()), nullptr, nullptr);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

int IntArg(const JavaInvocation& inv, size_t i) { return static_cast<int>(inv.args[i].i); }

bool BoolArg(const JavaInvocation& inv, size_t i) { return inv.args[i].z != JNI_FALSE; }

char LetterArg(const JavaInvocation& inv, size_t i) {
  const std::string text = StringArg(inv, i);
  // Only the first character counts, uppercased: "b" and "bx" give 'B', while "1" or an empty
  // string gives 0.
  const char c = text.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return c >= 'A' && c <= 'Z' ? c : 0;
}

void Reply(const JavaInvocation& inv, char letter, const std::string& bytes) {
  jbyteArray array = inv.vm.NewByteArray(inv.env, bytes);
  // The letter tells the library which session the reply is for; the length is the byte count.
  Emu().lib.SetRawData(inv.env, inv.self, static_cast<jchar>(letter), array, static_cast<jint>(bytes.size()));
}

void ReplyText(const JavaInvocation& inv, char letter, const std::string& text) {
  Emulator& emu = Emu();
  // Without SetRawDataString exported the text goes out as raw bytes.
  if (emu.lib.SetRawDataString == nullptr) return Reply(inv, letter, text);
  std::u16string chars(text.size() + 1, u'\0');
  const int n = text.empty()
                    ? 0
                    : MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                          reinterpret_cast<wchar_t*>(&chars[0]), static_cast<int>(chars.size()));
  // One UTF-16 unit per ANSI byte is always enough, so the buffer of size+1 cannot overflow.
  chars.resize(n > 0 ? static_cast<size_t>(n) : 0);
  jstring string = inv.vm.NewString(inv.env, chars);
  // The length passed is the text's byte count, not the number of UTF-16 units in the String.
  emu.lib.SetRawDataString(inv.env, inv.self, static_cast<jchar>(letter), string, static_cast<jint>(text.size()));
}

void ReplyVRDAPIData(const JavaInvocation& inv, const std::string& bytes) {
  Emulator& emu = Emu();
  // Nothing is sent when the library does not export SetVRDAPIData.
  if (emu.lib.SetVRDAPIData == nullptr) return;
  jbyteArray array = inv.vm.NewByteArray(inv.env, bytes);
  emu.lib.SetVRDAPIData(inv.env, inv.self, array, static_cast<jint>(bytes.size()));
}

bool Staged(const JavaInvocation& inv) {
  Emulator& emu = Emu();
  const std::string name = inv.method.name;
  int delay = 0;
  bool fail = false;
  {
    std::lock_guard<std::mutex> lock(emu.mu);
    auto it = emu.delays.find(name);
    if (it != emu.delays.end()) delay = it->second;
    fail = emu.throws.count(name) != 0;
  }
  // The delay waits on changed with mu released during the wait, ending early when quit sets
  // stopping.
  if (delay > 0) {
    std::unique_lock<std::mutex> lock(emu.mu);
    emu.changed.wait_for(lock, std::chrono::milliseconds(delay), [&] { return emu.stopping; });
  }
  // The exception comes after the delay; answering true tells the handler to return at once with
  // no result.
  if (fail) inv.vm.ThrowJavaException(inv.env, "java/lang/IllegalStateException", ("staged: " + name).c_str());
  return fail;
}

bool StagedAnswer(const JavaInvocation& inv, int* code, int* value) {
  Emulator& emu = Emu();
  std::lock_guard<std::mutex> lock(emu.mu);
  auto it = emu.answers.find(inv.method.name);
  if (it == emu.answers.end()) return false;
  *code = it->second;
  auto staged = emu.answerValues.find(inv.method.name);
  *value = staged != emu.answerValues.end() ? staged->second : 0;
  return true;
}
