// Which failures of a COM device mean that it has gone.
#include <gtest/gtest.h>

#include "serial/win32/removed_device.h"

namespace varnel::win32 {
namespace {

// The table pairs each code with whether it means removal: five do, among them ERROR_ACCESS_DENIED
// and ERROR_OPERATION_ABORTED, and six do not, among them ERROR_GEN_FAILURE and ERROR_SUCCESS.
TEST(MeansDeviceRemoved, TakesTheCodesOfDriversWhoseDeviceWasPulledOutAndNothingElse) {
  const struct {
    DWORD error;
    bool removed;
  } cases[] = {
      {ERROR_DEVICE_REMOVED, true},     {ERROR_DEVICE_NOT_CONNECTED, true},
      {ERROR_BAD_COMMAND, true},        {ERROR_OPERATION_ABORTED, true},
      {ERROR_ACCESS_DENIED, true},      {ERROR_GEN_FAILURE, false},
      {ERROR_INVALID_PARAMETER, false}, {ERROR_INVALID_HANDLE, false},
      {ERROR_NOT_SUPPORTED, false},     {ERROR_FILE_NOT_FOUND, false},
      {ERROR_SUCCESS, false},
  };
  for (const auto& c : cases) {
    // The code is streamed with each failure, so a wrong entry is named by its number.
    EXPECT_EQ(MeansDeviceRemoved(c.error), c.removed) << "error " << c.error;
  }
}

}  // namespace
}  // namespace varnel::win32
