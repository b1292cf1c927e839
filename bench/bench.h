// The benchmark program: each section measures one road and prints its
// figures; ratios are always taken against figures of the same run.
#pragma once

#include <windows.h>

#include <map>
#include <string>

// Microseconds per operation, by the name printed for it.
using Figures = std::map<std::string, double>;

double NowMicroseconds();

// Starts this same program in a child role; returns the process handle.
HANDLE StartRole(const std::string& role, const std::string& arguments);

// Prints one figure, with its ratio to a reference figure when one is given.
void PrintFigure(const char* name, double microseconds, const char* referenceName = nullptr,
                 double referenceMicroseconds = 0);

// The raw cross-process event ping-pong floors.
void RunPingPongFloors(Figures& figures);
// EHLLAPI and session-control roads against the emulator host.
void RunEhllapiRoads(Figures& figures);
int ServePingPong(int argc, char** argv);
