// Win32 passes pointers and handles in integers: message parameters, window data, a control id
// in place of a menu, a colour index in place of a brush. This is the one place that turns such
// an integer back into what it carries.
#pragma once

#include <windows.h>

namespace varnel::win32 {

template <class Pointer>
Pointer IntegerAsPointer(LONG_PTR value) {
  return reinterpret_cast<Pointer>(value);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace varnel::win32
