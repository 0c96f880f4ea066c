// How the System Clock field follows the PC clock, from the changes a watcher sees: how long after
// each change of second the field showed the new second, and whether a second was skipped. A
// tick that comes before the change shows its second twice; the field then changes next almost a
// second late, which the delays show ("late" counts the changes over half a second late). Shared
// by the watchers of both builds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::bench {

class TickStats {
 public:
  // The field was seen to change to `text` (a local clock text) at the local time
  // `second_of_day` + `nanosecond`.
  void Add(const std::string& text, int second_of_day, std::int64_t nanosecond);

  // One line: changes, skipped seconds, late changes, delay after the change of second.
  std::string Summary() const;
  // True when changes were seen and none skipped a second or came late.
  bool Clean() const { return skipped_ == 0 && late_ == 0 && !delays_ns_.empty(); }

 private:
  std::vector<std::int64_t> delays_ns_;
  int last_second_ = -1;
  int skipped_ = 0;
  int late_ = 0;
};

}  // namespace varnel::bench
