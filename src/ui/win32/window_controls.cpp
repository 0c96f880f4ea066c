#include "ui/win32/window_controls.h"

#include <vector>

namespace varnel::win32 {

void WindowEdit::SetText(const std::string& text) { SetWindowTextA(window_, text.c_str()); }

std::string WindowEdit::Text() const {
  const int length = GetWindowTextLengthA(window_);
  if (length <= 0) {
    return {};
  }
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  const int copied = GetWindowTextA(window_, buffer.data(), length + 1);
  return std::string(buffer.data(), static_cast<std::size_t>(copied > 0 ? copied : 0));
}

int WindowComboBox::ItemCount() const {
  const LRESULT count = SendMessageA(window_, CB_GETCOUNT, 0, 0);
  return count == CB_ERR ? 0 : static_cast<int>(count);
}

std::string WindowComboBox::Item(int index) const {
  const auto item = static_cast<WPARAM>(index);
  const LRESULT length = SendMessageA(window_, CB_GETLBTEXTLEN, item, 0);
  if (length == CB_ERR || length <= 0) {
    return {};
  }
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  const LRESULT copied =
      SendMessageA(window_, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(buffer.data()));
  if (copied == CB_ERR) {
    return {};
  }
  return std::string(buffer.data(), static_cast<std::size_t>(copied));
}

void WindowComboBox::DeleteItem(int index) {
  SendMessageA(window_, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

void WindowComboBox::AddItem(const std::string& text) {
  SendMessageA(window_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string WindowComboBox::Text() const {
  const LRESULT selected = SendMessageA(window_, CB_GETCURSEL, 0, 0);
  if (selected == CB_ERR) {
    return {};
  }
  return Item(static_cast<int>(selected));
}

void WindowTimer::StopSystemTimer() { KillTimer(window_, id_); }

void WindowTimer::StartSystemTimer(int milliseconds) {
  SetTimer(window_, id_, static_cast<UINT>(milliseconds), nullptr);
}

}  // namespace varnel::win32
