/*
 * Turns a date text in the compiler's form "Mmm dd yyyy" into the six digits MMDDYY;
 * BuildDateDigits applies it to the compiler's build date.
 */
#include "shared/build_date.h"

#include <cstring>

void DateDigitsFrom(const char* d, char out[6]) {
  // Tested in this order: "Jan", 'F', "Mar", "Ap", "May", "Jun", "Jul", "Au", 'S', 'O', 'N', 'D'.
  char month = '?';
  if (std::strncmp(d, "Jan", 3) == 0) month = '1';
  else if (d[0] == 'F') month = '2';
  else if (std::strncmp(d, "Mar", 3) == 0) month = '3';
  else if (std::strncmp(d, "Ap", 2) == 0) month = '4';
  else if (std::strncmp(d, "May", 3) == 0) month = '5';
  else if (std::strncmp(d, "Jun", 3) == 0) month = '6';
  else if (std::strncmp(d, "Jul", 3) == 0) month = '7';
  else if (std::strncmp(d, "Au", 2) == 0) month = '8';
  else if (d[0] == 'S') month = '9';
  else if (d[0] == 'O') month = '0';
  else if (d[0] == 'N') month = '1';
  else if (d[0] == 'D') month = '2';
  // Only Oct, Nov and Dec take a leading 1, so "Nov 12 2024" gives 111224.
  out[0] = (d[0] == 'O' || d[0] == 'N' || d[0] == 'D') ? '1' : '0';
  out[1] = month;
  // The compiler pads a one-digit day with a space, which becomes 0: "Apr  1" gives 01.
  out[2] = d[4] < '0' ? '0' : d[4];
  out[3] = d[5];
  out[4] = d[9];
  out[5] = d[10];
}

void BuildDateDigits(char out[6]) { DateDigitsFrom(__DATE__, out); }
