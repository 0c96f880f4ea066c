/*
 * Helpers with which a test driver starts the program under test as a child process and watches it
 * from outside: finding its windows by caption or dialog class, reading texts through window
 * messages, clicking and pressing keys. AppProcess holds the process and thread handles from
 * CreateProcessA and ends the process if it is still running at destruction. Ownership checks
 * compare a window's process id with the child's. WaitUntil is the polling loop behind each wait,
 * and Expect prints each check and adds failures to a counter that FailureCount reports.
 */
#include "app_session.h"

#include <cstdio>
#include <iterator>
#include <vector>

#include "ui/win32/integer_as_pointer.h"

namespace varnel::uitest {

bool WaitUntil(const std::function<bool()>& condition, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  // The condition runs at least once, even with a zero timeout, and again every 50 ms; false comes
  // only from a check made at or past the deadline.
  for (;;) {
    if (condition()) {
      return true;
    }
    if (GetTickCount64() >= deadline) {
      return false;
    }
    Sleep(50);
  }
}

AppProcess::AppProcess(const std::string& exe_path) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // CreateProcessA needs a writable, NUL-terminated command line: the path is quoted so a path
  // with spaces stays one argument.
  std::vector<char> command_line(exe_path.begin(), exe_path.end());
  command_line.insert(command_line.begin(), '"');
  command_line.push_back('"');
  command_line.push_back('\0');
  if (!CreateProcessA(exe_path.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process_)) {
    // Zeroed handles make Started report false and the destructor do nothing.
    process_ = PROCESS_INFORMATION{};
  }
}

AppProcess::~AppProcess() {
  if (process_.hProcess == nullptr) {
    return;
  }
  // A zero wait tells whether the process still runs; only then is it killed with exit code 3 and
  // waited on for up to kPatience.
  if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.hProcess, 3);
    WaitForSingleObject(process_.hProcess, kPatience);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

bool AppProcess::Owns(HWND window) const {
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  return process_id == process_.dwProcessId;
}

HWND AppProcess::WaitForWindow(const char* caption, DWORD timeout_ms) const {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        found = FindWindowA(nullptr, caption);
        return found != nullptr && Owns(found) && IsWindowVisible(found);
      },
      timeout_ms);
  // The test is repeated because WaitUntil's result is not used: after a timeout, found may be a
  // hidden window or one of another process.
  return found != nullptr && Owns(found) && IsWindowVisible(found) ? found : nullptr;
}

HWND AppProcess::FindDialog() const {
  HWND candidate = nullptr;
  // Each search starts after the previous match, so dialogs of other processes are passed over.
  while ((candidate = FindWindowExA(nullptr, candidate, "#32770", nullptr)) != nullptr) {
    if (Owns(candidate) && IsWindowVisible(candidate)) {
      return candidate;
    }
  }
  return nullptr;
}

bool AppProcess::WaitForExit(DWORD timeout_ms, DWORD& exit_code) {
  // A timeout or a failed wait counts as not ended and leaves exit_code as the caller set it.
  if (WaitForSingleObject(process_.hProcess, timeout_ms) != WAIT_OBJECT_0) {
    return false;
  }
  return GetExitCodeProcess(process_.hProcess, &exit_code) != FALSE;
}

std::string WindowText(HWND window) {
  char text[512] = {};
  DWORD_PTR copied = 0;
  // kPatience bounds the wait on a hung target; wParam gives the buffer size, terminator included.
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                           SMTO_NORMAL, kPatience, &copied)) {
    return "<no answer>";
  }
  return std::string(text, copied < sizeof text ? copied : sizeof text - 1);
}

namespace {

struct ChildSearch {
  const char* window_class;
  std::vector<std::string> texts;
};

// EnumChildWindows calls this for every descendant; the class compare ignores case, and TRUE keeps
// the enumeration going.
BOOL CALLBACK CollectChildText(HWND child, LPARAM context) {
  auto& search = *varnel::win32::IntegerAsPointer<ChildSearch*>(context);
  if (lstrcmpiA(ClassName(child).c_str(), search.window_class) == 0) {
    search.texts.push_back(WindowText(child));
  }
  return TRUE;
}

}  // namespace

std::vector<std::string> ChildTexts(HWND parent, const char* window_class) {
  ChildSearch search{window_class, {}};
  EnumChildWindows(parent, &CollectChildText, reinterpret_cast<LPARAM>(&search));
  return search.texts;
}

std::string ClassName(HWND window) {
  char name[128] = {};
  const int length = GetClassNameA(window, name, sizeof name);
  // GetClassNameA returns 0 on failure, which gives an empty string.
  return std::string(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void PostClick(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

bool Click(HWND button) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, kPatience, &result) != 0;
}

void PressKey(WORD key, std::initializer_list<WORD> modifiers) {
  std::vector<INPUT> inputs;
  const auto add = [&inputs](WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    // Arrow keys need the extended flag to count as cursor keys rather than those of the numeric
    // keypad.
    const bool extended = vk == VK_UP || vk == VK_DOWN || vk == VK_LEFT || vk == VK_RIGHT;
    input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0U) | (extended ? KEYEVENTF_EXTENDEDKEY : 0U);
    inputs.push_back(input);
  };
  for (const WORD modifier : modifiers) {
    add(modifier, false);
  }
  add(key, false);
  add(key, true);
  // Modifiers come up in reverse order: VK_TAB with {VK_SHIFT, VK_MENU} sends Shift, Alt, Tab
  // down, Tab, Alt, Shift up, all in one SendInput call.
  for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) {
    add(*it, true);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

HWND FocusedWindow(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // Reads the focus of the thread that owns the window, which works for another process where
  // GetFocus would not.
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) {
    return nullptr;
  }
  return info.hwndFocus;
}

namespace {
int g_failures = 0;
}  // namespace

bool Expect(bool held, const std::string& what) {
  static_cast<void>(std::printf("%s %s\n", held ? "ok  " : "FAIL", what.c_str()));
  // Flushed after each line so a runner reading the output sees every result as soon as it is
  // printed.
  static_cast<void>(std::fflush(stdout));
  if (!held) {
    ++g_failures;
  }
  return held;
}

int FailureCount() { return g_failures; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Read as UTF-16: Wine hands list texts to another process in that form whatever was asked.
std::vector<std::string> ComboItems(HWND combo) {
  std::vector<std::string> items;
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t wide[64] = {};
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    // A text of 64 or more characters, or an error length, is not fetched and comes out empty,
    // keeping CB_GETLBTEXT within the buffer.
    if (length >= 0 && length < static_cast<LRESULT>(sizeof wide / sizeof wide[0])) {
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wide));
    }
    char text[64] = {};
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    items.emplace_back(text);
  }
  return items;
}

bool FileExists(const std::string& path) {
  // Any attributes count, so a folder of that name also exists here.
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Touch(const std::string& path) {
  // CREATE_ALWAYS creates the file or empties one already there; only its existence matters, so
  // the handle is closed at once.
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
  }
}

}  // namespace varnel::uitest
