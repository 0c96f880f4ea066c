/*
 * Turns the argument list into Options. ParseOptions looks each name up first among the on/off
 * flags, then among the options that take a value, given as "--name=value" or as the next
 * argument. Each valued option stores its value through its own small parser. The first unknown
 * name, missing value or bad value ends parsing with a message. After a full pass, Check rejects
 * ranges and combinations that cannot work, unless help was asked for.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace varnel::simdisplay {

// The text --help prints; keep it in step with the option tables and Check below.
const char* const kHelpText =
    R"(Usage: varnel-simdisplay [OPTION]...
Plays a Varnel clock display on a pseudo-terminal (or a socket), for tests, demos and benchmarks.
Prints the device path it serves (the pty slave, e.g. /dev/pts/7) as the first line of standard
output; the program under test opens that path as its serial port. Never opens a real serial
device.

The display keeps its own clock, starting from the PC's local time. Once a second, at each
change of its own second, it reports "*2:00=DDMMYY,hhmmss#" + CR + LF. It obeys set-clock
packets "*1:00=DDMMYY,hhmmss#" + CR (a line feed after it, or any byte below 32, is ignored):
its clock takes the packet's time at the moment the "*" arrived, and it reports at once.
Packets that are not well formed, or name no real date and time, are ignored.
Nothing is sent while no client has the device open.

Clock:
  --offset SECONDS      start this far from the PC's local time (may be negative)
  --drift PPM           run faster (positive) or slower than the PC by PPM parts per million
Line trouble:
  --noise RATE          send random printable and control bytes between packets, RATE bytes
                        between two packets on average
  --split               send in random small pieces with random pauses (up to 20 ms)
  --flood               send reports back to back as fast as the client takes them
  --baud RATE           send no faster than a line at RATE baud carries (10 bits a byte), for a
                        far end that takes bytes faster than a real line, such as a virtual
                        machine's UART
  --silent              never report (set-clock packets are still obeyed)
  --vanish-after SECONDS
                        close the pty after SECONDS: the device disappears (links removed)
  --come-back-after SECONDS
                        SECONDS after vanishing, appear again on a new pty: its path is printed
                        as a new line of standard output and the links are made again
  --seed N              seed of the random choices, for runs that can be repeated
Line:
  --connect SOCKET      play the display on the UNIX stream socket SOCKET, which someone else
                        serves (the host end of a virtual machine's serial port, e.g. QEMU's
                        -chardev socket,server=on), instead of on a pty; prints SOCKET as the
                        first line. Whether the far end has its port open cannot be seen, so the
                        display reports all the time and what is not taken at once is lost, as
                        on a real line. Ends when the far end closes the socket. No links.
Links (made at start and after coming back, removed on exit, never replacing anything that
this display did not make):
  --link PATH           make PATH a symbolic link to the pty (repeatable)
  --wine-com N --wineprefix DIR
                        make DIR/dosdevices/comN a link to the pty, for the Windows build
Logging:
  --log FILE            one line per obeyed set-clock packet:
                          <ns of the "*"> <ns of the last byte> <packet> <PC clock at the "*">
                        times in CLOCK_REALTIME nanoseconds; the last byte is the line feed
                        after the carriage return if one follows, else the carriage return;
                        the PC clock is the PC's local time as DDMMYY,hhmmss
  --verbose             tell what happens on standard error
  --help                show this text

Runs until interrupted (SIGINT, SIGTERM, SIGHUP).

Demo with the Linux program, which opens COM5 as /dev/ttyUSB0. As root, inside a private /dev
(scripts/private-dev), so that no serial port of the machine is touched:
  scripts/private-dev -- bash -c '
      build/linux/tools/simdisplay/varnel-simdisplay --link /dev/ttyUSB0 --offset -3600 &
      build/linux/src/ui/qt/varnel-setup-clock; kill $!'
  Pick COM5 and press Open: the Target Clock runs an hour behind the System Clock. Press Update
  and it catches up.
Demo with the Windows build under Wine (scripts/wine-run links COM5 to the pty):
  build/linux/tools/simdisplay/varnel-simdisplay --offset -3600 >/tmp/simdisplay.path &
  sleep 1
  scripts/wine-run --com 5=$(head -1 /tmp/simdisplay.path) VarnelSetupClock.exe
  or, with a Wine prefix of your own: --wine-com 5 --wineprefix ~/.wine
)";

namespace {

// Accepts only text that strtod consumes whole, without a range error and finite: "1.5" and
// "-3600" pass, while "", "2x", "1e999" and "nan" fail. The value is written even when the text
// fails.
bool ParseNumber(const std::string& text, double* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && errno == 0 && std::isfinite(*value);
}

// Fills an optional option; it is set even for bad text, but ParseOptions then stops with an
// error.
bool ParseInto(const std::string& text, std::optional<double>* value) {
  double number = 0;
  const bool good = ParseNumber(text, &number);
  *value = number;
  return good;
}

// Base-10 unsigned count. strtoull would take "-1" and wrap it to the largest value, so a leading
// minus is refused; overflow sets ERANGE, and trailing characters also fail.
bool ParseCount(const std::string& text, std::uint64_t* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(text.c_str(), &end, 10);
  return !text.empty() && text[0] != '-' && *end == '\0' && errno == 0;
}

// Returns the first problem found as a message, or an empty string when the options can run.
std::string Check(const Options& o) {
  // The display clock's rate, 1 + drift/1e6, must stay above zero: at -1000000 the clock would
  // stop.
  if (o.drift_ppm <= -1e6) {
    return "--drift must be above -1000000";
  }
  if (o.baud < 0) {
    return "--baud must not be negative";
  }
  if (o.noise_rate < 0) {
    return "--noise must not be negative";
  }
  // An absent time counts as 0 and so passes.
  if (o.vanish_after_seconds.value_or(0) < 0 || o.come_back_after_seconds.value_or(0) < 0) {
    return "times must not be negative";
  }
  // Coming back is timed from vanishing, so it needs a vanishing.
  if (o.come_back_after_seconds && !o.vanish_after_seconds) {
    return "--come-back-after needs --vanish-after";
  }
  if (!o.connect_path.empty() && (!o.links.empty() || o.wine_com)) {
    return "--connect makes no links";
  }
  // Both or neither: this is true when exactly one of the two is given.
  if (o.wine_com.has_value() != !o.wineprefix.empty()) {
    return "--wine-com and --wineprefix go together";
  }
  return {};
}

}  // namespace

// For single-valued options a later argument overrides an earlier one, while --link adds up. A
// "--" argument is split at its first "=", so "--log=a=b" logs to "a=b".
ParsedOptions ParseOptions(const std::vector<std::string>& arguments) {
  ParsedOptions result;
  Options& o = result.options;
  // Flags take no value: "--split=1" skips this table because value is set, finds no valued entry,
  // and is reported as unknown.
  const std::map<std::string, bool*> flags = {
      {"--split", &o.split},     {"--flood", &o.flood}, {"--silent", &o.silent},
      {"--verbose", &o.verbose}, {"--help", &o.help},
  };
  // Each returns false when its value is not acceptable.
  const std::map<std::string, std::function<bool(const std::string&)>> valued = {
      {"--offset", [&](const std::string& v) { return ParseNumber(v, &o.offset_seconds); }},
      {"--drift", [&](const std::string& v) { return ParseNumber(v, &o.drift_ppm); }},
      {"--noise", [&](const std::string& v) { return ParseNumber(v, &o.noise_rate); }},
      {"--baud", [&](const std::string& v) { return ParseNumber(v, &o.baud); }},
      {"--vanish-after",
       [&](const std::string& v) { return ParseInto(v, &o.vanish_after_seconds); }},
      {"--come-back-after",
       [&](const std::string& v) { return ParseInto(v, &o.come_back_after_seconds); }},
      {"--seed",
       [&](const std::string& v) {
         std::uint64_t n = 0;
         const bool good = ParseCount(v, &n);
         o.seed = n;
         return good;
       }},
      {"--log",
       [&](const std::string& v) {
         o.log_path = v;
         // Refusing an empty value makes "--log=" an error rather than a log without a path.
         return !v.empty();
       }},
      {"--connect",
       [&](const std::string& v) {
         o.connect_path = v;
         return !v.empty();
       }},
      {"--link",
       [&](const std::string& v) {
         o.links.push_back(v);
         return !v.empty();
       }},
      {"--wine-com",
       [&](const std::string& v) {
         std::uint64_t n = 0;
         // COM numbers 1 to 256 only: "0" and "257" are refused.
         const bool good = ParseCount(v, &n) && n >= 1 && n <= 256;
         o.wine_com = static_cast<int>(n);
         return good;
       }},
      {"--wineprefix",
       [&](const std::string& v) {
         o.wineprefix = v;
         return !v.empty();
       }},
  };

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> value;
    // Only names that start with "--" are split, so an argument such as "x=1" stays whole and is
    // reported as unknown.
    if (const std::size_t equals = name.find('=');
        name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (const auto flag = flags.find(name); flag != flags.end() && !value) {
      *flag->second = true;
      continue;
    }
    // Reached both by names with a value and by flags given "=value". In either case an unknown
    // name is reported as it was typed.
    const auto option = valued.find(name);
    if (option == valued.end()) {
      result.error = "unknown option " + arguments[i];
      return result;
    }
    // The next argument is taken as the value whatever it looks like. That lets "--offset -3600"
    // through, while "--offset --drift" fails as a bad number.
    if (!value) {
      if (i + 1 == arguments.size()) {
        result.error = name + " needs a value";
        return result;
      }
      value = arguments[++i];
    }
    if (!option->second(*value)) {
      result.error = "bad value for " + name + ": " + *value;
      return result;
    }
  }
  // With --help the combination checks are skipped, so help shows even beside a conflicting line.
  // Parse errors met earlier still win.
  if (!o.help) {
    result.error = Check(o);
  }
  return result;
}

}  // namespace varnel::simdisplay
