// Whether standard output goes to systemd's journal, which reads a "<N>" before a line as the
// line's priority (sd-daemon(3)). systemd says so in JOURNAL_STREAM, the device and inode of the
// stream it connected: a pipe the service's output was redirected into since is not the journal.
#pragma once

namespace varnel::sync {

bool StandardOutputIsJournal();

}  // namespace varnel::sync
