#include "utlapi/utl_parameters.h"

#include <cstdio>
#include <cstring>

#include "ehllapi/function_numbers.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_trace.h"

namespace {

// The keywords of settings 1, 2 and 3 by index; null: the setting is
// rejected; "": accepted and stored without a request. Indexes 8 and 12
// build theirs from the setting and the escape text.
const char* const kKeywords[kUTLParameterSlots][3] = {
    {nullptr, nullptr, nullptr},         // 0
    {"ATTRB", "NOATTRB", nullptr},       // kUTLParmAttribute
    {"AUTORESET", "NORESET", nullptr},   // kUTLParmReset
    {"CONLOG", "CONPHYS", nullptr},      // kUTLParmConnect
    {"EAB", "NOEAB", nullptr},           // kUTLParmEab
    {nullptr, nullptr, nullptr},         // kUTLParmUnused
    {"SRCHALL", "SRCHFROM", nullptr},    // kUTLParmSearchFrom
    {"SRCHFRWD", "SRCHBKWD", nullptr},   // kUTLParmSearchDir
    {nullptr, nullptr, nullptr},         // kUTLParmTimeout
    {"", "", nullptr},                   // kUTLParmNine
    {"TWAIT", "LWAIT", "NWAIT"},         // kUTLParmWait
    {"", "", nullptr},                   // kUTLParmEleven
    {nullptr, nullptr, nullptr},         // kUTLParmEscape
};

// Settings 0 to 9 are digits, 10 ('J') to 14 ('N') letters; higher ones stay 'N'.
char TimeoutCharacter(uint16_t setting) {
  if (setting <= 9) return static_cast<char>('0' + setting);
  return setting <= 14 ? static_cast<char>('J' + (setting - 10)) : 'N';
}

UTLParameterKeyword Keyword(const char* prefix, char character, uint32_t stored) {
  UTLParameterKeyword keyword;
  keyword.accepted = true;
  keyword.length = static_cast<uint32_t>(std::snprintf(keyword.text, sizeof(keyword.text), "%s%c", prefix, character));
  keyword.stored = stored;
  return keyword;
}

int SetParameter(UTLHandle handle, WORD index, WORD setting, const char* escape) {
  UTLClientRef client = UTLClients().FindClient(handle);
  if (!client) return kUTLSystemError;
  UTLParameterKeyword keyword = UTLChooseParameterKeyword(index, setting, escape);
  if (!keyword.accepted) return kUTLBadArgument;
  if (keyword.length > 0) {
    // The bridge keeps session parameters in the calling thread's connection
    // record, not in a session: they are set also before the client has a
    // session or while its connect fails, and reach no other thread.
    UTLClient::ConnectPS(client.get());
    const int result = UTLRequest(HA_SET_SESSION_PARMS, keyword.text, keyword.length).Mapped();
    if (result != kUTLOk) return result;
  }
  return static_cast<int>(client->ExchangeParameter(index, keyword.stored));
}

}  // namespace

UTLParameterKeyword UTLChooseParameterKeyword(uint32_t index, uint16_t setting, const char* escape) {
  if (index == kUTLParmTimeout) return Keyword("TIMEOUT=", TimeoutCharacter(setting), setting);
  if (index == kUTLParmEscape) {
    if (escape == nullptr || escape[0] == '\0') return UTLParameterKeyword();
    return Keyword("ESC=", escape[0], static_cast<unsigned char>(escape[0]));
  }
  UTLParameterKeyword keyword;
  if (index == 0 || index > kUTLParmLast || setting < 1 || setting > 3) return keyword;
  const char* text = kKeywords[index][setting - 1];
  if (text == nullptr) return keyword;
  keyword.accepted = true;
  keyword.length = static_cast<uint32_t>(std::strlen(text));
  std::memcpy(keyword.text, text, keyword.length);
  keyword.stored = setting;
  return keyword;
}

extern "C" int WINAPI UTLGetParameter(UTLHandle client, WORD index) {
  UTLTrace({"UTLGetParameter Enter\r\nHWND=", UTLTraceHandle(client), "\r\nParamIndex=", UTLTraceNumber(index)});
  int result = kUTLBadArgument;
  if (index < kUTLParameterSlots) {
    if (UTLClientRef found = UTLClients().FindClient(client)) result = static_cast<int>(found->GetParameter(index));
  }
  return UTLExit("UTLGetParameter Exit\r\nRet Code=", result);
}

extern "C" int WINAPI UTLSetParameter(UTLHandle client, WORD index, WORD setting, char* escape) {
  UTLTrace({"UTLSetParameter Enter\r\nHWND=", UTLTraceHandle(client), "\r\nIndex=", UTLTraceNumber(index),
            "\r\nSetting=", UTLTraceNumber(setting), "\r\nEsc=", escape});
  return UTLExit("UTLSetParameter Exit\r\nRet Code=", SetParameter(client, index, setting, escape));
}
