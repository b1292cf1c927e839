/*
 * Turns the library's bracketed key text into keystrokes and applies them to a session's screen.
 * ParseKeys splits text into single characters and lower-cased key names, IsAidKey picks out
 * Enter, Clear, PF and PA, and the rest go through TypeCharacter or ApplyEditKey, which move the
 * cursor and edit fields. Field navigation walks sc.Fields() in order, wraps around the screen and
 * counts only non-empty unprotected fields as input.
 */
#include "tools/emuhost/keyboard.h"

#include <cctype>
#include <cstdlib>

namespace {

// attrPos -1 marks no field, so unformatted positions never count as input.
bool IsInput(const Field& f) { return f.attrPos >= 0 && !f.Protected() && f.length > 0; }

// The first input field in Fields() order, or position 0 when the screen has none.
int HomePos(const Screen& sc) {
  for (const Field& f : sc.Fields())
    if (IsInput(f)) return f.start;
  return 0;
}

// The first input field that starts on a later row, wrapping.
int NewLinePos(const Screen& sc, int pos) {
  const int size = sc.Size();
  // Start of the row after pos, wrapped: on 24 x 80 (size 1920), pos 1900 lies in row 23, so from
  // = 24 * 80 % 1920 = 0.
  const int from = ((pos / sc.Cols()) + 1) * sc.Cols() % size;
  int best = -1, bestDistance = size;
  for (const Field& f : sc.Fields()) {
    if (!IsInput(f)) continue;
    // Forward distance from `from`, so a field starting exactly there scores 0 and fields before
    // it count only after the wrap.
    const int d = (f.start - from + size) % size;
    if (d < bestDistance) {
      bestDistance = d;
      best = f.start;
    }
  }
  // With no input field the cursor just goes to the start of the next row.
  return best >= 0 ? best : from;
}

// The unprotected field that holds the cursor, or none (attrPos -1).
Field InputAtCursor(const Screen& sc) {
  // Attribute positions and unformatted screens have no field to edit.
  if (!sc.Formatted() || sc.IsAttribute(sc.cursor)) return Field{-1, 0, 0, 0};
  const Field f = sc.FieldAt(sc.cursor);
  return f.Protected() ? Field{-1, 0, 0, 0} : f;
}

void EraseToEnd(Screen& sc) {
  const Field f = InputAtCursor(sc);
  if (f.attrPos < 0) return;
  // Blanks from the cursor's offset to the field's end; the cursor stays where it was.
  for (int i = OffsetIn(sc, f, sc.cursor); i < f.length; ++i) sc.SetChar(sc.At(f, i), ' ');
  sc.MarkModified(f);
}

void DeleteAtCursor(Screen& sc) {
  const Field f = InputAtCursor(sc);
  if (f.attrPos < 0) return;
  // Shifts the rest of the field one left and blanks its last position; text from later fields is
  // never pulled in.
  for (int i = OffsetIn(sc, f, sc.cursor); i + 1 < f.length; ++i) sc.SetChar(sc.At(f, i), sc.CharAt(sc.At(f, i + 1)));
  sc.SetChar(sc.At(f, f.length - 1), ' ');
  sc.MarkModified(f);
}

void EraseInput(Screen& sc) {
  for (const Field& f : sc.Fields()) {
    if (!IsInput(f)) continue;
    for (int i = 0; i < f.length; ++i) sc.SetChar(sc.At(f, i), ' ');
  }
  // After blanking every input field the cursor goes to the first one.
  sc.cursor = HomePos(sc);
}

}  // namespace

std::vector<KeyStroke> ParseKeys(const std::string& text) {
  std::vector<KeyStroke> keys;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    // A doubled bracket is one literal character, so "[[" types '['.
    if ((c == '[' || c == ']') && i + 1 < text.size() && text[i + 1] == c) {
      keys.push_back(KeyStroke{false, c, ""});
      i += 2;
      continue;
    }
    // An unclosed '[' is typed like plain text: "a[tab" gives a, [, t, a, b.
    const size_t close = c == '[' ? text.find(']', i + 1) : std::string::npos;
    if (close == std::string::npos) {
      keys.push_back(KeyStroke{false, c, ""});
      ++i;
      continue;
    }
    std::string name = text.substr(i + 1, close - i - 1);
    for (char& n : name) n = static_cast<char>(std::tolower(static_cast<unsigned char>(n)));
    // "[PF3]" becomes the named key "pf3"; "[]" gives a named key with an empty name, which
    // ApplyEditKey ignores.
    keys.push_back(KeyStroke{true, 0, name});
    i = close + 1;
  }
  return keys;
}

