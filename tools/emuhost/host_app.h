// The scripted host application behind every session: a sign-on screen, a
// main menu and three option screens, plus an unformatted banner. The host
// answers an AID key on its own thread after a scripted delay: it reports the
// keyboard inhibited, puts the next screen in place, then reports the new
// presentation space, the keyboard free again, and wakes Wait.
#pragma once

#include <string>

#include "tools/emuhost/emulator.h"

// Names of the screens: signon, menu, accounts, orders, reports, blank.
bool ScreenFromName(const std::string& name, ScreenId* id);
const char* ScreenName(ScreenId id);

// Under mu: builds the screen, with an optional text on its message line.
void ShowScreen(Session& s, ScreenId id, const std::string& message = "");
// Under mu: the host writes a text on the message line (the last row).
void HostMessage(Session& s, const std::string& text);

// An attention key: 'E' Enter, 'C' Clear, 'F' PF key, 'A' PA key.
struct AidKey {
  char kind;
  int number;
};

// Under mu: what the host makes of the AID key on the current screen.
void AnswerAid(Session& s, const AidKey& aid);

void StartHostThread();
void StopHostThread();
// Hands an AID key to the host thread; `serial` is the session's aidQueued.
void SubmitAid(char letter, const AidKey& aid, int serial);
