// The sessions' frame windows, of the class the emulator's Java runtime gives
// its frames ("SunAWTFrame"). One UI thread makes and owns them and pumps
// their messages, so other threads (the library's server threads included)
// can move, size, show and retitle them with the usual calls. A close by
// the user is reported to the library as a closing session.
#pragma once

#include <windows.h>

#include <string>

bool StartFrameThread(std::string* error);
// Destroys the frames that are left and ends the UI thread.
void StopFrameThread();

// A new visible frame; null when it cannot be made. `index` staggers the
// frames of different sessions.
HWND CreateFrame(const std::string& title, int index, int rows, int cols);
void DestroyFrame(HWND frame);

// These accept a null frame and then do nothing (or answer empty / false).
std::string FrameText(HWND frame);
void SetFrameText(HWND frame, const std::string& text);
void ShowFrame(HWND frame, bool visible);
bool FrameVisible(HWND frame);
bool FrameRect(HWND frame, RECT* rect);
void BringFrameToFront(HWND frame);
