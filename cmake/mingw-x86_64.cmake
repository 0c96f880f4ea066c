# The same Windows sources built for x86-64, so the Windows code runs under 64-bit Wine on
# machines whose kernel cannot execute 32-bit programs (and so cannot start 32-bit Wine).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
