// The command line of varnel-simdisplay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel::simdisplay {

struct Options {
  double offset_seconds = 0;
  double drift_ppm = 0;
  double noise_rate = 0;  // mean count of noise bytes between two packets
  bool split = false;
  double baud = 0;  // 0: as fast as the line takes it
  bool flood = false;
  bool silent = false;
  std::optional<double> vanish_after_seconds;
  std::optional<double> come_back_after_seconds;
  std::optional<std::uint64_t> seed;
  std::string log_path;
  std::string connect_path;  // a UNIX socket to serve instead of a pty
  std::vector<std::string> links;
  std::optional<int> wine_com;
  std::string wineprefix;
  bool verbose = false;
  bool help = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line is good
};

ParsedOptions ParseOptions(const std::vector<std::string>& arguments);

extern const char* const kHelpText;

}  // namespace varnel::simdisplay
