# One place for the warning policy, shared by the host and the mingw build.
add_compile_options(-Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
# For the test programs that are compiled by a direct compiler command.
set(HZL_WERROR_FLAG "")
if(HZL_WERROR)
  add_compile_options(-Werror)
  set(HZL_WERROR_FLAG -Werror)
endif()
