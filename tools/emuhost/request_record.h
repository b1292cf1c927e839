// What reached the emulator side with each request it served: the request
// fields of the waiting caller's block (function, length, return code and
// the request bytes) as the session's server thread left them when it
// called a Java method. Off until a test asks for it: reading the table
// costs a mapping per call, which the benchmark must not pay.
#pragma once

#include <string>
#include <vector>

void SetRequestRecording(bool on);
// On the server thread, before the Java method runs.
void RecordRequest(char letter, const char* method);
// request=<method> fn=<n> len=<n> rc=<n> data=<hex of the first bytes: the
// length, at least 32 and at most 128> per request since the last call, oldest first.
std::vector<std::string> TakeRecordedRequests();
