// What the waits of the utility interface watch, staged from standard input:
// the cursor moved, raw bytes on the screen, the operator information area
// as given, the host link up or down, and any command run a while later.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

// The staging commands (see main.cpp); false when `cmd` is none of them.
bool StagingCommand(JNIEnv* env, const std::string& cmd, char letter, const std::vector<std::string>& words);

// Under Emulator::mu: the operator information area staged for the
// session (its 104 bytes and the return code of Copy OIA); false when none.
bool StagedOia(char letter, std::string* record, int* code);

// Runs the command line after `ms` milliseconds on a Java thread of its own,
// its answer not printed. Commands come due in the order of their times.
void ScheduleCommand(int ms, const std::string& line);
// Drops the commands not run yet and ends their thread.
void StopTimedCommands();
