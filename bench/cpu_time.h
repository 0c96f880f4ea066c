// CPU time used by the calling thread, for the benchmarks.
#pragma once

#include <chrono>

namespace varnel::bench {

std::chrono::nanoseconds ThreadCpuTime();

}  // namespace varnel::bench
