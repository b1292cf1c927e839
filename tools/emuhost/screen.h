// The presentation space of one session, in the 3270 style: rows x columns
// of characters, where a field attribute byte occupies a position of its own
// and governs every position up to the next attribute (wrapping from the end
// to the start). A space without attributes is unformatted.
//
// Positions are 0-based here; the Java methods speak 1-based positions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Field attribute bits, as Query Field Attribute reports them (the two top
// bits are always set, so an attribute is never 0).
constexpr uint8_t kAttrBase = 0xC0;
constexpr uint8_t kAttrProtected = 0x20;
constexpr uint8_t kAttrNumeric = 0x10;
constexpr uint8_t kAttrDisplayMask = 0x0C;
constexpr uint8_t kAttrIntensified = 0x08;
constexpr uint8_t kAttrNonDisplay = 0x0C;
constexpr uint8_t kAttrModified = 0x01;

// Copy modes of the Java copy methods.
constexpr int kCopyText = 0;
constexpr int kCopyEab = 1;
constexpr int kCopyEabTranslated = 2;
// Attribute modes: how attribute positions are copied.
constexpr int kAttrModeBlank = 0;
constexpr int kAttrModeRaw = 1;
constexpr int kAttrModeNull = 2;

struct Field {
  int attrPos;  // position of the attribute byte
  int start;    // first content position (attrPos + 1, wrapping)
  int length;   // content positions up to the next attribute
  uint8_t attr;
  bool Protected() const { return (attr & kAttrProtected) != 0; }
  bool Numeric() const { return (attr & kAttrNumeric) != 0; }
  bool NonDisplay() const { return (attr & kAttrDisplayMask) == kAttrNonDisplay; }
};

class Screen {
 public:
  Screen() = default;
  Screen(int rows, int cols);

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  int Size() const { return rows_ * cols_; }
  // 1-based row and column to a position.
  int Pos(int row, int col) const { return (row - 1) * cols_ + (col - 1); }

  // All blanks, no attributes, cursor at the start.
  void Reset();
  void SetAttribute(int row, int col, uint8_t attr);
  // Writes text from row/col through the positions that are not attributes,
  // cut at the end of the row.
  void Put(int row, int col, const std::string& text);

  bool Formatted() const;
  bool IsAttribute(int pos) const { return attrs_[pos] != 0; }
  char CharAt(int pos) const { return chars_[pos]; }
  void SetChar(int pos, char c) { chars_[pos] = c; }
  int At(const Field& f, int i) const { return (f.start + i) % Size(); }

  // The field that holds pos; in an unformatted space attrPos -1.
  Field FieldAt(int pos) const;
  std::vector<Field> Fields() const;  // by attribute position
  std::string FieldText(const Field& f) const;
  void MarkModified(const Field& f) { attrs_[f.attrPos] |= kAttrModified; }
  // The field content with trailing blanks removed.
  std::string FieldValue(const Field& f) const;

  // count positions from pos (wrapping at the end), as the copy methods hand
  // them back: with EAB an attribute byte follows every character.
  std::string Copy(int pos, int count, int attrMode, bool display, int copyMode) const;
  // The text as searches see it: attribute positions as blanks.
  std::string SearchText() const;
  // One row as text, attribute positions and non-display contents blank.
  std::string RowText(int row) const;

  // For every position the attribute that governs it (0 when unformatted).
  std::vector<uint8_t> FieldAttributes() const;

  int cursor = 0;

 private:
  int rows_ = 0;
  int cols_ = 0;
  std::vector<char> chars_;
  std::vector<uint8_t> attrs_;
};

// The index in `fields` of the field `f` (by its attribute position); 0 when
// it is not there.
size_t IndexOf(const std::vector<Field>& fields, const Field& f);
// The offset of pos within the field f.
inline int OffsetIn(const Screen& sc, const Field& f, int pos) { return (pos - f.start + sc.Size()) % sc.Size(); }
