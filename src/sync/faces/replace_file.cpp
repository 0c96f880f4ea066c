#include <random>
#include <string>

#include "sync/faces/replace_file.h"

namespace varnel::sync {

std::string TemporaryNameBeside(const std::string& path) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // 12 of 62 letters: about 71 bits, far beyond what another user can guess or plant ahead.
  std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string name = path + ".";
  for (int i = 0; i < 12; ++i) {
    name += kLetters[pick(source)];
  }
  return name + ".tmp";
}

}  // namespace varnel::sync
