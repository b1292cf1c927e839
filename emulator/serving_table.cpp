/*
 * Maps a function number that reaches the emulator to the serving operation that answers it,
 * through a fixed table of rows that ServingOperationFor searches from the top. Some operations
 * answer more than one number, such as SendReceiveFile for both file transfer directions and
 * ChangeWindowName for both name changes.
 */
#include "emulator/serving.h"

#include "ehllapi/function_numbers.h"

namespace {

struct Row {
  uint32_t function;
  ServingOperation operation;
};

// Functions 45, 60 and 61 reach the emulator but have no operation: they are
// answered 10 without a Java call.
constexpr Row kServingTable[] = {
    {HA_CONNECT_PS, ConnectPS},
    {HA_SENDKEY, SendKeys},
    {HA_COPY_PS, CopyPS},
    {HA_SEARCH_PS, SearchPS},
    {HA_QUERY_CURSOR_LOC, QueryCursorLocation},
    {HA_COPY_PS_TO_STR, CopyPSToString},
    {HA_QUERY_SESSIONS, QuerySession},
    {HA_RESERVE, Reserve},
    {HA_RELEASE, Release},
    {HA_COPY_OIA, CopyOIA},
    {HA_QUERY_FIELD_ATTR, QueryFieldAttribute},
    {HA_COPY_STR_TO_PS, CopyStringToPS},
    {HA_QUERY_SESSION_STATUS, QuerySessionStatus},
    {HA_SEARCH_FIELD, SearchField},
    {HA_FIND_FIELD_POS, FindFieldPosition},
    {HA_FIND_FIELD_LEN, FindFieldLength},
    {HA_COPY_STR_TO_FIELD, CopyStringToField},
    {HA_COPY_FIELD_TO_STR, CopyFieldToString},
    {HA_SET_CURSOR, SetCursor},
    {HA_START_CLOSE_INTERCEPT, StartCloseIntercept},
    {HA_STOP_CLOSE_INTERCEPT, StopCloseIntercept},
    {HA_START_KEY_INTERCEPT, StartKeystrokeIntercept},
    {HA_STOP_KEY_INTERCEPT, StopKeystrokeIntercept},
    {HA_SEND_FILE, SendReceiveFile},
    {HA_RECEIVE_FILE, SendReceiveFile},
    {HA_CONVERT_POS_ROW_COL, ConvertPosRowCol},
    {HA_CONNECT_PM_SRVCS, ConnectWindowServices},
    {HA_QUERY_WINDOW_COORDS, QueryWindowCoordinates},
    {HA_PM_WINDOW_STATUS, WindowStatus},
    {HA_CHANGE_SWITCH_NAME, ChangeWindowName},
    {HA_CHANGE_WINDOW_NAME, ChangeWindowName},
    {HA_START_PLAYING_MACRO, StartMacro},
};

}  // namespace

// Scans the rows in order and returns the first match, so a number listed twice would only ever
// reach its earlier operation.
ServingOperation ServingOperationFor(uint32_t function) {
  for (const Row& row : kServingTable)
    if (row.function == function) return row.operation;
  // Null tells the caller that the number has no operation here.
  return nullptr;
}
