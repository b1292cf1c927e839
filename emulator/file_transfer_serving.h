// Send File and Receive File on the emulator side: the host file name is
// taken off the rest of the transfer string, the options the bridge handles
// itself are read and removed, and the session's Java object does the
// transfer (SendReceiveFile in emulator/serving.h).
//
// The text functions work in place on NUL-terminated fields of their fixed
// sizes; they never read past the terminating NUL nor write past the field.
#pragma once

#include "shared/application_list.h"

// Moves the three host words from the front of options into hostFileName,
// joined by single blanks, and leaves only the options (blanks before them
// skipped; all zero when none) in options. False, with hostFileName empty and
// options unchanged, when fewer than three words are there or a word would
// not fit hostFileName with its NUL.
bool SplitHostWords(char (&options)[kTransferOptionsSize], char (&hostFileName)[kHostFileNameSize]);

// The same on the block's TransferOptions and HostFileName; the text another
// process wrote is first bounded to its field.
bool SplitHostFileName(ApplicationBlock& block);

// Reads and removes the first "TIME" clause (a plain substring search):
// TIME(30), TIME=30, TIME 30 and TIME (30) give 30; at most 9 characters of
// the value count, read as atoi reads them. False when the options hold no
// "TIME"; *timeout is -1 then and when the clause carries no value.
bool TakeTimeOption(char (&options)[kTransferOptionsSize], int* timeout);

// Removes the first of each: "NOCLEAR,", "NOCLEAR", "CLEAR,", "CLEAR",
// "QUIET,", "QUIET", and while stripProgress "PROGRESS,", "PROGRESS".
// True when a "CLEAR," or "CLEAR" was found.
bool TakeBridgeOptions(char (&options)[kTransferOptionsSize], bool stripProgress);

// The time-out handed to Java: the TIME clause's when one was given, else
// the caller's TIMEOUT session parameter when it set one above 0, else -1.
int TransferTimeout(bool timeClause, int clauseTimeout, uint32_t timeoutParameter);
