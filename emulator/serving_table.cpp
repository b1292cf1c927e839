#include "emulator/serving.h"

namespace {

struct Row {
  uint32_t function;
  ServingOperation operation;
};

// Functions 45, 60 and 61 reach the emulator but have no operation: they are
// answered 10 without a Java call.
constexpr Row kServingTable[] = {
    {1, ConnectPS},
    {3, SendKeys},
    {5, CopyPS},
    {6, SearchPS},
    {7, QueryCursorLocation},
    {8, CopyPSToString},
    {10, QuerySession},
    {11, Reserve},
    {12, Release},
    {13, CopyOIA},
    {14, QueryFieldAttribute},
    {15, CopyStringToPS},
    {22, QuerySessionStatus},
    {30, SearchField},
    {31, FindFieldPosition},
    {32, FindFieldLength},
    {33, CopyStringToField},
    {34, CopyFieldToString},
    {40, SetCursor},
    {41, StartCloseIntercept},
    {43, StopCloseIntercept},
    {50, StartKeystrokeIntercept},
    {53, StopKeystrokeIntercept},
    {90, SendReceiveFile},
    {91, SendReceiveFile},
    {99, ConvertPosRowCol},
    {101, ConnectWindowServices},
    {103, QueryWindowCoordinates},
    {104, WindowStatus},
    {105, ChangeWindowName},
    {106, ChangeWindowName},
    {110, StartMacro},
};

}  // namespace

ServingOperation ServingOperationFor(uint32_t function) {
  for (const Row& row : kServingTable)
    if (row.function == function) return row.operation;
  return nullptr;
}
