// The status page's script and style sheet, served by the program itself (a site may have no
// internet): built into the program from http_status_page.js and http_status_page.css.
#pragma once

namespace varnel::sync {

extern const char kStatusPageScript[];
extern const char kStatusPageStyle[];

}  // namespace varnel::sync
