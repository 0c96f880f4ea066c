// The program under test as another process of the same Wine session, and what a user sees of
// it: windows found by caption, control texts and states read through window messages.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace varnel::uitest {

// Long enough for a slow, shared machine; these bounds only catch hangs.
inline constexpr DWORD kPatience = 30000;

// Polls `condition` until it holds or `timeout_ms` has passed; returns its last result.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeout_ms = kPatience);

class AppProcess {
 public:
  explicit AppProcess(const std::string& exe_path);
  ~AppProcess();  // ends the program if it is still running
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  bool Started() const { return process_.hProcess != nullptr; }

  // A visible top-level window of this process with that caption, or nullptr.
  HWND WaitForWindow(const char* caption, DWORD timeout_ms = kPatience) const;
  // A visible dialog (class "#32770") of this process, or nullptr.
  HWND FindDialog() const;

  // True once the process has ended; `exit_code` gets its code.
  bool WaitForExit(DWORD timeout_ms, DWORD& exit_code);

 private:
  bool Owns(HWND window) const;

  PROCESS_INFORMATION process_{};
};

// WM_GETTEXT, which reaches into the other process (GetWindowText would not, for an edit).
std::string WindowText(HWND window);
// The class names and texts of a window's children, in order.
std::vector<std::string> ChildTexts(HWND parent, const char* window_class);
std::string ClassName(HWND window);

// A click the way the control takes it from the mouse. Posted, so that a click whose handler
// opens a modal box does not hold the caller.
void PostClick(HWND button);
// A click that returns once its handler has run.
bool Click(HWND button);

// Keys as the keyboard sends them, to the foreground window: `key` pressed and released while
// `modifiers` (VK_SHIFT, VK_MENU...) are held down.
void PressKey(WORD key, std::initializer_list<WORD> modifiers = {});
// The window that has the keyboard focus in the thread that owns `window`, or nullptr.
HWND FocusedWindow(HWND window);

// Prints "ok" or "FAIL" with `what` and counts the failures; returns `held`.
bool Expect(bool held, const std::string& what);
// How many Expect calls failed so far: the driver's exit code is 1 when any did.
int FailureCount();
std::string Quoted(const std::string& text);

// The items of a drop-down list, in order.
std::vector<std::string> ComboItems(HWND combo);

// Files in a folder both the driver and its Linux runner see are how they take turns.
bool FileExists(const std::string& path);
void Touch(const std::string& path);

}  // namespace varnel::uitest
