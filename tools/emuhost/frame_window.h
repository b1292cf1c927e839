// The sessions' frame windows, of the class the emulator's Java runtime gives
// its frames ("SunAWTFrame"). One UI thread makes and owns them and pumps
// their messages, so other threads (the library's server threads included)
// can move, size, show and retitle them with the usual calls. A close by
// the user is reported to the library as a closing session.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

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
// The client area in pixels; false for no frame.
bool FrameClientSize(HWND frame, int* width, int* height);
// A refusing frame carries the child style, for which the window system
// never makes a window the foreground window; its place in the z-order
// still moves as asked.
void SetFrameForegroundRefused(HWND frame, bool refused);

// The standard-input commands "frame L destroy|create", "foreground L
// refuse|allow" and "coords L TEXT" (see main.cpp) for a session that
// exists; `rest` is the text after the letter.
void FrameCommand(const std::string& cmd, char letter, const std::vector<std::string>& words,
                  const std::string& rest);
// What "coords" staged for the session: the text QueryWindowCoordinates
// answers instead of the frame's place; false when nothing is staged.
bool StagedCoordinates(char letter, std::string* text);
