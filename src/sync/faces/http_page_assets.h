// The status page's script, style sheet and icon, served by the program itself (a site may have no
// internet): built into the program from http_status_page.js, .css and .svg.
#pragma once

namespace varnel::sync {

extern const char kStatusPageScript[];
extern const char kStatusPageStyle[];
extern const char kStatusPageIcon[];

}  // namespace varnel::sync
