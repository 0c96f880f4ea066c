#include "sync/toml_text_guard.h"

namespace varnel::sync {

namespace {

bool BeyondAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  int Run() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (BeyondAscii(c)) {
        return line_;
      }
      if (c == '#') {
        SkipPast("\n");
      } else if (StartsWith("\"\"\"")) {
        at_ += 3;
        if (const int line = MultiLineBasic()) {
          return line;
        }
      } else if (StartsWith("'''")) {
        at_ += 3;
        SkipPast("'''");
      } else if (c == '"') {
        ++at_;
        Basic();
      } else if (c == '\'') {
        ++at_;
        SkipPast("'");
      } else {
        Step();
      }
    }
    return 0;
  }

 private:
  bool StartsWith(std::string_view what) const { return text_.substr(at_, what.size()) == what; }

  void Step() {
    if (text_[at_] == '\n') {
      ++line_;
    }
    ++at_;
  }

  // Through the end of `end`, or of the text.
  void SkipPast(std::string_view end) {
    while (at_ < text_.size() && !StartsWith(end)) {
      Step();
    }
    at_ += end.size();
  }

  // A "..." string ends at its quote or at the end of the line (an error the parser reports).
  void Basic() {
    while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\n') {
      at_ += text_[at_] == '\\' ? 2 : 1;
    }
    ++at_;
  }

  // After a backslash that ends a line, the parser skips whitespace and looks at what follows.
  int MultiLineBasic() {
    while (at_ < text_.size() && !StartsWith("\"\"\"")) {
      if (text_[at_] != '\\') {
        Step();
        continue;
      }
      ++at_;
      if (at_ < text_.size() && text_[at_] != ' ' && text_[at_] != '\t' && text_[at_] != '\r' &&
          text_[at_] != '\n') {
        ++at_;  // an escape such as \" or \\ .
        continue;
      }
      while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' ||
                                    text_[at_] == '\n')) {
        Step();
      }
      if (at_ < text_.size() && BeyondAscii(text_[at_])) {
        return line_;
      }
    }
    at_ += 3;
    return 0;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
};

}  // namespace

int LineOfCharacterBeyondAscii(std::string_view text) { return Scanner(text).Run(); }

}  // namespace varnel::sync
