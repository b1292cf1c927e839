// The HLLBridge methods of the presentation space: keys, copies, searches,
// fields, the cursor, the operator information area, conversions, macros.
// Each takes the session's letter (its session exists for as long as its
// Java object does) and answers from the session model under Emulator::mu;
// result data goes back through the reply natives after the lock is left.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "tools/emuhost/emulator.h"
#include "tools/emuhost/host_app.h"
#include "tools/emuhost/java_calls.h"
#include "tools/emuhost/keyboard.h"
#include "tools/emuhost/staging.h"

namespace {

using jvm_standin::JavaInvocation;

// 104 is 1 format byte, the 80-byte image, 22 indicator bytes and 1 reserved byte; the status
// record's 20 bytes end with the code page at offsets 18 and 19.
constexpr int kOiaSize = 104;
constexpr int kStatusSize = 20;
constexpr uint16_t kHostCodePage = 37;
// Written as the characteristics byte at offset 13 of the status record.
constexpr uint8_t kSessionHasEab = 0x80;
// How long keys with an AID key wait for the host to report the keyboard inhibited.
constexpr auto kAidReportWait = std::chrono::seconds(5);

// Never grows the record: characters that would fall past its end are dropped, so a long text is
// cut at the record's size.
void PutText(std::string& record, size_t at, const std::string& text) {
  for (size_t i = 0; i < text.size() && at + i < record.size(); ++i) record[at + i] = text[i];
}

// The OIA image's text for a locked keyboard, "" when it is free.
const char* LockText(const Session& s) {
  // The first match wins, so a disconnected session shows "X -Z-" even when it is also inhibited
  // or has an operator error.
  if (!s.connected) return "X -Z-";
  if (s.Inhibited()) return "X SYSTEM";
  if (s.opError == OperatorError::Protected) return "X PROT";
  if (s.opError == OperatorError::Numeric) return "X NUM";
  return "";
}

// The 104-byte operator information area: format byte '1' (a 3270 display),
// the 80-character image, 22 bytes of indicator groups, one reserved byte.
std::string OiaRecord(const Session& s) {
  // Starts as all zero bytes, so every indicator bit not set below stays 0.
  std::string oia(kOiaSize, '\0');
  oia[0] = '1';
  std::string image(80, ' ');
  if (s.connected) PutText(image, 0, "4B");
  PutText(image, 8, LockText(s));
  // The cursor is 0-based, while the row and column shown are 1-based; on 80 columns cursor 1919
  // gives 1919/80+1 = 24 and 1919%80+1 = 80, so "024/080" at offsets 72 to 78.
  char where[16];
  std::snprintf(where, sizeof where, "%03d/%03d", s.screen.cursor / s.screen.Cols() + 1,
                s.screen.cursor % s.screen.Cols() + 1);
  PutText(image, 72, where);
  // The image goes at offset 1, which is why the indicator groups start at offset 81 (1 + 80).
  PutText(oia, 1, image);
  // Group 1: session owned by the host application and subsystem ready.
  oia[81] = static_cast<char>(s.connected ? 0x14 : 0x04);
  // Group 8, input inhibited: communication check, numeric field, wrong
  // place (a protected position), system wait.
  if (!s.connected) oia[88] = static_cast<char>(oia[88] | 0x10);
  // Each bit is OR-ed in separately, so several inhibit reasons can be reported together.
  if (s.opError == OperatorError::Numeric) oia[89] = static_cast<char>(oia[89] | 0x01);
  if (s.opError == OperatorError::Protected) oia[90] = static_cast<char>(oia[90] | 0x10);
  if (s.Inhibited()) oia[91] = static_cast<char>(oia[91] | 0x20);
  return oia;
}

// The 20-byte session status: short name, long name, type ('D', a 3270
// display, unless staged), characteristics, rows, columns, host code page.
std::string StatusRecord(const Session& s) {
  std::string record(kStatusSize, '\0');
  record[0] = s.letter;
  // The profile is cut to 8 characters and fills offsets 4 to 11; a shorter one leaves zero bytes.
  PutText(record, 4, s.profile.substr(0, 8));
  record[12] = s.statusType;
  record[13] = static_cast<char>(kSessionHasEab);
  // Writes a 16-bit value low byte first: 80 becomes 0x50, 0x00.
  auto u16 = [&](size_t at, int v) {
    record[at] = static_cast<char>(v & 0xFF);
    record[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  // A staged value of 0 or more replaces the real size; a negative one means use the screen's own
  // size.
  u16(14, s.statusRows >= 0 ? s.statusRows : s.screen.Rows());
  u16(16, s.statusCols >= 0 ? s.statusCols : s.screen.Cols());
  u16(18, kHostCodePage);
  return record;
}

// Locates a field by its two-character code from position p: "  " or "T "
// the field of p, "N " / "P " the next / previous field, "NP", "NU", "PP",
// "PU" the next / previous protected / unprotected one. The search wraps.
int LocateField(const Screen& sc, const std::string& code, int p, Field* out) {
  // A missing character counts as a blank, so "" means "  " and "N" means "N "; letters are
  // matched regardless of case.
  const char c0 = static_cast<char>(std::toupper(static_cast<unsigned char>(code.size() > 0 ? code[0] : ' ')));
  const char c1 = static_cast<char>(std::toupper(static_cast<unsigned char>(code.size() > 1 ? code[1] : ' ')));
  const Field own = sc.FieldAt(p);
  if ((c0 == ' ' || c0 == 'T') && c1 == ' ') {
    *out = own;
    return kOk;
  }
  // Any other combination, such as "T" with a second letter, is a parameter error.
  if ((c0 != 'N' && c0 != 'P') || (c1 != ' ' && c1 != 'P' && c1 != 'U')) return kParameterError;
  const std::vector<Field> fields = sc.Fields();
  // Fields are in attribute-position order, so stepping the index forward or backward walks the
  // screen in that direction.
  const size_t here = IndexOf(fields, own);
  // k runs from 1 to size-1, so the field of p is never returned itself; with one field the loop
  // does not run and the answer is kNotFound. With 5 fields and here = 4, "N " at k = 1 picks
  // index 0.
  for (size_t k = 1; k < fields.size(); ++k) {
    // fields.size() is added before subtracting so the unsigned index never goes below zero: here
    // = 0, k = 1 backward gives (0+5-1)%5 = 4.
    const Field& f = fields[c0 == 'N' ? (here + k) % fields.size() : (here + fields.size() - k) % fields.size()];
    if (c1 == 'P' && !f.Protected()) continue;
    if (c1 == 'U' && f.Protected()) continue;
    *out = f;
    return kOk;
  }
  return kNotFound;
}

// Java positions are 1-based: 1 to rows*cols inclusive.
bool ValidPosition(const Screen& sc, int pos) { return pos >= 1 && pos <= sc.Size(); }

jvalue GetSessionID(char letter, const JavaInvocation&) {
  jvalue r{};
  r.c = static_cast<jchar>(letter);
  return r;
}

// The keys are processed in order, and the first failing key ends the call; keys already applied
// stay applied.
jvalue SendKeys(char letter, const JavaInvocation& inv) {
  Emulator& emu = Emu();
  const std::vector<KeyStroke> keys = ParseKeys(BytesArg(inv, 0));
  const bool retry = BoolArg(inv, 1);
  // A unique_lock because the waits below release and retake mu.
  std::unique_lock<std::mutex> lock(emu.mu);
  Session& s = *FindSession(letter);
  for (const KeyStroke& key : keys) {
    // A reset is handled before the inhibit check, so it clears an operator error even while the
    // host holds the keyboard.
    if (key.named && key.name == "reset") {
      s.opError = OperatorError::None;
      continue;
    }
    if (s.Inhibited()) {
      // With retry the keys wait for the host to free the keyboard.
      if (!retry) return JavaResult(kBusy);
      // mu is released while waiting; the wait ends when the keyboard is freed, when the emulator
      // stops, or after retryMs; in the last two cases a still-inhibited keyboard gives kBusy.
      emu.changed.wait_for(lock, std::chrono::milliseconds(emu.options.retryMs),
                           [&] { return !s.Inhibited() || emu.stopping; });
      if (s.Inhibited()) return JavaResult(kBusy);
    }
    if (s.opError != OperatorError::None || !s.connected) return JavaResult(kInhibited);
    AidKey aid{};
    if (key.named && IsAidKey(key.name, &aid)) {
      // hostBusy is set while mu is still held, so the next key or another method already sees the
      // keyboard inhibited.
      s.hostBusy = true;
      const int serial = ++s.aidQueued;
      SubmitAid(letter, aid, serial);
      // The keys return once the host has reported the keyboard inhibited,
      // so a Wait that follows sees it.
      emu.changed.wait_for(lock, kAidReportWait, [&] { return s.aidReported >= serial; });
      continue;
    }
    // Edit keys and ordinary characters both report false when the screen refuses them, which ends
    // the call with kInhibited.
    const bool typed = key.named ? ApplyEditKey(s, key.name) : TypeCharacter(s, key.character);
    if (!typed) return JavaResult(kInhibited);
  }
  return JavaResult(kOk);
}

jvalue GetPSSize(char letter, const JavaInvocation&) {
  std::lock_guard<std::mutex> lock(Emu().mu);
  // Rows times columns: 1920 on 24 x 80.
  return JavaResult(kOk, FindSession(letter)->screen.Size());
}

jvalue GetPSSizeRows(char letter, const JavaInvocation&) {
  std::lock_guard<std::mutex> lock(Emu().mu);
  return JavaResult(kOk, FindSession(letter)->screen.Rows());
}

jvalue GetPSSizeCols(char letter, const JavaInvocation&) {
  std::lock_guard<std::mutex> lock(Emu().mu);
  return JavaResult(kOk, FindSession(letter)->screen.Cols());
}

// CopyPS(start, length, attrMode, display, copyMode): `length` positions
// from `start`. The whole-space copy with attribute bytes comes with the
// byte count (twice the size), which counts as the whole space.
jvalue CopyPS(char letter, const JavaInvocation& inv) {
  const int start = IntArg(inv, 0), length = IntArg(inv, 1), attrMode = IntArg(inv, 2);
  const bool display = BoolArg(inv, 3);
  const int copyMode = IntArg(inv, 4);
  std::string bytes;
  int code = kOk;
  {
    std::lock_guard<std::mutex> lock(Emu().mu);
    const Session& s = *FindSession(letter);
    const Screen& sc = s.screen;
    if (!ValidPosition(sc, start)) return JavaResult(kBadPosition);
    if (length <= 0) return JavaResult(kParameterError);
    int count = length;
    // On 24 x 80 an EAB copy of length 3840 from position 1 becomes a copy of 1920 positions,
    // which Copy returns as 3840 bytes; the same length in text mode fails the range check below.
    if (copyMode != kCopyText && start == 1 && length == 2 * sc.Size()) count = sc.Size();
    // No copy wraps here: start 1900 with 30 positions gives 1899 + 30 = 1929 > 1920, so
    // kBadPosition.
    if (start - 1 + count > sc.Size()) return JavaResult(kBadPosition);
    bytes = sc.Copy(start - 1, count, attrMode, display, copyMode);
    // The bytes are still copied when the keyboard is locked; the code reports busy or inhibited
    // alongside the data.
    code = s.Inhibited() ? kBusy : (s.opError != OperatorError::None ? kInhibited : kOk);
  }
  Reply(inv, letter, bytes);
  return JavaResult(code);
}

jvalue SearchPS(char letter, const JavaInvocation& inv) {
  const std::string text = BytesArg(inv, 0);
  const int start = IntArg(inv, 1), backward = IntArg(inv, 2);
  const bool whole = BoolArg(inv, 3);
  std::lock_guard<std::mutex> lock(Emu().mu);
  const Screen& sc = FindSession(letter)->screen;
  if (text.empty()) return JavaResult(kParameterError);
  // The whole space with attribute positions blank; its 0-based string offsets plus 1 are the
  // 1-based positions returned.
  const std::string hay = sc.SearchText();
  size_t found = std::string::npos;
  // A whole-space search ignores the start and the direction and finds the first occurrence.
  if (whole) {
    found = hay.find(text);
  } else {
    if (!ValidPosition(sc, start)) return JavaResult(kBadPosition);
    // Backward finds the last occurrence beginning at or before start; forward the first beginning
    // at or after it.
    found = backward != 0 ? hay.rfind(text, static_cast<size_t>(start - 1))
                          : hay.find(text, static_cast<size_t>(start - 1));
  }
  return found == std::string::npos ? JavaResult(kNotFound) : JavaResult(kOk, static_cast<int>(found) + 1);
}

jvalue SearchField(char letter, const JavaInvocation& inv) {
  const std::string text = BytesArg(inv, 0);
  const int start = IntArg(inv, 1), backward = IntArg(inv, 2);
  const bool whole = BoolArg(inv, 3);
  std::lock_guard<std::mutex> lock(Emu().mu);
  const Screen& sc = FindSession(letter)->screen;
  if (text.empty()) return JavaResult(kParameterError);
  if (!ValidPosition(sc, start)) return JavaResult(kBadPosition);
  // An unformatted space has no fields, so nothing is searched.
  if (!sc.Formatted()) return JavaResult(kNotFound);
  const Field f = sc.FieldAt(start - 1);
  const std::string hay = sc.FieldText(f);
  // A start on the attribute byte searches from the field's first position; otherwise from its
  // offset within the field, which FieldText reads wrapping past the end of the space.
  const size_t offset =
      sc.IsAttribute(start - 1) ? 0 : static_cast<size_t>(OffsetIn(sc, f, start - 1));
  size_t found = std::string::npos;
  if (whole)
    found = hay.find(text);
  else
    found = backward != 0 ? hay.rfind(text, offset) : hay.find(text, offset);
  if (found == std::string::npos) return JavaResult(kNotFound);
  // The offset in the field text is mapped back through At, so a match in a wrapped field gets its
  // real screen position.
  return JavaResult(kOk, sc.At(f, static_cast<int>(found)) + 1);
}

jvalue QueryCursorLocation(char letter, const JavaInvocation&) {
  std::lock_guard<std::mutex> lock(Emu().mu);
  // The cursor is stored 0-based.
  return JavaResult(kOk, FindSession(letter)->screen.cursor + 1);
}

// Answers kOk and changes nothing; it serves the reserve, release and intercept methods.
jvalue Zero(char, const JavaInvocation&) { return JavaResult(kOk); }

jvalue CopyOIA(char letter, const JavaInvocation& inv) {
  std::string oia;
  int code = kOk;
  {
    std::lock_guard<std::mutex> lock(Emu().mu);
    const Session& s = *FindSession(letter);
    // A staged record comes with its own return code and replaces the model's answer entirely.
    if (!StagedOia(letter, &oia, &code)) {
      oia = OiaRecord(s);
      // Unlike CopyPS, a disconnected session also counts as inhibited here.
      code = s.Inhibited() ? kBusy : (s.opError != OperatorError::None || !s.connected ? kInhibited : kOk);
    }
  }
  Reply(inv, letter, oia);
  return JavaResult(code);
}

jvalue QuerySessionStatus(char letter, const JavaInvocation& inv) {
  std::string record;
  {
    std::lock_guard<std::mutex> lock(Emu().mu);
    record = StatusRecord(*FindSession(letter));
  }
  Reply(inv, letter, record);
  return JavaResult(kOk);
}

jvalue QueryFieldAttribute(char letter, const JavaInvocation& inv) {
  const int pos = IntArg(inv, 0);
  std::lock_guard<std::mutex> lock(Emu().mu);
  const Screen& sc = FindSession(letter)->screen;
  if (!ValidPosition(sc, pos)) return JavaResult(kBadPosition);
  if (!sc.Formatted()) return JavaResult(kNotFound);
  // The attribute includes the base bits and the modified bit as set on the attribute byte.
  return JavaResult(kOk, sc.FieldAt(pos - 1).attr);
}

jvalue SetCursor(char letter, const JavaInvocation& inv) {
  const int pos = IntArg(inv, 0);
  std::lock_guard<std::mutex> lock(Emu().mu);
  Session& s = *FindSession(letter);
  if (!ValidPosition(s.screen, pos)) return JavaResult(kBadPosition);
  // The cursor may move while an operator error is shown, but not while the host holds the
  // keyboard.
  if (s.Inhibited()) return JavaResult(kBusy);
  s.screen.cursor = pos - 1;
  return JavaResult(kOk);
}

// The input refuses writes while the keyboard is locked.
bool Writable(const Session& s) { return !s.Inhibited() && s.opError == OperatorError::None && s.connected; }

jvalue CopyStringToPS(char letter, const JavaInvocation& inv) {
  const std::string text = BytesArg(inv, 0);
  const int pos = IntArg(inv, 1);
  std::lock_guard<std::mutex> lock(Emu().mu);
  Session& s = *FindSession(letter);
  Screen& sc = s.screen;
  if (text.empty()) return JavaResult(kParameterError);
  if (!ValidPosition(sc, pos)) return JavaResult(kBadPosition);
  if (!Writable(s)) return JavaResult(kInhibited);
  // Clipped at the end of the space, never wrapped: 10 characters at position 1915 of 1920 write 6
  // and answer kTruncated.
  const int count = std::min(static_cast<int>(text.size()), sc.Size() - (pos - 1));
  const std::vector<uint8_t> attrs = sc.FieldAttributes();
  // Every position is checked before any is written, so a refused character leaves the screen
  // unchanged.
  for (int i = 0; i < count; ++i) {
    const int p = pos - 1 + i;
    // Attribute positions are refused, so the written range never crosses into another field; in
    // an unformatted space every governing attribute is 0 and only TakesCharacter decides.
    if (sc.IsAttribute(p) || (attrs[p] & kAttrProtected) != 0) return JavaResult(kInhibited);
    if (!TakesCharacter(attrs[p], text[i])) return JavaResult(kInhibited);
  }
  // A NUL byte is stored as a blank.
  for (int i = 0; i < count; ++i) sc.SetChar(pos - 1 + i, text[i] == '\0' ? ' ' : text[i]);
  // Since the range holds no attribute byte, the field of pos is the only field written, and only
  // it is marked.
  if (sc.Formatted()) sc.MarkModified(sc.FieldAt(pos - 1));
  return JavaResult(count < static_cast<int>(text.size()) ? kTruncated : kOk);
}

jvalue CopyStringToField(char letter, const JavaInvocation& inv) {
  const std::string text = BytesArg(inv, 0);
  const int pos = IntArg(inv, 1);
  std::lock_guard<std::mutex> lock(Emu().mu);
  Session& s = *FindSession(letter);
  Screen& sc = s.screen;
  if (text.empty()) return JavaResult(kParameterError);
  if (!ValidPosition(sc, pos)) return JavaResult(kBadPosition);
  if (!sc.Formatted()) return JavaResult(kNotFound);
  const Field f = sc.FieldAt(pos - 1);
  if (f.Protected() || !Writable(s)) return JavaResult(kInhibited);
  // Writing starts at the field's first position when pos is its attribute byte, otherwise at pos.
  const int offset = sc.IsAttribute(pos - 1) ? 0 : OffsetIn(sc, f, pos - 1);
  // Clipped to the room left in the field: offset 7 in a 10-position field leaves 3, so 5
  // characters write 3 and answer kTruncated.
  const int count = std::min(static_cast<int>(text.size()), f.length - offset);
  // All characters are checked against the field's attribute before any is written.
  for (int i = 0; i < count; ++i)
    if (!TakesCharacter(f.attr, text[i])) return JavaResult(kInhibited);
  // At wraps, so a field running past the end of the space continues at its start.
  for (int i = 0; i < count; ++i) sc.SetChar(sc.At(f, offset + i), text[i]);
  // Sets the modified bit on the field's attribute byte.
  sc.MarkModified(f);
  return JavaResult(count < static_cast<int>(text.size()) ? kTruncated : kOk);
}

// Find Field Position and Length: the field the code names from the
// position, answered with `valueOf` it, or the error.
template <typename ValueOf>
jvalue AnswerFieldFind(char letter, const JavaInvocation& inv, ValueOf valueOf) {
  const std::string code = StringArg(inv, 0);
  const int pos = IntArg(inv, 1);
  std::lock_guard<std::mutex> lock(Emu().mu);
  const Screen& sc = FindSession(letter)->screen;
  if (!ValidPosition(sc, pos)) return JavaResult(kBadPosition);
  if (!sc.Formatted()) return JavaResult(kNotFound);
  Field f{};
  // LocateField works with 0-based positions.
  const int rc = LocateField(sc, code, pos - 1, &f);
  if (rc != kOk) return JavaResult(rc);
  // Two adjacent attribute bytes give a zero-length field; the value is still returned with
  // kZeroLength.
  return JavaResult(f.length == 0 ? kZeroLength : kOk, valueOf(f));
}

jvalue FindFieldPosition(char letter, const JavaInvocation& inv) {
  // 1-based first content position; an attribute in the last position wraps this to 1.
  return AnswerFieldFind(letter, inv, [](const Field& f) { return f.start + 1; });
}

jvalue FindFieldLength(char letter, const JavaInvocation& inv) {
  return AnswerFieldFind(letter, inv, [](const Field& f) { return f.length; });
}

// CopyFieldToString(pos, length, attrMode, display, copyMode): the field
// that holds pos, from its first position, at most `length` positions.
jvalue CopyFieldToString(char letter, const JavaInvocation& inv) {
  const int pos = IntArg(inv, 0), length = IntArg(inv, 1), attrMode = IntArg(inv, 2);
  const bool display = BoolArg(inv, 3);
  const int copyMode = IntArg(inv, 4);
  std::string bytes;
  int code = kOk;
  {
    std::lock_guard<std::mutex> lock(Emu().mu);
    const Screen& sc = FindSession(letter)->screen;
    if (!ValidPosition(sc, pos)) return JavaResult(kBadPosition);
    if (!sc.Formatted()) return JavaResult(kNotFound);
    if (length <= 0) return JavaResult(kParameterError);
    const Field f = sc.FieldAt(pos - 1);
    // The copy starts at the field's first position wherever pos lies in it; a zero-length field
    // yields no bytes.
    const int count = std::min(f.length, length);
    bytes = count > 0 ? sc.Copy(f.start, count, attrMode, display, copyMode) : std::string();
    // Truncated only when the field is longer than the positions asked for.
    code = f.length > length ? kTruncated : kOk;
  }
  // Text copies go back through ReplyText and the other modes through Reply.
  if (copyMode == kCopyText)
    ReplyText(inv, letter, bytes);
  else
    Reply(inv, letter, bytes);
  return JavaResult(code);
}

jvalue ConvertRowCol(char letter, const JavaInvocation& inv) {
  const int row = IntArg(inv, 0), col = IntArg(inv, 1);
  std::lock_guard<std::mutex> lock(Emu().mu);
  const Screen& sc = FindSession(letter)->screen;
  // Outside the space gives -1; on 80 columns row 2, column 1 gives 80 + 1 = 81.
  if (row < 1 || row > sc.Rows() || col < 1 || col > sc.Cols()) return JavaLong(-1);
  return JavaLong(sc.Pos(row, col) + 1);
}

// The row in bits 16 and up, the column in bits 0-15; 0 for a position
// outside the space.
jvalue ConvertPos(char letter, const JavaInvocation& inv) {
  const int pos = IntArg(inv, 0);
  std::lock_guard<std::mutex> lock(Emu().mu);
  const Screen& sc = FindSession(letter)->screen;
  // Outside the space gives 0; on 80 columns position 81 gives column 1, row 2.
  if (!ValidPosition(sc, pos)) return JavaLong(0);
  // The column is passed first and the row second.
  return JavaResult((pos - 1) % sc.Cols() + 1, (pos - 1) / sc.Cols() + 1);
}

jvalue StartMacro(char letter, const JavaInvocation& inv) {
  const std::string name = BytesArg(inv, 0);
  if (name.empty()) return JavaResult(kParameterError);
  std::lock_guard<std::mutex> lock(Emu().mu);
  // Only the name is stored on the session; nothing runs here.
  FindSession(letter)->macro = name;
  return JavaResult(kOk);
}

// One entry of the lookup table: the Java method name and the function that answers it.
struct Row {
  const char* name;
  BridgeMethod method;
};

// Names must match exactly; several names share Zero.
constexpr Row kMethods[] = {
    {"getSessionID", GetSessionID},
    {"SendKeys", SendKeys},
    {"GetPSSize", GetPSSize},
    {"CopyPS", CopyPS},
    {"SearchPS", SearchPS},
    {"SearchField", SearchField},
    {"QueryCursorLocation", QueryCursorLocation},
    {"GetPSSizeRows", GetPSSizeRows},
    {"GetPSSizeCols", GetPSSizeCols},
    {"Reserve", Zero},
    {"Release", Zero},
    {"CopyOIA", CopyOIA},
    {"QuerySessionStatus", QuerySessionStatus},
    {"QueryFieldAttribute", QueryFieldAttribute},
    {"SetCursor", SetCursor},
    {"CopyStringToPS", CopyStringToPS},
    {"CopyStringToField", CopyStringToField},
    {"FindFieldPosition", FindFieldPosition},
    {"FindFieldLength", FindFieldLength},
    {"CopyFieldToString", CopyFieldToString},
    {"StartCloseIntercept", Zero},
    {"StopCloseIntercept", Zero},
    {"StartKeystrokeIntercept", Zero},
    {"StopKeystrokeIntercept", Zero},
    {"ConvertRowCol", ConvertRowCol},
    {"ConvertPos", ConvertPos},
    {"StartMacro", StartMacro},
};

}  // namespace

// A linear search over the table; an unknown name gives nullptr.
BridgeMethod FindPresentationMethod(const char* name) {
  for (const Row& row : kMethods)
    if (std::strcmp(row.name, name) == 0) return row.method;
  return nullptr;
}
