#include "ui/win32/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "clock/local_clock_text.h"
#include "form/application_errors.h"
#include "ui/win32/error_box.h"
#include "ui/win32/integer_as_pointer.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/window_controls.h"

namespace varnel::win32 {

namespace {

constexpr char kWindowClass[] = "TMainForm";
constexpr UINT_PTR kTimer1Id = 1;

// Control notifications and the handlers they run.
struct Binding {
  ControlId id;
  int code;
  void (TMainForm::*handler)();
};
constexpr Binding kBindings[] = {
    {kComboPortId, CBN_DROPDOWN, &TMainForm::ComboPortDropDown},
    {kComboPortId, CBN_SELCHANGE, &TMainForm::ComboPortChange},
    {kOpenPortId, BN_CLICKED, &TMainForm::OpenPortClick},
    {kClosePortId, BN_CLICKED, &TMainForm::ClosePortClick},
    {kUpdateClockId, BN_CLICKED, &TMainForm::UpdateClockClick},
};

// Character height (internal leading not counted) at 96 DPI, hence the negative height.
HFONT CreateFontForDpi(const char* face, int character_height, int weight, BYTE pitch_and_family,
                       UINT dpi) {
  return CreateFontA(-ScaleToDpi(character_height, dpi), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     pitch_and_family, face);
}

void ReplaceFont(HFONT& font, HFONT replacement) {
  if (font != nullptr) {
    DeleteObject(font);
  }
  font = replacement;
}

HICON LoadAppIcon(HINSTANCE instance, int width_metric, int height_metric) {
  return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(VARNEL_APP_ICON), IMAGE_ICON,
                                       GetSystemMetrics(width_metric),
                                       GetSystemMetrics(height_metric), LR_DEFAULTCOLOR));
}

bool RegisterWindowClass(HINSTANCE instance, WNDPROC window_proc) {
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hIcon = LoadAppIcon(instance, SM_CXICON, SM_CYICON);
  window_class.hIconSm = LoadAppIcon(instance, SM_CXSMICON, SM_CYSMICON);
  window_class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  window_class.hbrBackground = IntegerAsPointer<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  return RegisterClassExA(&window_class) != 0;
}

// Centred on the area all monitors span together, never left of or above its origin.
POINT DesktopCentre(SIZE size) {
  const LONG left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const LONG top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const LONG width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const LONG height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  return POINT{std::max(left, left + (width - size.cx) / 2),
               std::max(top, top + (height - size.cy) / 2)};
}

}  // namespace

struct MainWindow::FormControls {
  WindowComboBox ComboPort;
  WindowButton OpenPort;
  WindowButton ClosePort;
  WindowEdit SystemClock;
  WindowEdit TargetClock;
  WindowButton UpdateClock;
  WindowTimer Timer1;
};

MainWindow::MainWindow(HINSTANCE instance) {
  if (!RegisterWindowClass(instance, &MainWindow::WindowProc)) {
    return;
  }
  const SIZE design_size = WindowSize();
  const POINT design_place = DesktopCentre(design_size);
  CreateWindowExA(kMainWindowExStyle, kWindowClass, kMainWindowCaption, kMainWindowStyle,
                  design_place.x, design_place.y, design_size.cx, design_size.cy, nullptr, nullptr,
                  instance, this);  // WM_NCCREATE stores window_
  if (window_ == nullptr || !CreateControls(instance)) {
    return;
  }
  ApplyDpi(WindowDpi(window_));
  PlaceAtDesktopCentre();

  dispatcher_.SetWindow(window_);
  parts_.reset(
      new FormControls{WindowComboBox(Control(kComboPortId)), WindowButton(Control(kOpenPortId)),
                       WindowButton(Control(kClosePortId)), WindowEdit(Control(kSystemClockId)),
                       WindowEdit(Control(kTargetClockId)), WindowButton(Control(kUpdateClockId)),
                       WindowTimer(window_, kTimer1Id)});
  port_ = std::make_unique<SerialPort>(dispatcher_);
  form_ = std::make_unique<TMainForm>(
      MainFormParts{parts_->ComboPort, parts_->OpenPort, parts_->ClosePort, parts_->SystemClock,
                    parts_->TargetClock, parts_->UpdateClock, parts_->Timer1, *port_,
                    [](const std::string& port_name) { return ProbePort(port_name); }});
}

MainWindow::~MainWindow() {
  if (window_ != nullptr) {
    DestroyWindow(window_);  // closes the port while the form can still take a last event
  }
  form_.reset();
  port_.reset();
  FreeQueuedTasks();
  ReplaceFont(group_font_, nullptr);
  ReplaceFont(base_font_, nullptr);
}