bool IsAidKey(const std::string& name, AidKey* aid) {
  if (name == "enter" || name == "keypadenter" || name == "enterreset") {
    *aid = AidKey{'E', 0};
    return true;
  }
  if (name == "clear") {
    *aid = AidKey{'C', 0};
    return true;
  }
  // pf or pa followed only by digits: pf12 gives F/12 and pa3 gives A/3, while pf25, pa4, pf0 and
  // a bare "pf" are not AID keys.
  if ((name.rfind("pf", 0) == 0 || name.rfind("pa", 0) == 0) && name.size() > 2 &&
      name.find_first_not_of("0123456789", 2) == std::string::npos) {
    const int n = std::atoi(name.c_str() + 2);
    const bool pf = name[1] == 'f';
    if (n >= 1 && n <= (pf ? 24 : 3)) {
      *aid = AidKey{pf ? 'F' : 'A', n};
      return true;
    }
  }
  return false;
}

int NextInputStart(const Screen& sc, int pos) {
  const std::vector<Field> fields = sc.Fields();
  if (fields.empty()) return pos;
  // The scan starts at the field after the one holding pos and ends with that field itself at k =
  // size, so a lone input field wraps to its own start.
  const size_t here = IndexOf(fields, sc.FieldAt(pos));
  for (size_t k = 1; k <= fields.size(); ++k) {
    const Field& f = fields[(here + k) % fields.size()];
    if (IsInput(f)) return f.start;
  }
  return pos;
}

int PreviousInputStart(const Screen& sc, int pos) {
  const std::vector<Field> fields = sc.Fields();
  if (fields.empty()) return pos;
  const Field own = sc.FieldAt(pos);
  // Inside an input field but past its start, backtab first goes back to that field's start.
  if (IsInput(own) && !sc.IsAttribute(pos) && pos != own.start) return own.start;
  const size_t here = IndexOf(fields, own);
  for (size_t k = 1; k <= fields.size(); ++k) {
    const Field& f = fields[(here + fields.size() - k) % fields.size()];
    if (IsInput(f)) return f.start;
  }
  return pos;
}

bool TakesCharacter(uint8_t attr, char c) {
  // Only the numeric attribute bit restricts input: in a numeric field '5' and '-' pass and 'a'
  // fails.
  return (attr & kAttrNumeric) == 0 || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ' ';
}

bool TypeCharacter(Session& s, char c) {
  Screen& sc = s.screen;
  const int size = sc.Size();
  const int p = sc.cursor;
  // An unformatted screen takes text anywhere, and the cursor wraps from the last position to 0.
  if (!sc.Formatted()) {
    sc.SetChar(p, c);
    sc.cursor = (p + 1) % size;
    return true;
  }
  const Field f = sc.FieldAt(p);
  if (sc.IsAttribute(p) || f.Protected()) {
    s.opError = OperatorError::Protected;
    return false;
  }
  if (!TakesCharacter(f.attr, c)) {
    s.opError = OperatorError::Numeric;
    return false;
  }
  sc.SetChar(p, c);
  sc.MarkModified(f);
  // At the end of a field the cursor skips on to the next input field.
  const int next = (p + 1) % size;
  // Typing into a field's last position, where the next position is the following field's
  // attribute byte, sends the cursor to the next input field instead of onto the attribute.
  sc.cursor = sc.IsAttribute(next) ? NextInputStart(sc, p) : next;
  return true;
}

bool ApplyEditKey(Session& s, const std::string& name) {
  Screen& sc = s.screen;
  const int size = sc.Size();
  if (name == "tab") {
    sc.cursor = NextInputStart(sc, sc.cursor);
  } else if (name == "backtab") {
    sc.cursor = PreviousInputStart(sc, sc.cursor);
  } else if (name == "home") {
    sc.cursor = HomePos(sc);
  } else if (name == "up") {
    // Up and down wrap vertically: on 80 columns, up from position 5 goes to size - 75.
    sc.cursor = (sc.cursor + size - sc.Cols()) % size;
  } else if (name == "down") {
    sc.cursor = (sc.cursor + sc.Cols()) % size;
  } else if (name == "left" || name == "backspace" || name == "rcdbacksp") {
    // Backspace only moves left; nothing is erased.
    sc.cursor = (sc.cursor + size - 1) % size;
  } else if (name == "right") {
    sc.cursor = (sc.cursor + 1) % size;
  } else if (name == "newline") {
    sc.cursor = NewLinePos(sc, sc.cursor);
  } else if (name == "eraseeof" || name == "eof") {
    EraseToEnd(sc);
  } else if (name == "fldext") {
    EraseToEnd(sc);
    sc.cursor = NextInputStart(sc, sc.cursor);
  } else if (name == "delete") {
    DeleteAtCursor(sc);
  } else if (name == "erinp") {
    EraseInput(sc);
  } else if (name == "space") {
    return TypeCharacter(s, ' ');
  } else if (name.rfind("keypad", 0) == 0 && name.size() == 7 && std::isdigit(static_cast<unsigned char>(name[6]))) {
    return TypeCharacter(s, name[6]);
  }
  // Names with no meaning here change nothing and still report success.
  return true;
}
