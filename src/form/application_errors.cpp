#include "form/application_errors.h"

#include <exception>

namespace varnel {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Character by character on the byte values, so that bytes 128-255 sort after ASCII whatever
// the signedness of char on the compiler at hand.
bool ComesAfter(const std::string& item, const std::string& text) {
  const std::size_t common = item.size() < text.size() ? item.size() : text.size();
  for (std::size_t i = 0; i < common; ++i) {
    const auto a = static_cast<unsigned char>(item[i]);
    const auto b = static_cast<unsigned char>(text[i]);
    if (a != b) {
      return a > b;
    }
  }
  return item.size() > text.size();
}

}  // namespace

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
    return message + ".";
  }
  return message;
}

std::string ErrorBoxTitle(const std::string& program_path) {
  const std::size_t folder_end = program_path.find_last_of("\\/");
  std::string name =
      folder_end == std::string::npos ? program_path : program_path.substr(folder_end + 1);
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) {
    name.erase(dot);
  }
  for (std::size_t i = 1; i < name.size(); ++i) {
    name[i] = AsciiLower(name[i]);
  }
  return name;
}

void RunHandler(const std::function<void()>& handler,
                const std::function<void(const std::string& text)>& show_error) {
  // Exactly one box per escaped error; the box is shown outside the catch so that an error of
  // the box itself is not mistaken for the handler's.
  std::string text;
  try {
    handler();
    return;
  } catch (const std::exception& error) {
    text = ErrorBoxText(error.what());
  } catch (...) {
    text = ErrorBoxText("An unknown error occurred");
  }
  show_error(text);
}

int SortedInsertIndex(const std::function<std::string(int)>& item_at, int count,
                      const std::string& text) {
  // Equal names go after the ones already listed, as a sorted list control adds them.
  int index = 0;
  while (index < count && !ComesAfter(item_at(index), text)) {
    ++index;
  }
  return index;
}

}  // namespace varnel