int MainWindow::Run(int show_command) {
  RunFormHandler(&TMainForm::FormCreate);
  ShowWindow(window_, show_command);
  UpdateWindow(window_);

  MSG message{};
  BOOL status = 0;
  while ((status = GetMessageA(&message, nullptr, 0, 0)) > 0) {
    if (message.message == kRunTaskMessage) {
      RunPostedTask(message.lParam);  // also when its window is already gone
      continue;
    }
    if (window_ != nullptr && IsDialogMessageA(window_, &message)) {
      continue;  // Tab, arrows and Space among the controls
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return status == 0 ? static_cast<int>(message.wParam) : 1;
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(IntegerAsPointer<CREATESTRUCTA*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = IntegerAsPointer<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr) {
    return DefWindowProcA(window, message, wparam, lparam);
  }
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return DefWindowProcA(window, message, wparam, lparam);
  }
  return self->HandleMessage(message, wparam, lparam);
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_TIMER:
      if (wparam == kTimer1Id) {
        if (parts_ != nullptr && parts_->Timer1.SystemTimerElapsed()) {
          RunFormHandler(&TMainForm::Timer1Timer);
        }
        return 0;
      }
      break;
    case kRunTaskMessage:
      RunPostedTask(lparam);
      return 0;
    case WM_SETTINGCHANGE:
      ReloadClockSeparators();
      return 0;
    case WM_GETMINMAXINFO: {
      // A fixed size: maximising keeps it, only the place changes.
      auto* limits = IntegerAsPointer<MINMAXINFO*>(lparam);
      const SIZE size = WindowSize();
      limits->ptMaxSize = POINT{size.cx, size.cy};
      limits->ptMinTrackSize = limits->ptMaxSize;
      limits->ptMaxTrackSize = limits->ptMaxSize;
      return 0;
    }
    case WM_DPICHANGED: {
      ApplyDpi(HIWORD(wparam));
      const auto* suggested = IntegerAsPointer<const RECT*>(lparam);
      const SIZE size = WindowSize();
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, size.cx, size.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      // The clock fields stay disabled for good; they keep the edit background with grey text
      // instead of the button-face background the system gives disabled edits.
      const auto child = IntegerAsPointer<HWND>(lparam);
      if (child == Control(kSystemClockId) || child == Control(kTargetClockId)) {
        const auto dc = IntegerAsPointer<HDC>(static_cast<LONG_PTR>(wparam));
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(base_font_);
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window_, focus)) {
          last_focus_ = focus;
        }
      }
      break;
    case WM_SETFOCUS:
      FocusControl();
      return 0;
    case WM_DESTROY:
      ClosePortAtExit();
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window_, message, wparam, lparam);
}

bool MainWindow::CreateControls(HINSTANCE instance) {
  for (std::size_t i = 0; i < kControlLayout.size(); ++i) {
    const ControlLayout& layout = kControlLayout[i];
    controls_[i] =
        CreateWindowExA(layout.ex_style, layout.window_class, layout.caption, layout.style, 0, 0, 0,
                        0, window_, IntegerAsPointer<HMENU>(layout.id), instance, nullptr);
    if (controls_[i] == nullptr) {
      return false;
    }
  }
  return true;
}

