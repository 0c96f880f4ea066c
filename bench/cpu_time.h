// CPU time used by the calling thread, for the benchmarks.
#pragma once

#include <chrono>

namespace varnel::bench {

std::chrono::nanoseconds ThreadCpuTime();
// CPU time used by the whole process (all its threads).
std::chrono::nanoseconds ProcessCpuTime();

}  // namespace varnel::bench
