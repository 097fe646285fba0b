# Signing for mkbootstrap, and the system calls under it (tool_platform):
# osslsigncode or the engineer's own command, run
# through the platform's child process layer. A library of its own so the
# tests can call it without the builder.
add_library(mkbootstrap_signing STATIC
  ${CMAKE_CURRENT_LIST_DIR}/signing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signature_certificates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_file.cpp)
target_include_directories(mkbootstrap_signing PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mkbootstrap_signing PUBLIC platform_process platform_work_file PRIVATE pe)
if(HZL_TARGET_WINDOWS)
  target_sources(mkbootstrap_signing PRIVATE ${CMAKE_CURRENT_LIST_DIR}/system_signature_check_win32.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tool_platform_win32.cpp)
  target_link_libraries(mkbootstrap_signing PRIVATE wintrust PUBLIC shell32)
else()
  target_sources(mkbootstrap_signing PRIVATE ${CMAKE_CURRENT_LIST_DIR}/system_signature_check_posix.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tool_platform_posix.cpp)
endif()
