// The build date as the version texts show it: six digits MMDDYY taken from
// the compiler's date text ("Apr  1 2025" gives 040125). The Query System
// record and the emulator's version string use the same digits.
#pragma once

// Writes 6 characters (no NUL).
void BuildDateDigits(char out[6]);

// Same, from any date text in the compiler's form "Mmm dd yyyy"; a month name
// it does not know gives '?' for the month's second digit.
void DateDigitsFrom(const char* dateText, char out[6]);
