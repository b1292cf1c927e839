// Send File (90) and Receive File (91) in the caller's process: the transfer
// string is split into the caller's block, a session is chosen and the
// request goes to it. The emulator side (emulator/file_transfer_serving.h)
// takes the host file name off the rest and calls Java.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/application_list.h"

// Where the pieces of a transfer text go.
struct TransferPieces {
  char* PCFileName;       // kPCFileNameSize bytes, zero on entry
  char* TransferOptions;  // kTransferOptionsSize bytes, zero on entry
  char Letter;            // the session prefix, 0 when none was taken
  bool HaveLetter;
};

// Splits `length` bytes of transfer text (upper-cased a-z first; the text
// ends at its first NUL): the PC file name (a run of non-blanks, or the text
// between two double quotes) into PCFileName, then an optional session prefix
// "L:" into Letter, then the rest (with one blank added at its end) into
// TransferOptions. Without a prefix the session is A when sessionAEstablished.
// False when the text is malformed; Letter may be set even then (a prefix
// followed by nothing). Nothing but the two fields and the letter is written,
// and neither field past its size. length: at most kDataBufferSize.
bool SplitTransferText(const char* text, size_t length, bool sessionAEstablished, TransferPieces* pieces);

// Clears the block's three transfer fields and fills PCFileName and
// TransferOptions from the caller's transfer string. The string's length is
// the caller's length, or with STREOT the bytes before the first EotChar
// (looked for within kDataBufferSize bytes: the caller's length is not used
// then). letter: set (and *haveLetter true) when a session was named or
// chosen. textLength: the string's length, the bytes the request carries.
// False when the string is malformed or missing.
bool ParseFileTransferString(ApplicationBlock& block, char* letter, bool* haveLetter, size_t* textLength);
