// The utility interface's operations on a client's presentation space: text
// read and written by row and column, searches, fields, the cursor, the
// operator information area, the keyboard reserve and Reset System.
//
// Every export here looks the client up, connects its session's
// presentation space on the calling thread (UTLOpenSession: nothing more is
// sent when that fails) and then makes its requests. Those that take a row
// and a column first ask the session for its dimensions (Query Session
// Status, every call: a session's size is not cached) and turn the pair into
// a position, (row - 1) x columns + column. A caller's pointer that is null,
// or a text longer than a request can carry (65535 bytes), answers -2 with
// nothing sent. Buffers are written only within the caller's length.
#pragma once

#include <windows.h>

#include <cstdint>

#include "utlapi/utl_client.h"

// Session types of Query Session Status.
constexpr char kUTLSession3270 = 'D';
constexpr char kUTLSession5250 = 'F';

// What Query Session Status says of the thread's connected session.
struct UTLSessionShape {
  int result = 0;  // 1, or the request's UTL code (then the rest is zero)
  char type = 0;   // kUTLSession3270, kUTLSession5250 or another
  uint16_t rows = 0;
  uint16_t cols = 0;
};

// Query Session Status of the session the calling thread is connected to.
UTLSessionShape UTLQuerySessionShape();

// The position of a row and a column; 0 (a position no presentation space
// has, so the bridge refuses it) when it does not fit a position word, as
// for row 0 or a row past the 65535th position.
uint16_t UTLPositionOf(const UTLSessionShape& shape, uint32_t row, uint32_t col);

// A caller's text a request can carry: not null, at most 65535 bytes before
// its NUL.
bool UTLTextFits(const char* text);

// Steps 2 to 4 for the exports here: the client of the handle, its
// presentation space connected on this thread. Empty, with *answer set:
// `unknownAnswer` for an unknown handle (and, with `needsLetter`, for a
// client whose session name is no letter A to Z); -2 when `argumentsOk` is
// false (nothing sent); the connect's code when it failed.
UTLClientRef UTLOpenScreen(UTLHandle handle, bool argumentsOk, int* answer, int unknownAnswer = -1,
                           bool needsLetter = true);

// UTLOpenScreen, then the session's dimensions: the client with them, or
// empty with `answer` the code of the step that failed (nothing more is sent).
struct UTLScreenSession {
  UTLClientRef client;
  UTLSessionShape shape;
  int answer = 0;
  explicit operator bool() const { return static_cast<bool>(client); }
};
UTLScreenSession UTLOpenScreenShape(UTLHandle handle, bool argumentsOk);

// Direction codes of Find Field Position and Length, by type: 1 "N ", 2 "P ",
// 3 "NP", 4 "NU", 5 "PP", 6 "PU", any other "  " (the field at the position).
// Four bytes: the bridge takes four from the request.
struct UTLDirectionCode {
  char text[4];
};
UTLDirectionCode UTLDirectionOf(uint32_t type);

// Whether a field attribute has the property `type` on a session of that
// type (3270 or 5250; any other type has none).
bool UTLFieldHasProperty(char sessionType, uint32_t type, uint8_t attribute);

extern "C" {
// Ordinal 507: the text from row and column (row 0: the column is the
// position), `length` bytes of it into the buffer, no NUL added; bytes 0 to
// 31 become blanks unless the client's parameter 1 is ATTRB. 1; -4 or -5
// when the host was busy or the keyboard inhibited (the text is copied
// all the same); else the UTL code of the copy or of Query Session Status.
int WINAPI UTLGetString(UTLHandle client, WORD row, WORD col, char* buffer, WORD length);
// Ordinal 508: options 1 (the whole space), 2 (from the position on) and 4
// (backwards from it, SRCHFROM with SRCHBKWD) search and answer the
// position where the text begins,
// 0 when it is not found or the search failed, the search parameters put
// back to SRCHALL SRCHFRWD afterwards. Option 3: 1 when the text stands at
// the position, else 0. An empty text is never found (0).
int WINAPI UTLSearchSession(UTLHandle client, WORD row, WORD col, char* string, WORD option);
// Ordinal 512: the cursor's position (1-based), or the UTL code.
int WINAPI UTLGetCursorLocation(UTLHandle client);
// Ordinals 516 and 517: Reserve and Release; the UTL code.
int WINAPI UTLLockKeyboard(UTLHandle client);
int WINAPI UTLUnlockKeyboard(UTLHandle client);
// Ordinal 519: writes the text at row and column, or at the cursor when
// either is 0 (a failed cursor query ends it with its code). 1, also when
// the text was cut at the end of the space (return code 6); else the UTL code.
int WINAPI UTLSendString(UTLHandle client, WORD row, WORD col, char* string);
// Ordinal 535: UTLDisconnectSession for the client, then Reset System of the
// calling thread (whatever the handle); the UTL code of the reset.
int WINAPI UTLResetSystem(UTLHandle client);
// Ordinal 536: rows x columns, or the UTL code of Query Session Status.
int WINAPI UTLGetSessionSize(UTLHandle client);
// Ordinal 537: moves the cursor; the UTL code.
int WINAPI UTLSetCursorLocation(UTLHandle client, WORD row, WORD col);
// Ordinal 548: the position where the text was found in the field of the
// position, or the UTL code (-2 for an empty text, nothing sent).
int WINAPI UTLSearchField(UTLHandle client, WORD row, WORD col, char* string);
// Ordinal 549: the position of the field the type names from the position
// (also when the bridge answers 28, a field of no length), or the UTL code.
int WINAPI UTLGetFieldPosition(UTLHandle client, WORD row, WORD col, WORD type);
// Ordinal 550: the length of that field, or the UTL code (28 gives -28).
int WINAPI UTLGetFieldLength(UTLHandle client, WORD row, WORD col, WORD type);
// Ordinal 551: writes the text into the field of the position; the UTL code.
int WINAPI UTLSendStringToField(UTLHandle client, WORD row, WORD col, char* string);
// Ordinal 552: the field of the position (row 0: the column is the
// position), `length` bytes of it into the buffer, no NUL added; the UTL code.
int WINAPI UTLGetStringFromField(UTLHandle client, WORD row, WORD col, char* buffer, WORD length);
// Ordinal 555: option 0 the row of the position, option 1 its column; -2
// for any other option; -103 when the session reports no rows or columns.
int WINAPI UTLRowColumn(UTLHandle client, WORD position, WORD option);
// Ordinal 570: 1 when the field of the position has the property `type`
// (UTLFieldHasProperty; an unformatted space counts as attribute 0xC0),
// else 0; or the UTL code.
int WINAPI UTLGetFieldInfo(UTLHandle client, WORD row, WORD col, WORD type);
// Ordinal 572: min(length, 103) bytes of the operator information area into
// the buffer; 1, or the UTL code; 0 for an unknown client.
int WINAPI UTLGetOIABytes(UTLHandle client, char* buffer, WORD length);
}
