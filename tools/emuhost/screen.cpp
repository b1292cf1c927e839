/*
 * Keeps a session's space as two arrays of the same size, characters and attribute bytes, where a
 * nonzero attribute byte marks a field attribute position. Fields are found by walking back from a
 * position to the nearest attribute and forward to the next one, wrapping around the space;
 * FieldAttributes does the same for every position in one pass. Copy produces all outgoing text,
 * and SearchText and RowText are Copy with fixed modes. Extended attribute bytes are not stored
 * but derived from the governing field attribute. The arrays are sized only by Reset, which the
 * sizing constructor calls; a default-constructed Screen has empty arrays.
 */
#include "tools/emuhost/screen.h"

namespace {

// Extended attribute byte of a position: highlighting in bits 7-6, colour in
// bits 5-3, chosen the way a base-colour 3270 shows its fields.
constexpr uint8_t kEabUnderscore = 0xC0;
constexpr uint8_t kColorBlue = 1, kColorRed = 2, kColorGreen = 4, kColorWhite = 7;

// An attribute of 0 (unformatted) gives 0. Unprotected fields are underscored: unprotected
// intensified gives 0xC0 | 2<<3 = 0xD0, protected normal gives 1<<3 = 0x08.
uint8_t EabOf(uint8_t attr) {
  if (attr == 0) return 0;
  const bool intensified = (attr & kAttrDisplayMask) == kAttrIntensified;
  const bool isProtected = (attr & kAttrProtected) != 0;
  const uint8_t color =
      isProtected ? (intensified ? kColorWhite : kColorBlue) : (intensified ? kColorRed : kColorGreen);
  return static_cast<uint8_t>((isProtected ? 0 : kEabUnderscore) | (color << 3));
}

// The same as a PC text attribute: foreground colour in the low nibble.
uint8_t TranslatedEab(uint8_t eab) {
  static const uint8_t kPcColor[8] = {7, 1, 4, 5, 2, 3, 6, 15};
  // Only the colour bits index the table; an EAB of 0 gives 0x07.
  return eab == 0 ? 0x07 : kPcColor[(eab >> 3) & 7];
}

}  // namespace

size_t IndexOf(const std::vector<Field>& fields, const Field& f) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].attrPos == f.attrPos) return i;
  // A missing field gives index 0, so a search by index then starts from the first field.
  return 0;
}

Screen::Screen(int rows, int cols) : rows_(rows), cols_(cols) { Reset(); }

void Screen::Reset() {
  chars_.assign(static_cast<size_t>(Size()), ' ');
  attrs_.assign(static_cast<size_t>(Size()), 0);
  cursor = 0;
}

void Screen::SetAttribute(int row, int col, uint8_t attr) {
  const int p = Pos(row, col);
  // The base bits are OR-ed in so even an attribute of 0 marks the position; its character becomes
  // a blank.
  attrs_[p] = static_cast<uint8_t>(attr | kAttrBase);
  chars_[p] = ' ';
}

void Screen::Put(int row, int col, const std::string& text) {
  // Stops at the end of the row; an attribute position keeps its byte but still uses up a
  // character of the text.
  for (size_t i = 0; i < text.size() && col + static_cast<int>(i) <= cols_; ++i) {
    const int p = Pos(row, col + static_cast<int>(i));
    if (!IsAttribute(p)) chars_[p] = text[i];
  }
}

bool Screen::Formatted() const {
  for (uint8_t a : attrs_)
    if (a != 0) return true;
  return false;
}

Field Screen::FieldAt(int pos) const {
  const int size = Size();
  int a = pos;
  // Walks back at most Size() steps; with no attribute anywhere the answer is attrPos -1, start 0,
  // length Size().
  for (int steps = 0; !IsAttribute(a); ++steps) {
    if (steps == size) return Field{-1, 0, size, 0};  // unformatted: no field
    a = (a + size - 1) % size;
  }
  Field f{a, (a + 1) % size, 0, attrs_[a]};
  // Counts up to the next attribute, wrapping; with a single attribute the field covers the other
  // Size()-1 positions.
  for (int p = f.start; !IsAttribute(p); p = (p + 1) % size) ++f.length;
  return f;
}

std::vector<Field> Screen::Fields() const {
  std::vector<Field> fields;
  for (int p = 0; p < Size(); ++p)
    if (IsAttribute(p)) fields.push_back(FieldAt(p));
  return fields;
}

std::string Screen::FieldText(const Field& f) const {
  std::string text;
  for (int i = 0; i < f.length; ++i) text += chars_[At(f, i)];
  return text;
}

std::string Screen::FieldValue(const Field& f) const {
  std::string text = FieldText(f);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::vector<uint8_t> Screen::FieldAttributes() const {
  std::vector<uint8_t> governing(attrs_.size(), 0);
  uint8_t current = 0;
  // The field that covers the start is the last one of the space.
  for (int p = Size() - 1; p >= 0 && current == 0; --p) current = attrs_[p];
  for (int p = 0; p < Size(); ++p) {
    if (attrs_[p] != 0) current = attrs_[p];
    governing[p] = current;
  }
  return governing;
}

std::string Screen::Copy(int pos, int count, int attrMode, bool display, int copyMode) const {
  const std::vector<uint8_t> governing = FieldAttributes();
  std::string out;
  // The i < Size() bound stops a copy from repeating positions.
  for (int i = 0; i < count && i < Size(); ++i) {
    const int p = (pos + i) % Size();
    char c = chars_[p];
    uint8_t eab = 0;
    if (IsAttribute(p)) {
      c = attrMode == kAttrModeRaw ? static_cast<char>(attrs_[p]) : (attrMode == kAttrModeNull ? '\0' : ' ');
    } else {
      const uint8_t attr = governing[p];
      // Non-display contents are blanked unless display is asked for.
      if (!display && (attr & kAttrDisplayMask) == kAttrNonDisplay) c = ' ';
      eab = EabOf(attr);
    }
    out += c;
    if (copyMode == kCopyEab) out += static_cast<char>(eab);
    if (copyMode == kCopyEabTranslated) out += static_cast<char>(TranslatedEab(eab));
  }
  return out;
}

std::string Screen::SearchText() const { return Copy(0, Size(), kAttrModeBlank, true, kCopyText); }

std::string Screen::RowText(int row) const { return Copy(Pos(row, 1), cols_, kAttrModeBlank, false, kCopyText); }
