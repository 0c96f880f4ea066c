// The search of /proc for other processes that have terminals open, for several devices at once.
// One pass over /proc answers every device asked for, so a batch of opens costs one pass and not
// one per port.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "serial/port_presence.h"

namespace varnel {

struct HolderQuery {
  struct stat device {};  // as fstat() gave it
  std::size_t limit = 0;  // holders wanted at most
  std::vector<PortHolder> holders;
};

// Fills in the holders of every query in one pass over `proc`. This process is never among them.
void ScanPortHolders(const std::string& proc, std::vector<HolderQuery*>& queries);

}  // namespace varnel
