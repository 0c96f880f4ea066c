// The PC's local date and time as the 19-character text "dd/mm/yyyy,hh:nn:ss", with the user's
// regional date and time separators, and the wait for the next change of second.
#pragma once

#include <string>

namespace varnel {

// Local clock text of now: day, month, four-digit year, 24-hour time, to the whole second (the
// fraction is dropped, never rounded). Always 19 characters.
std::string LocalClockText();

// Returns on the first LocalClockText() that differs from the one at entry: just after the next
// change of second, or as soon as the PC clock jumps. Holds the calling thread for up to a second.
// Safe on any thread: it does not read the separators.
void WaitForNextSecond();

// Re-reads the date and time separators from the regional settings. Call it on the UI thread when
// the system announces changed settings. Also done once on the first LocalClockText().
void ReloadClockSeparators();

}  // namespace varnel