void MainWindow::ApplyDpi(UINT dpi) {
  dpi_ = dpi;
  const HFONT base_font =
      CreateFontForDpi("MS Sans Serif", 11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, dpi);
  const HFONT group_font =
      CreateFontForDpi("Courier New", 13, FW_BOLD, FIXED_PITCH | FF_MODERN, dpi);
  for (std::size_t i = 0; i < kControlLayout.size(); ++i) {
    const ControlLayout& layout = kControlLayout[i];
    SendMessageA(controls_[i], WM_SETFONT, reinterpret_cast<WPARAM>(group_font), FALSE);
    SetWindowPos(controls_[i], nullptr, ScaleToDpi(layout.left, dpi), ScaleToDpi(layout.top, dpi),
                 ScaleToDpi(layout.width, dpi), ScaleToDpi(layout.height, dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  FitComboPort();
  ReplaceFont(group_font_, group_font);  // the controls no longer use the old one
  ReplaceFont(base_font_, base_font);
  InvalidateRect(window_, nullptr, TRUE);
}

// A drop-down list takes its closed height from its font; this brings it to the layout's height
// and makes the dropped list eight rows tall.
void MainWindow::FitComboPort() {
  const HWND combo = Control(kComboPortId);
  const ControlLayout& layout = LayoutOf(kComboPortId);
  const int closed_height = ScaleToDpi(layout.height, dpi_);
  RECT closed{};
  GetWindowRect(combo, &closed);
  const LRESULT field_height = SendMessageA(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  if (field_height != CB_ERR) {
    SendMessageA(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                 field_height + closed_height - (closed.bottom - closed.top));
  }
  SendMessageA(combo, CB_SETMINVISIBLE, kComboPortVisibleRows, 0);
  // Without version 6 of the common controls, the height given to a combo box is its dropped
  // height.
  const LRESULT row_height = SendMessageA(combo, CB_GETITEMHEIGHT, 0, 0);
  if (row_height != CB_ERR) {
    SetWindowPos(combo, nullptr, 0, 0, ScaleToDpi(layout.width, dpi_),
                 closed_height + kComboPortVisibleRows * static_cast<int>(row_height) + 2,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

SIZE MainWindow::WindowSize() const {
  return WindowSizeForClient(ScaleToDpi(kClientWidth, dpi_), ScaleToDpi(kClientHeight, dpi_),
                             kMainWindowStyle, kMainWindowExStyle, dpi_);
}

void MainWindow::PlaceAtDesktopCentre() {
  const SIZE size = WindowSize();
  const POINT place = DesktopCentre(size);
  SetWindowPos(window_, nullptr, place.x, place.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::OnCommand(int id, int code) {
  if (id == IDOK) {
    PressFocusedButton();
    return;
  }
  for (const Binding& binding : kBindings) {
    if (binding.id == id && binding.code == code) {
      RunFormHandler(binding.handler);
      return;
    }
  }
}

void MainWindow::RunFormHandler(Handler handler) {
  if (form_ == nullptr) {
    return;
  }
  TMainForm& form = *form_;
  const HWND focus = GetFocus();
  RunHandler([&form, handler] { (form.*handler)(); },
             [this](const std::string& text) { ShowErrorBox(window_, text); });
  MoveFocusOffDisabled(focus);
}

// The dialog manager sends IDOK for Enter; in a dialog the focused push button is the default
// one, so Enter presses it. The same here.
void MainWindow::PressFocusedButton() {
  const HWND focus = GetFocus();
  for (const ControlId id : {kOpenPortId, kClosePortId, kUpdateClockId}) {
    if (focus == Control(id) && IsWindowEnabled(focus)) {
      OnCommand(id, BN_CLICKED);
      return;
    }
  }
}

// A disabled control loses the focus and nothing has it; keyboard users would be stranded. Like
// the dialog manager, hand it to the next control in tab order that can take it.
void MainWindow::MoveFocusOffDisabled(HWND had_focus) {
  if (window_ == nullptr || had_focus == nullptr || !IsChild(window_, had_focus) ||
      IsWindowEnabled(had_focus)) {
    return;
  }
  const HWND focus = GetFocus();
  if (focus != nullptr && focus != had_focus) {
    return;  // already somewhere sensible
  }
  const HWND next = NextTabStop(had_focus);
  if (GetActiveWindow() == window_) {
    SetFocus(next);
  } else {
    last_focus_ = next;  // given back when the window is active again
  }
}

// The first control after `from` in tab order, wrapping around, that can take the focus.
HWND MainWindow::NextTabStop(HWND from) const {
  std::size_t start = controls_.size() - 1;
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i] == from) {
      start = i;
    }
  }
  for (std::size_t step = 1; step <= controls_.size(); ++step) {
    const std::size_t i = (start + step) % controls_.size();
    if ((kControlLayout[i].style & WS_TABSTOP) != 0 && IsWindowEnabled(controls_[i])) {
      return controls_[i];
    }
  }
  return nullptr;
}

// The window is going: the port closes with it. Should the close be refused there is no window
// left to report it in, and the port's destruction tries once more.
void MainWindow::ClosePortAtExit() {
  if (port_ != nullptr) {
    SerialPort& port = *port_;
    RunHandler([&port] { port.Close(); }, [](const std::string&) {});
  }
}

// Gives the focus back to the control that had it or, when that one has been disabled meanwhile,
// to the next one in tab order; the first time, to the first one that can take it.
void MainWindow::FocusControl() {
  if (last_focus_ != nullptr && IsWindow(last_focus_) && IsWindowEnabled(last_focus_)) {
    SetFocus(last_focus_);
    return;
  }
  SetFocus(NextTabStop(last_focus_));
}

HWND MainWindow::Control(ControlId id) const { return controls_[LayoutIndex(id)]; }

}  // namespace varnel::win32
