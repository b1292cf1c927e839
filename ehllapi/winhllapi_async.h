// WinHLLAPI's asynchronous requests. Functions 23, 41 and 50 are registered
// at once in message mode with the caller's window; Wait runs at once after
// version 1.1 was negotiated; Send File, Receive File and Wait under an
// older version go to a short-lived thread of this process, which answers
// through the asynchronous EHLLAPI entry and posts "WinHLLAPIAsync" or
// "WinHLLAPIAsyncFileTransfer" to the caller's window. Everything else is
// refused.
#pragma once

#include <windows.h>

#include <cstdint>

extern "C" {
// Ordinal 809 (20 bytes): the task handle: the notification id for 23, 41
// and 50, 0xFFFF for a request given to a thread, 0 for a synchronous Wait
// and for every refused call.
DWORD WINAPI WinHLLAPIAsync(HWND window, WORD* function, void* data, WORD* length, WORD* rc);
// Ordinal 811 (20 bytes): the trace hook, then WinHLLAPIAsync.
DWORD WINAPI WinHLLAPIAsyncEntry(HWND window, WORD* function, void* data, WORD* length, WORD* rc);
}

// The ids of the two completion messages, registered at process attach.
void RegisterAsyncMessages();

// The session letter of a transfer string: the first character of its
// second word (blanks separate words), upper-cased; 0 when there is none.
// Reads at most `length` bytes.
char TransferSessionLetter(const uint8_t* text, uint32_t length);
