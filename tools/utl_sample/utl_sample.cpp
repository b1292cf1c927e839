// utl_sample.exe: a first program on the utility interface UTLAPI.
//
// The utility interface sits on top of EHLLAPI: instead of function numbers
// and data records it offers one entry per task (read a string at a row and
// column, wait for a text, ...), each taking a client handle first. The
// program chooses the handle itself (as a rule one of its window handles;
// any value will do) and registers it before anything else.
//
// What it does, against a session A that shows a sign-on screen:
//   UTLRegisterClient (596)        register the program's client handle
//   UTLConnectSession (503)        bind the client to session A
//   UTLWaitForString (556)         wait for the sign-on screen's title
//   UTLSendString (519)            type the user id and the password at their row and column
//   UTLSendAndWait (575)           press Enter and wait for the main menu's title
//   UTLWaitHostQuiet (573)         wait until the host has been quiet for a while
//   UTLGetConnectionStatus (571)   what the operator information area says
//   UTLGetStringFromField (552)    read one field: the user id the host shows
//   event table (581, 588, 589)    choose option 2, then ask which screen came
//   UTLDisconnectSession (504)     let the session go
//   UTLUnregisterClient (597)      and the client handle
//
// Every call prints what it answered: 1 (or a position) is success, a
// negative number is the EHLLAPI return code with a minus sign, -4 means a
// wait reached its time-out. Time-outs count half-seconds.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

#ifdef _WIN64
const char kLibrary[] = "brindle64.dll";
#else
const char kLibrary[] = "brindle.dll";
#endif

// The client handle: pointer-sized, in both builds.
typedef uintptr_t UtlHandle;

// The entries used here, by ordinal. __stdcall (WINAPI) in 32-bit
// programs; WORD arguments are unsigned 16-bit values.
typedef int(WINAPI* RegisterClient)(UtlHandle client, WORD unused);            // 596
typedef int(WINAPI* UnregisterClient)(UtlHandle client);                        // 597
typedef int(WINAPI* ConnectSession)(UtlHandle client, char* session);           // 503
typedef int(WINAPI* DisconnectSession)(UtlHandle client);                       // 504
typedef int(WINAPI* SendString)(UtlHandle client, WORD row, WORD col, char* text);  // 519
typedef int(WINAPI* GetStringFromField)(UtlHandle client, WORD row, WORD col, char* buffer, WORD length);  // 552
typedef int(WINAPI* WaitForString)(UtlHandle client, WORD row, WORD col, char* text, WORD timeout);        // 556
typedef int(WINAPI* SendAndWait)(UtlHandle client, WORD row, WORD col, char* keys, char* text, WORD timeout);  // 575
typedef int(WINAPI* WaitHostQuiet)(UtlHandle client, WORD settleMs, WORD timeout);  // 573
typedef int(WINAPI* GetConnectionStatus)(UtlHandle client, WORD type);              // 571
typedef int(WINAPI* AddWaitForString)(UtlHandle client, WORD table, WORD id, WORD row, WORD col, char* text);  // 581
typedef int(WINAPI* WaitForEvent)(UtlHandle client, WORD table, WORD timeout);  // 588
typedef int(WINAPI* ClearEventTable)(UtlHandle client, WORD table);             // 589

HMODULE g_library = nullptr;

// An entry of the library by its ordinal; the program stops when it is missing.
template <typename Fn>
Fn Entry(int ordinal) {
  FARPROC entry = GetProcAddress(g_library, MAKEINTRESOURCEA(ordinal));
  if (entry == nullptr) std::printf("  the library has no entry %d\n", ordinal);
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(entry));
}

int Show(const char* what, int result) {
  std::printf("  %-62s -> %d\n", what, result);
  return result;
}

}  // namespace

