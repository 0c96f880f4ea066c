# Every target of ours calls varnel_warnings(); third-party code (GoogleTest) is left alone.
function(varnel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(VARNEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
option(VARNEL_WERROR "Treat warnings as errors" ON)
