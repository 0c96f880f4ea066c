#include "serial/win32/removed_device.h"

namespace varnel::win32 {

bool MeansDeviceRemoved(DWORD error) {
  switch (error) {
    // Codes that name the removal itself (the Bluetooth serial ports of Windows' own stack give
    // the first).
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    // What drivers answer on an open handle once their device has been pulled out: Prolific
    // PL2303 and Windows' own CDC driver (usbser.sys) "bad command"; FTDI "operation aborted";
    // CH340 and several USB modems "access denied", which a present device cannot answer to a
    // call that needs no access beyond the open handle's.
    case ERROR_BAD_COMMAND:
    case ERROR_OPERATION_ABORTED:
    case ERROR_ACCESS_DENIED:
      return true;
    // Left out on purpose: ERROR_GEN_FAILURE, which drivers also give for a present device that
    // refuses a request, and every other code.
    default:
      return false;
  }
}

}  // namespace varnel::win32