int main() {
  g_library = LoadLibraryA(kLibrary);
  if (g_library == nullptr) {
    std::printf("cannot load %s (error %lu)\n", kLibrary, GetLastError());
    return 1;
  }
  auto registerClient = Entry<RegisterClient>(596);
  auto unregisterClient = Entry<UnregisterClient>(597);
  auto connect = Entry<ConnectSession>(503);
  auto disconnect = Entry<DisconnectSession>(504);
  auto sendString = Entry<SendString>(519);
  auto getFromField = Entry<GetStringFromField>(552);
  auto waitForString = Entry<WaitForString>(556);
  auto sendAndWait = Entry<SendAndWait>(575);
  auto waitHostQuiet = Entry<WaitHostQuiet>(573);
  auto connectionStatus = Entry<GetConnectionStatus>(571);
  auto addWaitForString = Entry<AddWaitForString>(581);
  auto waitForEvent = Entry<WaitForEvent>(588);
  auto clearEventTable = Entry<ClearEventTable>(589);
  if (!registerClient || !unregisterClient || !connect || !disconnect || !sendString || !getFromField ||
      !waitForString || !sendAndWait || !waitHostQuiet || !connectionStatus || !addWaitForString ||
      !waitForEvent || !clearEventTable)
    return 1;

  // Any value is a handle; a program with a window would pass its HWND.
  const UtlHandle client = 0x5A17;
  char session[] = "A";
  if (Show("UTLRegisterClient(0x5A17)", registerClient(client, 0)) != 1) return 1;
  if (Show("UTLConnectSession(\"A\")", connect(client, session)) != 1) return 1;

  // Waits poll the screen every 10 ms until the text is there or the
  // time-out passes; they answer the position where the text stands.
  char signOn[] = "SIGN ON";
  Show("UTLWaitForString(row 1, col 2, \"SIGN ON\", 5 s)", waitForString(client, 1, 2, signOn, 10));

  // The sign-on fields: the user id at row 6, column 21, the password
  // (not displayed) at row 7, column 21.
  char user[] = "DEMO", password[] = "SECRET";
  Show("UTLSendString(row 6, col 21, \"DEMO\")", sendString(client, 6, 21, user));
  Show("UTLSendString(row 7, col 21, \"SECRET\")", sendString(client, 7, 21, password));

  // "@E" is the Enter key. Send and wait in one call: the keys go out, then
  // the wait for the main menu's title.
  char enter[] = "@E", menu[] = "MAIN MENU";
  Show("UTLSendAndWait(\"@E\", then \"MAIN MENU\" at row 1, col 2)", sendAndWait(client, 1, 2, enter, menu, 20));

  // Quiet: neither busy nor in system wait, for 200 ms on end.
  Show("UTLWaitHostQuiet(settle 200 ms, 5 s)", waitHostQuiet(client, 200, 10));
  Show("UTLGetConnectionStatus(type 1: 0 ready, 5 busy, 8 system wait)", connectionStatus(client, 1));

  // The menu shows the user id in a field at row 2, column 17.
  char field[9] = {};
  Show("UTLGetStringFromField(row 2, col 17, 8 bytes)", getFromField(client, 2, 17, field, 8));
  std::printf("  the host knows us as \"%s\"\n", field);

  // An event table: several conditions at once, each with an id of our
  // choosing; the wait answers the id of the first that holds. Here it tells
  // which of the three option screens the host showed.
  char accounts[] = "ACCOUNTS", orders[] = "ORDERS", reports[] = "REPORTS";
  addWaitForString(client, 0, 1, 1, 2, accounts);
  addWaitForString(client, 0, 2, 1, 2, orders);
  addWaitForString(client, 0, 3, 1, 2, reports);
  char option[] = "2";
  Show("UTLSendString(row 10, col 21, option \"2\")", sendString(client, 10, 21, option));
  char command[] = "COMMAND ===>";
  Show("UTLSendAndWait(\"@E\", then \"COMMAND ===>\" at row 22, col 3)",
       sendAndWait(client, 22, 3, enter, command, 20));
  const int screen = Show("UTLWaitForEvent(table 0, 5 s): 1, 2 or 3", waitForEvent(client, 0, 10));
  std::printf("  the host shows the %s screen\n", screen == 1 ? "ACCOUNTS" : screen == 2 ? "ORDERS"
                                                 : screen == 3 ? "REPORTS" : "(unknown)");
  Show("UTLClearEventTable(table 0)", clearEventTable(client, 0));

  // PF3 twice: back to the menu, then signed off.
  char pf3[] = "@3", signedOff[] = "SIGNED OFF";
  Show("UTLSendAndWait(\"@3\", then \"MAIN MENU\")", sendAndWait(client, 1, 2, pf3, menu, 20));
  Show("UTLSendAndWait(\"@3\", then \"SIGNED OFF\" anywhere)", sendAndWait(client, 0, 0, pf3, signedOff, 20));

  Show("UTLDisconnectSession", disconnect(client));
  Show("UTLUnregisterClient", unregisterClient(client));
  FreeLibrary(g_library);
  return 0;
}
