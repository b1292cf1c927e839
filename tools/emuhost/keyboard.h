// The terminal's keyboard: the bracketed key text the library sends
// ("abc[tab][enter]", "[[" for a literal bracket) and what each key does at
// the cursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/emuhost/emulator.h"
#include "tools/emuhost/host_app.h"

struct KeyStroke {
  bool named;        // a bracketed key name
  char character;    // when not named
  std::string name;  // lower case, without brackets
};

std::vector<KeyStroke> ParseKeys(const std::string& text);
// Enter, Clear, PF and PA keys.
bool IsAidKey(const std::string& name, AidKey* aid);

// A numeric field takes digits, the sign, the decimal point and blanks.
bool TakesCharacter(uint8_t attr, char c);
// Under mu. Types one character at the cursor; false, with the session's
// operator error set, when the position refuses it.
bool TypeCharacter(Session& s, char c);
// Under mu. Cursor movement and editing keys; keys without a meaning here
// (sysreq, attn, insert, ...) do nothing. False as TypeCharacter for the
// keys that type (space, keypad digits).
bool ApplyEditKey(Session& s, const std::string& name);

// The first position of the next (or previous) non-empty unprotected field,
// wrapping; pos itself when there is none.
int NextInputStart(const Screen& sc, int pos);
int PreviousInputStart(const Screen& sc, int pos);
