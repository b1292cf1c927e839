// The emulator host's command line.
#pragma once

#include <map>
#include <set>
#include <string>

struct EmuOptions {
  std::string sessions = "A";  // letters registered at start-up, in order
  int rows = 24;
  int cols = 80;
  std::string screen = "signon";  // first screen of every session
  bool vrdapi = true;             // register the session-control object
  std::string titleFormat = "{profile} - {letter}";
  std::string profile = "Session";    // profile of the command-line sessions
  int hostDelayMs = 30;               // how long the host takes to answer an AID key
  int retryMs = 3000;                 // how long SendKeys with retry waits for an unlock
  std::map<std::string, int> delays;  // Java method -> milliseconds before it answers
  std::set<std::string> throws;       // Java methods that throw
};

// Limits of the presentation space: the field layout needs 12 x 40, and a
// copy with attribute bytes must fit the library's 10240-byte buffer.
constexpr int kMinRows = 12;
constexpr int kMaxRows = 99;
constexpr int kMinCols = 40;
constexpr int kMaxCols = 255;
constexpr int kMaxPositions = 5000;

// False with a message in *error for a bad command line.
bool ParseOptions(int argc, char** argv, EmuOptions* options, std::string* error);
const char* UsageText();

// The frame title of a session: the format with {profile} and {letter} replaced.
std::string FrameTitle(const std::string& format, const std::string& profile, char letter);
