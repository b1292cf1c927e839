// The adapters of the extension table, one per slot: each takes the calling
// thread's id as the client handle and passes the unpacked words in the
// argument places of its UTL function. Reading of the words:
//   len, rc, p5, p6: their low 16 bits;
//   row and column (functions 202, 207, 208): the high and low 16 bits of rc;
//   a text: the data buffer after a NUL is written at data[length].
#include <atomic>

#include "shared/os_layer.h"
#include "utlapi/utl_event_tables.h"
#include "utlapi/utl_extension.h"
#include "utlapi/utl_files.h"
#include "utlapi/utl_fixed_answers.h"
#include "utlapi/utl_host_updates.h"
#include "utlapi/utl_keys.h"
#include "utlapi/utl_macro.h"
#include "utlapi/utl_parameters.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_screen.h"
#include "utlapi/utl_session.h"
#include "utlapi/utl_sessions.h"
#include "utlapi/utl_versions.h"
#include "utlapi/utl_waits.h"

namespace {

// Set by the adapter of function 244, whatever it answered; the registering
// adapters register the calling thread while it is 0. It belongs to the
// process, the client handle to the thread: a second thread is not
// registered by them.
std::atomic<uint8_t> ExtClientRegistered{0};

// Every adapter passes this as the client handle, so calls made from two threads of the process
// act for two different handles.
UTLHandle Self() { return static_cast<UTLHandle>(GetHLLThreadId()); }

// Each UTL argument takes 16 bits, so higher bits are dropped: a p5 of 0x10005 passes as 5.
WORD Low(uint32_t word) { return static_cast<WORD>(word & 0xFFFF); }
WORD Len(const UTLExtensionParams* p) { return Low(p->length); }
WORD Rc(const UTLExtensionParams* p) { return Low(p->rc); }
WORD P5(const UTLExtensionParams* p) { return Low(p->p5); }
WORD P6(const UTLExtensionParams* p) { return Low(p->p6); }
// Row and column share the rc word: rc 0x00050010 gives row 5 and column 16.
WORD Row(const UTLExtensionParams* p) { return static_cast<WORD>(p->rc >> 16); }
WORD Col(const UTLExtensionParams* p) { return Low(p->rc); }
// A pointer in an argument slot of an entry that does not read it.
uintptr_t Slot(const char* text) { return reinterpret_cast<uintptr_t>(text); }

int UTLExtRegisterClient(UTLExtensionParams*) {
  const int result = UTLRegisterClient(Self(), 0);
  // The flag is set whatever the call answered, so RegisterFirst does not try a registration again
  // after a failed one.
  ExtClientRegistered = 1;
  return result;
}

// Only the connect, disconnect, reset and start adapters call this; every other adapter uses the
// thread's handle as it is.
void RegisterFirst(UTLExtensionParams* p) {
  if (ExtClientRegistered == 0) UTLExtRegisterClient(p);
}

// ---- the client's session and parameters --------------------------------

int UTLExtConnectSession(UTLExtensionParams* p) {
  RegisterFirst(p);
  // The buffer is passed as the caller wrote it, with no NUL added at data[length].
  return UTLConnectSession(Self(), p->data);
}
int UTLExtDisconnectSession(UTLExtensionParams* p) {
  RegisterFirst(p);
  // Registers first even though the buffer is not read.
  return UTLDisconnectSession(Self());
}
// The parameter number comes from the rc word alone.
int UTLExtGetParameter(UTLExtensionParams* p) { return UTLGetParameter(Self(), Rc(p)); }
// The length word goes before the rc word, then the buffer, which gets no NUL.
int UTLExtSetParameter(UTLExtensionParams* p) { return UTLSetParameter(Self(), Len(p), Rc(p), p->data); }
// This does not reset ExtClientRegistered, so the registering adapters leave the thread as it is
// afterwards.
int UTLExtUnregisterClient(UTLExtensionParams*) { return UTLUnregisterClient(Self()); }

// ---- screen, fields and cursor ------------------------------------------

int UTLExtGetCursorLocation(UTLExtensionParams* p) { return UTLGetCursorLocation(Self()); }
// Row and column come from p5 and p6, and the rc word is the third number. The same holds for the
// two adapters below.
int UTLExtGetFieldInfo(UTLExtensionParams* p) { return UTLGetFieldInfo(Self(), P5(p), P6(p), Rc(p)); }
int UTLExtGetFieldLength(UTLExtensionParams* p) { return UTLGetFieldLength(Self(), P5(p), P6(p), Rc(p)); }
int UTLExtGetFieldPosition(UTLExtensionParams* p) { return UTLGetFieldPosition(Self(), P5(p), P6(p), Rc(p)); }
int UTLExtGetSessionSize(UTLExtensionParams* p) { return UTLGetSessionSize(Self()); }
// The buffer and the length word are passed without a NUL written into the buffer.
int UTLExtGetString(UTLExtensionParams* p) { return UTLGetString(Self(), P5(p), P6(p), p->data, Len(p)); }
int UTLExtGetStringFromField(UTLExtensionParams* p) {
  return UTLGetStringFromField(Self(), P5(p), P6(p), p->data, Len(p));
}
int UTLExtLockKeyboard(UTLExtensionParams* p) { return UTLLockKeyboard(Self()); }
int UTLExtResetSystem(UTLExtensionParams* p) {
  RegisterFirst(p);
  return UTLResetSystem(Self());
}
// The rc word comes before the length word, the reverse of the order in the parameter adapters.
int UTLExtRowColumn(UTLExtensionParams* p) { return UTLRowColumn(Self(), Rc(p), Len(p)); }
int UTLExtSearchField(UTLExtensionParams* p) {
  // A null buffer answers -2 without calling the function; otherwise the search text runs to
  // data[length].
  return UTLExtTerminate(p) ? UTLSearchField(Self(), P5(p), P6(p), p->data) : kUTLBadArgument;
}
int UTLExtSearchSession(UTLExtensionParams* p) {
  // The rc word is passed after the terminated search text.
  return UTLExtTerminate(p) ? UTLSearchSession(Self(), P5(p), P6(p), p->data, Rc(p)) : kUTLBadArgument;
}
int UTLExtSendString(UTLExtensionParams* p) {
  return UTLExtTerminate(p) ? UTLSendString(Self(), P5(p), P6(p), p->data) : kUTLBadArgument;
}
int UTLExtSendStringToField(UTLExtensionParams* p) {
  return UTLExtTerminate(p) ? UTLSendStringToField(Self(), P5(p), P6(p), p->data) : kUTLBadArgument;
}
int UTLExtSetCursorLocation(UTLExtensionParams* p) { return UTLSetCursorLocation(Self(), P5(p), P6(p)); }
int UTLExtUnlockKeyboard(UTLExtensionParams* p) { return UTLUnlockKeyboard(Self()); }
// Reached only through slot 77, which UTLExtensionSlotOf never returns for any number.
int UTLExtGetOIABytes(UTLExtensionParams* p) { return UTLGetOIABytes(Self(), p->data, Len(p)); }

// ---- keys, host updates, files, macros, versions, fixed answers ---------

int UTLExtAllowUpdates(UTLExtensionParams* p) { return UTLAllowUpdates(Self()); }
int UTLExtBlockUpdates(UTLExtensionParams* p) { return UTLBlockUpdates(Self()); }
int UTLExtCloseConfiguration(UTLExtensionParams* p) { return UTLCloseConfiguration(Self()); }
// No NUL is written. The buffer's address goes as a number, with the length word beside it.
int UTLExtExecute(UTLExtensionParams* p) { return UTLExecute(Self(), Slot(p->data), Len(p)); }
// This is the only adapter that passes no client handle.
int UTLExtGetUTLAPIVersion(UTLExtensionParams* p) { return UTLGetUTLAPIVersion(p->data, Len(p)); }
int UTLExtGetEmulatorPath(UTLExtensionParams* p) { return UTLGetEmulatorPath(Self(), p->data, Len(p)); }
int UTLExtGetEmulatorVersion(UTLExtensionParams* p) { return UTLGetEmulatorVersion(Self(), p->data, Len(p)); }
int UTLExtGetError(UTLExtensionParams* p) { return UTLGetError(Self(), p->data, Len(p)); }
// The buffer holds the session letter first and the key buffer after it.
int UTLExtGetKeystroke(UTLExtensionParams* p) {
  // Checked here because this adapter writes data2 itself instead of using a helper.
  if (p->data == nullptr) return kUTLBadArgument;
  // The session letter is data[0] and the key buffer begins at data[1]. The length word is passed
  // as it came.
  p->data2 = p->data + 1;
  return UTLGetKeystroke(Self(), p->data, p->data2, Len(p));
}
int UTLExtGetLayoutName(UTLExtensionParams* p) { return UTLGetLayoutName(Self(), p->data, Len(p)); }
int UTLExtHoldHost(UTLExtensionParams* p) { return UTLHoldHost(Self()); }
int UTLExtOpenConfiguration(UTLExtensionParams* p) { return UTLOpenConfiguration(Self(), Slot(p->data)); }
int UTLExtOpenLayout(UTLExtensionParams* p) { return UTLOpenLayout(Self(), Slot(p->data)); }
// The pause time comes from the length word.
int UTLExtPause(UTLExtensionParams* p) { return UTLPause(Self(), Len(p)); }
int UTLExtReceiveFile(UTLExtensionParams* p) {
  // The file text is terminated at data[length] and passed with the length word.
  return UTLExtTerminate(p) ? UTLReceiveFile(Self(), p->data, Len(p)) : kUTLBadArgument;
}
int UTLExtResumeHost(UTLExtensionParams* p) { return UTLResumeHost(Self()); }
// The session letter first, the macro name after it: with length 0 there is
// no name within the caller's text.
int UTLExtRunEmulatorMacro(UTLExtensionParams* p) {
  // With length 0, data[0] would be the NUL written by UTLExtTerminate, leaving no letter and no
  // name.
  if (p->length == 0 || !UTLExtTerminate(p)) return kUTLBadArgument;
  // Example: "AMYMAC" of length 6 passes data, whose first byte is the letter 'A', and data + 1,
  // which reads "MYMAC".
  p->data2 = p->data + 1;
  return UTLRunEmulatorMacro(Self(), p->data, p->data2);
}
// data2 is null here, since the entry zeroes the params and this adapter applies no split, so Slot
// gives 0 for it.
int UTLExtRun_____Macro(UTLExtensionParams* p) { return UTLRun_____Macro(Self(), Slot(p->data), Slot(p->data2)); }
int UTLExtRun_____MacroAsync(UTLExtensionParams* p) {
  return UTLRun_____MacroAsync(Self(), Slot(p->data), Slot(p->data2));
}
int UTLExtSendFile(UTLExtensionParams* p) {
  return UTLExtTerminate(p) ? UTLSendFile(Self(), p->data, Len(p)) : kUTLBadArgument;
}
// The key text is terminated, but no length goes with it.
int UTLExtSendKey(UTLExtensionParams* p) { return UTLExtTerminate(p) ? UTLSendKey(Self(), p->data) : kUTLBadArgument; }
int UTLExtShowLastError(UTLExtensionParams* p) { return UTLShowLastError(Self()); }
// The rc word goes with the buffer as the caller wrote it.
int UTLExtStartKeystrokeIntercept(UTLExtensionParams* p) { return UTLStartKeystrokeIntercept(Self(), p->data, Rc(p)); }
int UTLExtStopKeystrokeIntercept(UTLExtensionParams* p) { return UTLStopKeystrokeIntercept(Self(), p->data); }

// ---- connection status and polling waits ---------------------------------

int UTLExtGetConnectionStatus(UTLExtensionParams* p) { return UTLGetConnectionStatus(Self(), Rc(p)); }
// The keys to send, then after the first comma the text to wait for.
int UTLExtSendAndWait(UTLExtensionParams* p) {
  // The split comes before the NUL, so the comma search covers only the caller's bytes.
  // "abc,Ready" of length 9 becomes "abc" and "Ready", with data[9] set to NUL. Without a comma,
  // data2 stays null from the entry's zeroing.
  UTLExtSplitAtComma(p);
  if (!UTLExtTerminate(p)) return kUTLBadArgument;
  // Row and column come from p5 and p6, and the rc word is the last argument.
  return UTLSendAndWait(Self(), P5(p), P6(p), p->data, p->data2, Rc(p));
}
int UTLExtWait(UTLExtensionParams* p) { return UTLWait(Self()); }
// Row and column come from p5 and p6; only the rc word follows.
int UTLExtWaitForCursor(UTLExtensionParams* p) { return UTLWaitForCursor(Self(), P5(p), P6(p), Rc(p)); }
int UTLExtWaitForCursorMove(UTLExtensionParams* p) { return UTLWaitForCursorMove(Self(), Rc(p)); }
// Only the rc word is read, as in the cursor-move adapter above.
int UTLExtWaitForHostConnect(UTLExtensionParams* p) { return UTLWaitForHostConnect(Self(), Rc(p)); }
int UTLExtWaitForHostDisconnect(UTLExtensionParams* p) { return UTLWaitForHostDisconnect(Self(), Rc(p)); }
int UTLExtWaitForKey(UTLExtensionParams* p) {
  // The key text is terminated at data[length], and the rc word follows it.
  return UTLExtTerminate(p) ? UTLWaitForKey(Self(), p->data, Rc(p)) : kUTLBadArgument;
}
int UTLExtWaitForString(UTLExtensionParams* p) {
  return UTLExtTerminate(p) ? UTLWaitForString(Self(), P5(p), P6(p), p->data, Rc(p)) : kUTLBadArgument;
}
// The length word goes before the rc word.
int UTLExtWaitHostQuiet(UTLExtensionParams* p) { return UTLWaitHostQuiet(Self(), Len(p), Rc(p)); }

// ---- event tables ---------------------------------------------------------

int UTLExtAddWait(UTLExtensionParams* p) { return UTLAddWait(Self(), P5(p), P6(p)); }
// Table and id come from p5 and p6. Row and column come from the two halves of rc, as they do for
// 207 and 208.
int UTLExtAddWaitForCursor(UTLExtensionParams* p) { return UTLAddWaitForCursor(Self(), P5(p), P6(p), Row(p), Col(p)); }
// The table from the length word, the event id from the rc word.
int UTLExtAddWaitForCursorMove(UTLExtensionParams* p) { return UTLAddWaitForCursorMove(Self(), Len(p), Rc(p)); }
int UTLExtAddWaitForHostConnect(UTLExtensionParams* p) { return UTLAddWaitForHostConnect(Self(), P5(p), P6(p)); }
int UTLExtAddWaitForHostDisconnect(UTLExtensionParams* p) { return UTLAddWaitForHostDisconnect(Self(), P5(p), P6(p)); }
int UTLExtAddWaitForKey(UTLExtensionParams* p) {
  // A null buffer answers -2 here. Without this check, the add function would see a null text and
  // also answer -2.
  return UTLExtTerminate(p) ? UTLAddWaitForKey(Self(), P5(p), P6(p), p->data) : kUTLBadArgument;
}
int UTLExtAddWaitForString(UTLExtensionParams* p) {
  if (!UTLExtTerminate(p)) return kUTLBadArgument;
  // Example: rc 0x00030005 with "Ready" of length 5 adds a string event at row 3, column 5.
  return UTLAddWaitForString(Self(), P5(p), P6(p), Row(p), Col(p), p->data);
}
int UTLExtAddWaitForStringNotAt(UTLExtensionParams* p) {
  if (!UTLExtTerminate(p)) return kUTLBadArgument;
  return UTLAddWaitForStringNotAt(Self(), P5(p), P6(p), Row(p), Col(p), p->data);
}
// The settle time comes from the rc word as a WORD, so it is at most 65535 ms.
int UTLExtAddWaitHostQuiet(UTLExtensionParams* p) { return UTLAddWaitHostQuiet(Self(), P5(p), P6(p), Rc(p)); }
// Only p5 is read, as the table number.
int UTLExtClearEventTable(UTLExtensionParams* p) { return UTLClearEventTable(Self(), P5(p)); }
// Table and id come from p5 and p6. The handle must be the one that added the event for the delete
// to match it.
int UTLExtDeleteEvent(UTLExtensionParams* p) { return UTLDeleteEvent(Self(), P5(p), P6(p)); }
// The table comes from p5 and the timeout from the rc word; p6 is not read.
int UTLExtWaitForEvent(UTLExtensionParams* p) { return UTLWaitForEvent(Self(), P5(p), Rc(p)); }

// ---- configured sessions, lists, start and stop --------------------------

int UTLExtGetConfiguration(UTLExtensionParams* p) { return UTLGetConfiguration(Self(), p->data, Len(p)); }
// Reached by both 231 and 279.
int UTLExtGetSessionHandle(UTLExtensionParams* p) { return UTLGetSessionHandle(Self(), p->data); }
// The length word comes before the rc word.
int UTLExtGetSessions(UTLExtensionParams* p) { return UTLGetSessions(Self(), p->data, Len(p), Rc(p)); }
int UTLExtGetSessionStatus(UTLExtensionParams* p) { return UTLGetSessionStatus(Self(), p->data, Rc(p)); }
int UTLExtListSessions(UTLExtensionParams* p) {
  // A one-byte empty title is passed in place of one from the caller.
  char title[1] = {'\0'};
  return UTLListSessions(Self(), p->data, Len(p), title, Rc(p));
}
int UTLExtSessionOff(UTLExtensionParams* p) { return UTLSessionOff(Self()); }
int UTLExtSessionOn(UTLExtensionParams* p) { return UTLSessionOn(Self()); }
// The session letter, then after a comma the show code ("N" without one).
int UTLExtStartSession(UTLExtensionParams* p) {
  // Registration runs before the buffer is checked, so a null or zero-length buffer still
  // registers the thread before -2 comes back.
  RegisterFirst(p);
  // This lives on this adapter's stack. data2 points at it only when no show code follows a comma,
  // and only until UTLStartSession returns.
  char noShow[2] = {'N', '\0'};
  if (!UTLExtSplitStartSession(p, noShow)) return kUTLBadArgument;
  return UTLStartSession(Self(), p->data, p->data2);
}
int UTLExtStopSession(UTLExtensionParams* p) { return UTLStopSession(Self()); }

}  // namespace

