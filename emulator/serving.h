// The serving operations of the emulator side: each carries out one EHLLAPI
// request of the session's pending caller by calling the session's Java
// object, and returns the EHLLAPI return code for the block's ReturnCode.
// They run on the session's server thread while the caller waits.
#pragma once

#include <cstdint>
#include <string>

#include "shared/application_list.h"
#include "shared/session_list.h"

class JavaCallContext;

using ServingOperation = int (*)(ApplicationBlock& block, const SessionBlock& session);

// What several operations share. Each returns the Java method's result (its
// low 32 bits, signed), or 9 when the call did not run.
// A "()J" method in a call frame the caller holds.
int CallForCode(JavaCallContext& java, const char* method);
// The "(IIIZI)J" copy methods (CopyPS, CopyFieldToString): from `position`,
// the block's DataLength bytes, with its attribute, display and copy modes.
int CallCopyMethod(JavaCallContext& java, const char* method, uint32_t position, const ApplicationBlock& block);
// The "([BI)J" methods that put text at a position (CopyStringToPS,
// CopyStringToField): the text as a byte array.
int CallPutMethod(const SessionBlock& session, const char* method, const std::string& text, uint32_t position);
// Writes the trace line "<name> returns <rc>" (none for a null name); rc.
int TraceReturn(const char* name, int rc);

// Presentation space, fields, cursor, intercepts, conversion, macros.
int ConnectPS(ApplicationBlock& block, const SessionBlock& session);
int SendKeys(ApplicationBlock& block, const SessionBlock& session);
int CopyPS(ApplicationBlock& block, const SessionBlock& session);
int SearchPS(ApplicationBlock& block, const SessionBlock& session);
int QueryCursorLocation(ApplicationBlock& block, const SessionBlock& session);
int CopyPSToString(ApplicationBlock& block, const SessionBlock& session);
int QuerySession(ApplicationBlock& block, const SessionBlock& session);
int Reserve(ApplicationBlock& block, const SessionBlock& session);
int Release(ApplicationBlock& block, const SessionBlock& session);
int CopyOIA(ApplicationBlock& block, const SessionBlock& session);
int QueryFieldAttribute(ApplicationBlock& block, const SessionBlock& session);
int CopyStringToPS(ApplicationBlock& block, const SessionBlock& session);
int QuerySessionStatus(ApplicationBlock& block, const SessionBlock& session);
int SearchField(ApplicationBlock& block, const SessionBlock& session);
int FindFieldPosition(ApplicationBlock& block, const SessionBlock& session);
int FindFieldLength(ApplicationBlock& block, const SessionBlock& session);
int CopyStringToField(ApplicationBlock& block, const SessionBlock& session);
int CopyFieldToString(ApplicationBlock& block, const SessionBlock& session);
int SetCursor(ApplicationBlock& block, const SessionBlock& session);
int StartCloseIntercept(ApplicationBlock& block, const SessionBlock& session);
int StopCloseIntercept(ApplicationBlock& block, const SessionBlock& session);
int StartKeystrokeIntercept(ApplicationBlock& block, const SessionBlock& session);
int StopKeystrokeIntercept(ApplicationBlock& block, const SessionBlock& session);
int ConvertPosRowCol(ApplicationBlock& block, const SessionBlock& session);
int StartMacro(ApplicationBlock& block, const SessionBlock& session);

// File transfer: 90 Send File, 91 Receive File.
int SendReceiveFile(ApplicationBlock& block, const SessionBlock& session);

// Window services: 101 connect, 103 coordinates, 104 status, 105 and 106 names.
int ConnectWindowServices(ApplicationBlock& block, const SessionBlock& session);
int QueryWindowCoordinates(ApplicationBlock& block, const SessionBlock& session);
int WindowStatus(ApplicationBlock& block, const SessionBlock& session);
int ChangeWindowName(ApplicationBlock& block, const SessionBlock& session);

// The serving operation of an EHLLAPI function number; null when it has none.
ServingOperation ServingOperationFor(uint32_t function);
