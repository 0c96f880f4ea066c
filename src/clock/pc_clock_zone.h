// The zone a display keeps, in which the PC's wall clock is read for it: the PC's own zone (as
// the window keeps a display), UTC, or a zone the system's time zone data names ("Asia/Tokyo";
// on Windows also the system's own name, "Tokyo Standard Time"). A small value: copies share the
// zone's rules, which are read once and never change after.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "clock/civil_time.h"

namespace varnel {

class ZoneRules;

// A name the system's time zone data does not know; the message says what was looked for.
class UnknownZone final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PcClockZone {
 public:
  enum class Kind { kLocal, kUtc, kNamed };

  static const PcClockZone kLocal;
  static const PcClockZone kUtc;

  // "UTC" (and its other spellings in the tz database) gives kUtc; any other name must be known
  // to the system's data, or UnknownZone is thrown: a zone is never guessed, nor taken as UTC.
  static PcClockZone Named(const std::string& name);

  Kind kind() const { return kind_; }
  bool IsUtc() const { return kind_ == Kind::kUtc; }
  // "local", "UTC", or the name as it was given.
  std::string Name() const;

  // Local time minus UTC at `unix_seconds`, by the zone's rule in force then.
  long OffsetAt(std::int64_t unix_seconds) const;
  // The zone's date and time at `unix_seconds`.
  CivilFields FieldsAt(std::int64_t unix_seconds) const;
  // The first second after `unix_seconds` with another offset than the one before it, looked
  // for up to `horizon_seconds` ahead; nothing when the offset holds that long.
  std::optional<std::int64_t> NextOffsetChangeAfter(std::int64_t unix_seconds,
                                                    std::int64_t horizon_seconds) const;

  friend bool operator==(const PcClockZone& a, const PcClockZone& b) {
    return a.kind_ == b.kind_ && a.name_ == b.name_;
  }
  friend bool operator!=(const PcClockZone& a, const PcClockZone& b) { return !(a == b); }

 private:
  PcClockZone(Kind kind, std::string name, std::shared_ptr<const ZoneRules> rules);

  Kind kind_;
  std::string name_;
  std::shared_ptr<const ZoneRules> rules_;
};

// The zone of a display kept in UTC (`utc`) or, as the window keeps them, in local time.
inline PcClockZone ZoneFor(bool utc) { return utc ? PcClockZone::kUtc : PcClockZone::kLocal; }

}  // namespace varnel