// Indexed by slot, so entry i must be the adapter of number 201 + i; moving one line shifts every
// number after it.
const UTLExtensionAdapter kUTLExtensionAdapters[kUTLExtensionFilledSlots] = {
    UTLExtAddWait,                  // 201
    UTLExtAddWaitForCursor,         // 202
    UTLExtAddWaitForCursorMove,     // 203
    UTLExtAddWaitForHostConnect,    // 204
    UTLExtAddWaitForHostDisconnect, // 205
    UTLExtAddWaitForKey,            // 206
    UTLExtAddWaitForString,         // 207
    UTLExtAddWaitForStringNotAt,    // 208
    UTLExtAddWaitHostQuiet,         // 209
    UTLExtAllowUpdates,             // 210
    UTLExtBlockUpdates,             // 211
    UTLExtClearEventTable,          // 212
    UTLExtCloseConfiguration,       // 213
    UTLExtConnectSession,           // 214
    UTLExtDeleteEvent,              // 215
    UTLExtDisconnectSession,        // 216
    UTLExtExecute,                  // 217
    UTLExtGetUTLAPIVersion,         // 218
    UTLExtGetConfiguration,         // 219
    UTLExtGetConnectionStatus,      // 220
    UTLExtGetCursorLocation,        // 221
    UTLExtGetEmulatorPath,          // 222
    UTLExtGetEmulatorVersion,       // 223
    UTLExtGetError,                 // 224
    UTLExtGetFieldInfo,             // 225
    UTLExtGetFieldLength,           // 226
    UTLExtGetFieldPosition,         // 227
    UTLExtGetKeystroke,             // 228
    UTLExtGetLayoutName,            // 229
    UTLExtGetParameter,             // 230
    UTLExtGetSessionHandle,         // 231
    UTLExtGetSessions,              // 232
    UTLExtGetSessionSize,           // 233
    UTLExtGetSessionStatus,         // 234
    UTLExtGetString,                // 235
    UTLExtGetStringFromField,       // 236
    UTLExtHoldHost,                 // 237
    UTLExtListSessions,             // 238
    UTLExtLockKeyboard,             // 239
    UTLExtOpenConfiguration,        // 240
    UTLExtOpenLayout,               // 241
    UTLExtPause,                    // 242
    UTLExtReceiveFile,              // 243
    UTLExtRegisterClient,           // 244
    UTLExtResetSystem,              // 245
    UTLExtResumeHost,               // 246
    UTLExtRowColumn,                // 247
    UTLExtRunEmulatorMacro,         // 248
    UTLExtRun_____Macro,            // 249
    UTLExtRun_____MacroAsync,       // 250
    UTLExtSearchField,              // 251
    UTLExtSearchSession,            // 252
    UTLExtSendAndWait,              // 253
    UTLExtSendFile,                 // 254
    UTLExtSendKey,                  // 255
    UTLExtSendString,               // 256
    UTLExtSendStringToField,        // 257
    UTLExtSessionOff,               // 258
    UTLExtSessionOn,                // 259
    UTLExtSetCursorLocation,        // 260
    UTLExtSetParameter,             // 261
    UTLExtShowLastError,            // 262
    UTLExtStartKeystrokeIntercept,  // 263
    UTLExtStartSession,             // 264
    UTLExtStopKeystrokeIntercept,   // 265
    UTLExtStopSession,              // 266
    UTLExtUnlockKeyboard,           // 267
    UTLExtUnregisterClient,         // 268
    UTLExtWait,                     // 269
    UTLExtWaitForCursor,            // 270
    UTLExtWaitForCursorMove,        // 271
    UTLExtWaitForEvent,             // 272
    UTLExtWaitForHostConnect,       // 273
    UTLExtWaitForHostDisconnect,    // 274
    UTLExtWaitForKey,               // 275
    UTLExtWaitForString,            // 276
    UTLExtWaitHostQuiet,            // 277
    UTLExtGetOIABytes,              // no number reaches it
};
