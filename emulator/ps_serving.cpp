// STUB: replaced by the presentation-space serving operations.
#include "emulator/serving.h"

int ConnectPS(ApplicationBlock&, const SessionBlock&) { return 10; }
int SendKeys(ApplicationBlock&, const SessionBlock&) { return 10; }
int CopyPS(ApplicationBlock&, const SessionBlock&) { return 10; }
int SearchPS(ApplicationBlock&, const SessionBlock&) { return 10; }
int QueryCursorLocation(ApplicationBlock&, const SessionBlock&) { return 10; }
int CopyPSToString(ApplicationBlock&, const SessionBlock&) { return 10; }
int QuerySession(ApplicationBlock&, const SessionBlock&) { return 10; }
int Reserve(ApplicationBlock&, const SessionBlock&) { return 10; }
int Release(ApplicationBlock&, const SessionBlock&) { return 10; }
int CopyOIA(ApplicationBlock&, const SessionBlock&) { return 10; }
int QueryFieldAttribute(ApplicationBlock&, const SessionBlock&) { return 10; }
int CopyStringToPS(ApplicationBlock&, const SessionBlock&) { return 10; }
int QuerySessionStatus(ApplicationBlock&, const SessionBlock&) { return 10; }
int SearchField(ApplicationBlock&, const SessionBlock&) { return 10; }
int FindFieldPosition(ApplicationBlock&, const SessionBlock&) { return 10; }
int FindFieldLength(ApplicationBlock&, const SessionBlock&) { return 10; }
int CopyStringToField(ApplicationBlock&, const SessionBlock&) { return 10; }
int CopyFieldToString(ApplicationBlock&, const SessionBlock&) { return 10; }
int SetCursor(ApplicationBlock&, const SessionBlock&) { return 10; }
int StartCloseIntercept(ApplicationBlock&, const SessionBlock&) { return 10; }
int StopCloseIntercept(ApplicationBlock&, const SessionBlock&) { return 10; }
int StartKeystrokeIntercept(ApplicationBlock&, const SessionBlock&) { return 10; }
int StopKeystrokeIntercept(ApplicationBlock&, const SessionBlock&) { return 10; }
int ConvertPosRowCol(ApplicationBlock&, const SessionBlock&) { return 10; }
int StartMacro(ApplicationBlock&, const SessionBlock&) { return 10; }
