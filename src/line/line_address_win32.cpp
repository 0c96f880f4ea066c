// Windows: any COMn (the system's names are not case-sensitive), opened as \\.\COMn; a device
// path given as \\.\NAME is opened as it is.
#include "line/line_address_rules.h"

namespace varnel {

const char* const kComNamesHere = "COM1 and up";

bool IsDevicePath(const std::string& text) { return text.rfind("\\\\.\\", 0) == 0; }

}  // namespace varnel
