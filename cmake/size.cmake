# hzl_minimize_size(target): what keeps a Windows executable that every user
# downloads small, in one place, so that each such target (bootstrap.exe and
# the payload-less bootstrap-stub.exe) gets the same treatment and the next
# dependency added does not undo it unnoticed: after each link the build
# prints the executable's section sizes (scripts/size-report.py), and the
# size of the stub beside HZL_STUB_BUDGET.
#
# The bootstrap without its payload (the file less its "FILE" resources),
# step by step, each measured on top of the one before:
#   328.5 KB  as it was: posix thread model, -O3
#   294.9 KB  -Os, -ffunction-sections -fdata-sections, --gc-sections
#   269.9 KB  win32 thread model: no winpthreads (mingw-i686.cmake)
#   142.2 KB  no demangler and the printf it uses (~70 KB), no copy-on-write
#             string with the std::logic_error family (~50 KB) and what
#             those pulled in (platform/runtime_trim/runtime_trim.cpp,
#             platform/runtime/exception_report.cpp)
#   116.4 KB  std::string instantiated where used (size_prelude.h)
#   117.5 KB  the LZH decoder's loop compiled for speed (below)
#   121.0 KB  as merged with the tools' work: hzl's handle expansion and
#             file calls came in, sharing objects with what the stub uses
#   117.0 KB  those in objects of their own (expander/stream_expander.cpp,
#             platform/core/file_tools_win32.cpp)
#   119.0 KB  (from 117.5 KB as later work left it) the decoder's walk,
#             update and position code inlined into its loop, a climb of its
#             own past an exchange: i686 ExpandFile some 15% faster
#   119.0 KB  the model's rebuild in one merging pass instead of shifting the
#             table's tail per join (+16 bytes of code, no change in the
#             file's size)
#   122.5 KB  on users' machines: one run at a time (a named mutex), held
#             files waited for, the temporary folder's full path and its
#             short form, long paths and folders under staged names (+3.5 KB
#             of Win32 calls and the code around them); the decoding core
#             in place of the loops it replaced gave back 0.5 KB
#   118.5 KB  (121,344 bytes, from 125,440) -Oz instead of -Os (0.3 KB
#             of code, no block of the file by itself); .tls and .CRT in .data,
#             .eh_frame and .idata in .rdata (windows_sections.ld: three
#             512-byte blocks of section padding); the runtime's per-thread
#             exception state in a TLS slot of our own instead of libgcc's
#             emulated TLS (platform/runtime_trim/win32_exception_globals.cpp, 1.4 KB);
#             decimal numbers in messages without 64-bit division calls and
#             std::to_string's digit table (platform/runtime/message_format.cpp,
#             1.4 KB)
#   114.5 KB  (117,248 bytes) the start-up's pass over pseudo relocations,
#             of which our executables have none (the link asserts it), and
#             its math error handler, never installed, in their empty forms
#             (platform/runtime_trim/win32_startup_trim.cpp, 4 KB: the section walk, the
#             error report, VirtualQuery, VirtualProtect and fprintf)
# Left: our own code with its unwind tables (~60 KB), the unwinder and the
# exception runtime (~35 KB), mingw's startup code (~6 KB), relocations.
#
# None of it changes what the program does: exceptions stay the error path,
# the report's texts stay (only a foreign, non-Exception type is named as the
# runtime stores it, see exception_report.h), and the expander is no slower
# on a set of the real sizes (bench/bootstrap_run/).
if(NOT WIN32)
  function(hzl_minimize_size target)
  endfunction()
  return()
endif()

# The size reached (above) and one 512-byte block: a few bytes more of code
# or data already take a block of their own.
set(HZL_STUB_BUDGET 117760 CACHE STRING
    "Bytes the bootstrap without its payload should stay within; printed beside its size, never enforced")

# The size report needs Python with pefile (Debian: python3-pefile), which the
# system interpreter has. Without it the build goes on without the report.
find_program(HZL_SIZE_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT HZL_SIZE_PYTHON)
  find_program(HZL_SIZE_PYTHON NAMES python3)
endif()
if(HZL_SIZE_PYTHON)
  execute_process(COMMAND ${HZL_SIZE_PYTHON} -c "import pefile"
                  RESULT_VARIABLE _hzl_no_pefile OUTPUT_QUIET ERROR_QUIET)
  if(NOT _hzl_no_pefile EQUAL 0)
    message(STATUS "No Python with pefile: the build prints no size report")
    set(HZL_SIZE_PYTHON "")
  endif()
endif()

