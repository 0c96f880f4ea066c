/*
 * Asks oleacc for a window's client-area accessible object and reads the object's own name
 * (CHILDID_SELF), converted to the ANSI code page.
 */
#include "accessible_name.h"

#include <oleacc.h>

namespace varnel::uitest {

std::string AccessibleName(HWND control) {
  IAccessible* object = nullptr;
  // __uuidof: the IID_IAccessible of the import libraries here holds a wrong value.
  const HRESULT hr =
      AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                 reinterpret_cast<void**>(&object));
  if (FAILED(hr) || object == nullptr) {
    return "<no object>";
  }
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::string text;
  // Only S_OK with a name counts; S_FALSE or a null name leaves the text empty, the result for a
  // control without a name.
  if (object->get_accName(self, &name) == S_OK && name != nullptr) {
    char narrow[256] = {};
    WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr);
    text = narrow;
  }
  // Runs on every path after the call, and SysFreeString does nothing with a null BSTR.
  SysFreeString(name);
  object->Release();
  return text;
}

}  // namespace varnel::uitest
