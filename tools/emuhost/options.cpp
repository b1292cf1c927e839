/*
 * Parses emuhost's command line into EmuOptions, checking numbers and names as it goes, and
 * expands frame-title formats. ParseOptions walks argv once, and every option except --no-vrdapi
 * takes the next argument as its value. The first bad option stops parsing with a message in
 * *error. Settings not given keep whatever EmuOptions already held, and --delay and --throw add to
 * their collections. The rows-by-columns limit is checked only after all options are read, so
 * --rows and --cols may come in either order.
 */
#include "tools/emuhost/options.h"

#include <cstdlib>
#include <cstring>

#include "tools/emuhost/host_app.h"

namespace {

bool ToInt(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // The whole text must be a decimal number in [low, high]. "12x", "" and out-of-range values fail
  // and leave *out unchanged.
  if (end == text || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

}  // namespace

const char* UsageText() {
  return "usage: emuhost --sessions LETTERS [options]   (default session A; an empty list registers none)\n"
         "  --rows R --cols C        presentation space size (default 24 x 80)\n"
         "  --screen NAME            first screen: signon (default), menu, accounts, orders, reports, blank\n"
         "  --profile NAME           profile of the sessions given here (default Session)\n"
         "  --title FMT              frame title, {profile} and {letter} replaced (default \"{profile} - {letter}\")\n"
         "  --no-vrdapi              do not register the session-control object\n"
         "  --host-delay MS          time the host takes to answer an AID key (default 30)\n"
         "  --retry-ms MS            how long keys sent with retry wait for the keyboard (default 3000)\n"
         "  --delay METHOD=MS        the Java method answers after MS milliseconds (repeatable)\n"
         "  --throw METHOD           the Java method throws (repeatable)\n";
}

bool ParseOptions(int argc, char** argv, EmuOptions* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Checked before the option is recognised, so an unknown last argument is reported as a
    // missing value or unknown option.
    const bool hasValue = i + 1 < argc;
    // Each call consumes the next argument by advancing i, so the loop skips it.
    auto value = [&]() { return argv[++i]; };
    if (arg == "--no-vrdapi") {
      options->vrdapi = false;
      continue;
    }
    if (!hasValue) {
      *error = "missing value or unknown option: " + arg;
      return false;
    }
    if (arg == "--sessions") {
      std::string letters;
      // Lower case is folded, so "ab" gives "AB"; "aA" fails as a duplicate, and an empty value
      // registers no session.
      for (const char* p = value(); *p != '\0'; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z' || letters.find(c) != std::string::npos) {
          *error = "--sessions takes distinct letters A to Z";
          return false;
        }
        letters += c;
      }
      options->sessions = letters;
    } else if (arg == "--rows") {
      if (!ToInt(value(), kMinRows, kMaxRows, &options->rows)) {
        *error = "--rows must lie between 12 and 99";
        return false;
      }
    } else if (arg == "--cols") {
      if (!ToInt(value(), kMinCols, kMaxCols, &options->cols)) {
        *error = "--cols must lie between 40 and 255";
        return false;
      }
    } else if (arg == "--screen") {
      options->screen = value();
      ScreenId id;
      // Only checks the name; the name as given is what gets stored.
      if (!ScreenFromName(options->screen, &id)) {
        *error = "unknown screen: " + options->screen;
        return false;
      }
    } else if (arg == "--profile") {
      options->profile = value();
    } else if (arg == "--title") {
      options->titleFormat = value();
    } else if (arg == "--host-delay") {
      if (!ToInt(value(), 0, 600000, &options->hostDelayMs)) {
        *error = "--host-delay takes milliseconds";
        return false;
      }
    } else if (arg == "--retry-ms") {
      if (!ToInt(value(), 0, 600000, &options->retryMs)) {
        *error = "--retry-ms takes milliseconds";
        return false;
      }
    } else if (arg == "--delay") {
      const std::string spec = value();
      const size_t eq = spec.find('=');
      int ms = 0;
      // "m=250" stores 250 under m, while "=5", "m" and "m=" fail.
      if (eq == std::string::npos || eq == 0 || !ToInt(spec.c_str() + eq + 1, 0, 600000, &ms)) {
        *error = "--delay takes METHOD=MS";
        return false;
      }
      // A method given twice keeps its later delay.
      options->delays[spec.substr(0, eq)] = ms;
    } else if (arg == "--throw") {
      options->throws.insert(value());
    } else {
      *error = "unknown option: " + arg;
      return false;
    }
  }
  // Each size can pass on its own while their product fails, as 99 rows by 255 columns does.
  if (options->rows * options->cols > kMaxPositions) {
    *error = "rows x cols must not exceed 5000";
    return false;
  }
  return true;
}

std::string FrameTitle(const std::string& format, const std::string& profile, char letter) {
  std::string title;
  for (size_t i = 0; i < format.size();) {
    // compare clips its count at the end of the string, so a trailing "{prof" is copied literally.
    // "{profile} - {letter}" with Session and A gives "Session - A", and inserted text is never
    // scanned again.
    if (format.compare(i, 9, "{profile}") == 0) {
      title += profile;
      i += 9;
    } else if (format.compare(i, 8, "{letter}") == 0) {
      title += letter;
      i += 8;
    } else {
      title += format[i++];
    }
  }
  return title;
}
