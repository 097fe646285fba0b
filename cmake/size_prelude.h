/* Read before every C++ source of the Windows build (-include, set by
   cmake/size.cmake). GCC's C++ runtime declares std::string's members as
   instantiated in the runtime library, so each executable links the whole
   instantiation (string-inst.o, 32 KB with its unwind tables, which the PE
   linker keeps all of). The runtime's own switch for its checked build, the
   value -1, drops that declaration for std::string alone: each program then
   instantiates just the members it uses. Nothing else changes: -1 is what
   the runtime uses itself when _GLIBCXX_ASSERTIONS is on, and the other
   extern templates (streams, locales) still test only for a true value. */
#ifndef HZL_SIZE_PRELUDE_H
#define HZL_SIZE_PRELUDE_H
#if defined(__cplusplus)
#include <bits/c++config.h>
#if defined(__GLIBCXX__) && defined(_GLIBCXX_EXTERN_TEMPLATE) && _GLIBCXX_EXTERN_TEMPLATE > 0
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE -1
#endif
#endif
#endif
