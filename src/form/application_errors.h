// What the application object does with an error that escapes a handler: the error box's text
// and title, the same on every front end.
#pragma once

#include <functional>
#include <string>

namespace varnel {

// The message with a full stop added when it is not empty and its last character's code is
// above that of the full stop (so ")", ".", "!" and " " endings are left alone).
std::string ErrorBoxText(const std::string& message);

// The program file's name without folder and without everything from its first full stop, first
// letter as it stands, the rest in lower case: "C:\Apps\VarnelSetupClock.exe" ->
// "Varnelsetupclock".
std::string ErrorBoxTitle(const std::string& program_path);

// Runs one handler the way the application object does: an exception that escapes it ends it, and
// `show_error` gets the exception's message (already passed through ErrorBoxText).
void RunHandler(const std::function<void()>& handler,
                const std::function<void(const std::string& text)>& show_error);

// Where a list control inserts `text` among `count` sorted items (character by character
// comparison of 8-bit texts, so "COM1" < "COM10" < "COM2").
int SortedInsertIndex(const std::function<std::string(int)>& item_at, int count,
                      const std::string& text);

}  // namespace varnel
