#include "sync/faces/journal_stream.h"

namespace varnel::sync {

// The Windows service has its Event Log instead (service/service_log.h).
bool StandardOutputIsJournal() { return false; }

}  // namespace varnel::sync
