// Resource identifiers, read by both the resource compiler and the C++ code.
#pragma once

#define VARNEL_APP_ICON 1
