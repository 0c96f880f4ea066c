#include "clock/clock_source.h"

#include "clock/local_clock_text.h"

namespace varnel {

namespace {
ClockSource* g_installed = nullptr;
}  // namespace

ClockSource& CurrentClockSource() {
  return g_installed != nullptr ? *g_installed : SystemClockSource();
}

ScopedClockSource::ScopedClockSource(ClockSource& source) : previous_(g_installed) {
  g_installed = &source;
  ReloadClockSeparators();
}

ScopedClockSource::~ScopedClockSource() {
  g_installed = previous_;
  ReloadClockSeparators();
}

}  // namespace varnel
