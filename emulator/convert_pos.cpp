// Convert Position or Row and Column: the letter at request offset 4 says
// which way.
#include "ehllapi/request_road.h"
#include "emulator/jni_bridge.h"
#include "emulator/ps_serving.h"
#include "emulator/serving.h"

namespace {

// Answered for a letter other than P or R.
constexpr int kRcConvertBadOption = 9999;
constexpr size_t kConvertOptionOffset = 4;

}  // namespace

int ConvertPosRowCol(ApplicationBlock& block, const SessionBlock& session) {
  const char option = UpperSessionLetter(static_cast<char>(block.DataBuffer[kConvertOptionOffset]));
  if (option != 'R' && option != 'P') return kRcConvertBadOption;
  JavaCallContext java(SessionObject(session));
  jlong result = 0;
  if (option == 'R') {
    // Row in DataLength, column in ReturnCode; the position comes back as
    // the return code, -1 when they do not convert.
    if (!java.CallLong("ConvertRowCol", "(II)J", &result, static_cast<jint>(block.DataLength),
                       static_cast<jint>(block.ReturnCode)))
      return kRcSystemError;
    const int position = JavaResult(result);
    if (position == -1) {
      block.DataLength = 0;
      block.ReturnCode = 0;
      return 0;
    }
    return position;
  }
  // Position in ReturnCode; the row comes back in the length, the column as
  // the return code.
  if (!java.CallLong("ConvertPos", "(I)J", &result, static_cast<jint>(block.ReturnCode))) return kRcSystemError;
  block.DataLength = JavaValue(result);
  return JavaCode(result);
}
