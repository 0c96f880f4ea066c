/*
 * Checks two fixed tables and one accessor. ErrnoToWinError maps errno values to the codes placed
 * in error messages, giving 31 for anything it does not list, including 0 and -1.
 * DefaultDevicePath maps only the exact names COM1 to COM16 to device paths and returns the empty
 * string otherwise. SystemPortResolver must agree with DefaultDevicePath.
 */
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "serial/posix/errno_to_win.h"
#include "serial/serial_device.h"
#include "serial/serial_port.h"

namespace varnel {
namespace {

TEST(ErrnoToWinError, TranslatesEachKnownErrnoAndFallsBackToGeneralFailure) {
  const struct {
    int error_number;
    unsigned long win_code;
  } cases[] = {
      {ENOENT, 2},       {ENODEV, 2},  {ENXIO, 2},
      {ENOTDIR, 3},      {EMFILE, 4},  {ENFILE, 4},
      {EACCES, 5},       {EPERM, 5},   {EROFS, 5},
      {EISDIR, 5},       {EBADF, 6},   {ENOMEM, 8},
      {ENOTTY, 1},       {EINVAL, 87}, {EBUSY, 32},
      {EWOULDBLOCK, 32}, {EAGAIN, 32}, {ENAMETOOLONG, 206},
      {ETIMEDOUT, 1460}, {EIO, 31},    {EPIPE, 31},
      {0, 31},           {-1, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_number);
    EXPECT_EQ(ErrnoToWinError(c.error_number), c.win_code);
  }
}

// The mapped cases take the ends of each group: ttyS from COM1, ttyUSB from COM5 and ttyACM from
// COM13, each numbered from zero. The refused names vary the case, padding, leading zeros, signs,
// prefix and range.
TEST(DefaultDevicePath, MapsExactlyComOneToSixteenThroughTheFixedTable) {
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"COM4", "/dev/ttyS3"},
      {"COM5", "/dev/ttyUSB0"},
      {"COM9", "/dev/ttyUSB4"},
      {"COM10", "/dev/ttyUSB5"},
      {"COM12", "/dev/ttyUSB7"},
      {"COM13", "/dev/ttyACM0"},
      {"COM16", "/dev/ttyACM3"},
      // Anything else maps to nothing.
      {"", ""},
      {"COM", ""},
      {"COM0", ""},
      {"COM17", ""},
      {"COM99", ""},
      {"COM100", ""},
      {"COM01", ""},
      {"com1", ""},
      {"Com1", ""},
      {"COM1 ", ""},
      {" COM1", ""},
      {"COM1x", ""},
      {"COM-1", ""},
      {"COM+1", ""},
      {"LPT1", ""},
      {"/dev/ttyS0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DefaultDevicePath(c.name), c.path);
  }
}

// COM17 and the empty name show that the resolver also passes on the table's empty result.
TEST(SystemPortResolver, UsesTheFixedTable) {
  const PortResolver resolver = SystemPortResolver();
  for (const char* name : {"COM1", "COM7", "COM16", "COM17", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(resolver(name), DefaultDevicePath(name));
  }
}

}  // namespace
}  // namespace varnel
