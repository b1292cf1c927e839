// Sessions as a whole: the configured sessions (one registry value per
// letter under the local machine's key, holding the path of the session's
// workstation profile), the lists and counts of configured, started and
// connected sessions, the status of one session, the "Choose a Session"
// dialog, the workstation profile of a client's session, the window handle
// of a session from the outside library "zovazo32.dll", and starting,
// stopping, connecting and disconnecting sessions.
//
// Everything but the outside library goes through the session-control
// entries; nothing here sends an EHLLAPI request. The registry is only read,
// afresh at every call, in its 64-bit view in both builds. Every call runs on
// the caller's thread; the only state kept between calls is the outside
// library, loaded once.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "utlapi/utl_client.h"
#include "utlapi/utl_session_chooser_resource.h"

// Under HKEY_LOCAL_MACHINE: one value per configured session, named by its
// letter, its data the path of the session's workstation profile.
constexpr char kUTLConfiguredSessionsKey[] = "SOFTWARE\\Orvane\\Orvane Tidewell EHLLAPI Bridge\\7";

constexpr uint32_t kUTLSessionLetters = 26;
// A profile path or long name: at most 255 characters and a NUL.
constexpr uint32_t kUTLProfileSlotSize = 256;
constexpr uint32_t kUTLProfileTextMax = kUTLProfileSlotSize - 1;
// What a profile is read into: the session-control entry copies up to 260
// bytes, and the cleared last byte always ends the text.
constexpr uint32_t kUTLProfileBufferSize = 261;

// Slot i for the letter 'A' + i; an empty slot: the letter is not configured.
struct UTLConfiguredSessions {
  char Profiles[kUTLSessionLetters][kUTLProfileSlotSize];
};

// Fills every slot from the registry key (all empty first). 1 when the key
// could be opened, else 0. A value of any type counts when its data, taken
// as text up to its first NUL or its size, holds 1 to 255 characters:
// anything else names no profile.
int getConfiguredSessions(UTLConfiguredSessions* sessions);
// The profile of one value of the open key by those rules; false (and an
// empty profile) when the value is missing or names no profile.
bool UTLReadConfiguredProfile(HKEY key, const char* valueName, char (&profile)[kUTLProfileSlotSize]);

// The long name of a session: the file name part of its workstation
// profile, asked through session control. Its length; 0 (and an empty name)
// when the profile is not found.
uint32_t getSessionLongName(char letter, char (&name)[kUTLProfileSlotSize]);
// The same from a path: from its last backslash (kept as the first
// character) or its start, up to its last dot when that lies in the file
// name, else to its end; at most 255 characters.
uint32_t UTLLongNameOf(const char* path, char (&name)[kUTLProfileSlotSize]);

// ---- session control with its "no server" answer told apart --------------

// The session-control status bits of the letter (QueryEmulatorStatusEntry);
// false when no session-control server runs. Every UTL function that reads
// a session's status should read it here: the entry's 9 for a missing
// server would otherwise count as a started or connected session.
bool UTLQueryEmulatorStatus(char letter, uint32_t* status);
// True when no session-control server answers (asked only to tell an
// answer of 9 from the server's own).
bool UTLSessionControlAbsent();

// One entry of the session-control list, as the entry fills it.
struct UTLSessionListEntry {
  char Letter;
  uint8_t Reserved[3];
  uint32_t Status;  // & 3: 1 started, 3 connected
};
static_assert(sizeof(UTLSessionListEntry) == 8, "session list entry");
static_assert(offsetof(UTLSessionListEntry, Status) == 4, "session list entry status");
static_assert(std::is_standard_layout_v<UTLSessionListEntry>, "session list entry layout");

constexpr uint32_t kUTLSessionListStarted = 1;
constexpr uint32_t kUTLSessionListConnected = 3;

// The session-control list, at most kUTLSessionLetters entries (the count
// asked for is clamped to the list, and so is the count answered): the
// number of entries read, 0 for an empty list, -9 without a server.
int UTLReadSessionList(UTLSessionListEntry (&list)[kUTLSessionLetters]);

// ---- the chooser dialog ----------------------------------------------------

constexpr uint32_t kUTLChooserEntrySize = 259;     // "%c %s": letter, blank, up to 255, NUL
constexpr uint32_t kUTLChooserSelectedSize = 260;  // the line: letter, two blanks, name, NUL

// Handed to the dialog's procedure through its creation parameter; lives on
// the stack of UTLListSessions while its dialog runs.
struct UTLListSessionsBlock {
  const char* Title;  // the caller's caption, or null
  char Entries[kUTLSessionLetters][kUTLChooserEntrySize];
  int32_t EntryCount;
  char Selected[kUTLChooserSelectedSize];  // the line chosen with OK
};

// The dialog procedure of the chooser: TRUE for the OK and Cancel commands,
// else FALSE. Each dialog keeps its own block with its own window, so two
// dialogs open at once never share one.
INT_PTR CALLBACK ListSessionsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

extern "C" {
// Ordinal 515. Lists (states 1, 2, 3, 11, 12) or counts (4, 5, 6, 14, 15)
// configured (1, 4), started (2, 3, 5, 6) or connected (12, 15) sessions;
// a list is "%c %s, " items (letter, profile path or long name) with the
// last blank removed, its result the text's length less one (-1 for an
// empty list). -2 for a null buffer or a length below 2; -9 when the
// session-control list is asked and no server runs.
int WINAPI UTLGetSessions(UTLHandle client, char* buffer, WORD length, WORD state);
// Ordinal 544. Selectors 1 and 2: 1 when the letter is configured, else 0.
// 0 and 16: the status bits; 3, 14, 15: 1 when the bit 0x1, 0x2 or 0x4 is
// set, else the status bits. -2 null session or another selector; -200 not
// a letter; -9 no session-control server.
int WINAPI UTLGetSessionStatus(UTLHandle client, char* session, WORD selector);
// Ordinal 553. Runs the "Choose a Session" dialog over the configured
// sessions (type 1) or the connected ones (types 2, 3, 4, 11, 12; other
// types list none), owned by the client handle when that is a window of
// this process. The length of the line chosen with OK, copied into the
// buffer within its length; 0 when nothing was chosen; -2 for a null buffer
// or a length below 11; -9 for the connected sessions without a server.
int WINAPI UTLListSessions(UTLHandle owner, char* buffer, WORD length, char* title, WORD type);
// Ordinal 522. Clears the buffer, then copies the workstation profile of the
// client's session into it (within its length): 1; 3 not found; -2 null
// buffer, unknown client or no session letter; -9 no session-control server.
int WINAPI UTLGetConfiguration(UTLHandle client, char* buffer, WORD length);
// Ordinal 526. The session's window handle (low 32 bits) from the outside
// library; 0 when it or its entry is missing; the mapped code of a failed
// request; -2 for a null session.
int WINAPI UTLGetSessionHandle(UTLHandle client, char* session);
// Ordinal 527. Starts the configured session of that letter, shown as `show`
// asks ("H" hidden, "I" minimized, "M" maximized, anything else normal): 1;
// -2 null text; -9 the key cannot be read or no session-control server;
// -11 the letter is not configured, or the start failed; -200 bad letter.
int WINAPI UTLStartSession(UTLHandle client, char* session, char* show);
// Ordinals 528 to 530: stop, connect or disconnect the client's session:
// 1; -11 when session control refused; -9 no session-control server; -104
// unknown client or no session letter.
int WINAPI UTLStopSession(UTLHandle client);
int WINAPI UTLSessionOn(UTLHandle client);
int WINAPI UTLSessionOff(UTLHandle client);
}
