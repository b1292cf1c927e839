// The emulator host's standard-input commands (the protocol is described at
// the top of main.cpp).
#pragma once

#include <jni.h>

#include <string>

// One line of output, flushed at once; nothing on a quiet thread.
void Say(const char* format, ...);
// From now on nothing the calling thread says is printed.
void SetThreadQuiet();

// Runs one command line on the stdin thread (env is its Java thread) and
// answers it, without the closing "done". False for "quit".
bool RunCommand(JNIEnv* env, const std::string& line);