# Compile options for the executable and every library of ours it links
# (other executables that link those libraries, hzl.exe among them, share
# them; the compressor is not among them):
#  -Oz                     the bootstrap runs once per installation; its time
#                          goes to the system's file writes, and its own code
#                          runs once, except for the LZH decoder's loop (see
#                          below). GCC's smallest code, which -Os is not
#                          quite (it still weighs speed here and there).
#  -ffunction-sections,    so that --gc-sections drops what of ours is never
#  -fdata-sections         called (on PE the linker keeps every unwind table
#                          and the functions they describe, so this drops
#                          little of the runtime: a runtime object is in or
#                          out as a whole, which is why the pieces below
#                          keep whole objects out). The same holds for our
#                          own objects: what the stub never calls belongs in
#                          an object it does not link.
#  -include size_prelude.h std::string's members instantiated where used
#                          instead of the runtime's whole instantiation.
set(_hzl_size_compile_options
  -Oz -ffunction-sections -fdata-sections
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/size_prelude.h>")

# The one place where speed wins over size: the LZH decoding core's loop
# over blocks, which runs once per expanded byte, in each object that
# compiles it (the file expander's buffers, handles, memory). Under -Os it expands the 12 MB second
# stage some 15% slower than the -O3 build did; -O2 with inlining held to
# small functions and no padding for alignment is as fast as -O3 was (and
# 1.4 KB larger than -Os, where plain -O2 is 9 KB larger). Measured as the
# CPU time of hzl.exe -d under Wine, which runs the same loop.
set(_hzl_speed_sources expander/buffer_decoding.cpp expander/stream_expander.cpp expander/memory_expander.cpp)
set(_hzl_speed_options
  -O2 --param=max-inline-insns-single=10 --param=max-inline-insns-auto=5
  -fno-align-functions -fno-align-jumps -fno-align-loops -fno-align-labels)

# The targets of this project that target links, directly or through others.
function(_hzl_linked_targets target out_var)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    get_target_property(libs ${current} LINK_LIBRARIES)
    get_target_property(interface_libs ${current} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS libs interface_libs)
      if(TARGET ${lib} AND NOT lib IN_LIST seen)
        get_target_property(imported ${lib} IMPORTED)
        get_target_property(type ${lib} TYPE)
        if(NOT imported AND type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY)$")
          list(APPEND seen ${lib})
          list(APPEND queue ${lib})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out_var} "${seen}" PARENT_SCOPE)
endfunction()

# Run once the whole tree is read, so libraries linked after the call count.
function(_hzl_apply_size_options target)
  target_compile_options(${target} PRIVATE ${_hzl_size_compile_options})
  _hzl_linked_targets(${target} libraries)
  foreach(lib IN LISTS libraries)
    get_target_property(done ${lib} HZL_SIZE_OPTIONS_SET)
    if(NOT done)
      target_compile_options(${lib} PRIVATE ${_hzl_size_compile_options})
      set_target_properties(${lib} PROPERTIES HZL_SIZE_OPTIONS_SET ON)
      # Source options come after the target's on the command line.
      get_target_property(sources ${lib} SOURCES)
      get_target_property(source_dir ${lib} SOURCE_DIR)
      foreach(source IN LISTS sources)
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${path}")
        if(relative IN_LIST _hzl_speed_sources)
          set_source_files_properties(${path} TARGET_DIRECTORY ${lib}
            PROPERTIES COMPILE_OPTIONS "${_hzl_speed_options}")
          set_property(GLOBAL APPEND PROPERTY HZL_SPEED_SOURCES_FOUND ${relative})
        endif()
      endforeach()
    endif()
  endforeach()
  get_property(speed_sources_found GLOBAL PROPERTY HZL_SPEED_SOURCES_FOUND)
  foreach(source IN LISTS _hzl_speed_sources)
    if(NOT source IN_LIST speed_sources_found)
      message(WARNING "${source} is no longer in ${target}: cmake/size.cmake gives it no speed options")
    endif()
  endforeach()
endfunction()

function(hzl_minimize_size target)
  # A deferred call reads its arguments when it runs: the name goes in now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _hzl_apply_size_options [[${target}]])")

  # Pieces of the C++ runtime the executable brings itself
  # (platform/runtime_trim/runtime_trim.cpp): throw helpers without the copy-on-write
  # string and the std::logic_error family they pull in, and, with the link
  # routing the runtime's one remaining call to it there, no demangler.
  target_link_libraries(${target} PRIVATE platform_runtime_trim)
  target_link_options(${target} PRIVATE LINKER:--wrap=__cxa_demangle)
  # Sections nothing refers to go.
  target_link_options(${target} PRIVATE LINKER:--gc-sections)
  # Fewer sections, each padded to 512 bytes in the file: the few bytes of
  # .tls and .CRT in .data, .eh_frame and .idata in .rdata (see the script).
  set(sections_script ${CMAKE_SOURCE_DIR}/cmake/windows_sections.ld)
  target_link_options(${target} PRIVATE "LINKER:-T,${sections_script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${sections_script})

  if(HZL_SIZE_PYTHON)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${HZL_SIZE_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/size-report.py
              --budget ${HZL_STUB_BUDGET} $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
endfunction()
