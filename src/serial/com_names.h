// Port names as the window writes them: "COM" and a number from 1, without a leading zero.
#pragma once

#include <string>

namespace varnel {

// The ports the window offers and the command line tries: COM1 to COM16.
inline constexpr int kWindowPortCount = 16;

// "COM" + `number`.
std::string ComName(int number);

// The n of a name "COMn" (at most five digits, none of them a leading zero), or 0 for any other
// text. The letters are matched as the system matches its device names: in any case on Windows,
// exactly "COM" on Linux, whose fixed table knows no other spelling.
int ComNumber(const std::string& text);

// Whether the three letters of a port name spell "COM" as this system reads them; defined by the
// system's serial backend beside its device table.
bool ComLettersMatch(const std::string& letters);

}  // namespace varnel
