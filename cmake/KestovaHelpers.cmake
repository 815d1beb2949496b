# Shared build settings: warnings, sanitizers, the header-only libraries, GoogleTest.

function(kestova_setup_toolchain)
  add_compile_options(-Wall -Wextra -Wpedantic)
  if(KESTOVA_SANITIZE)
    add_compile_options(-fsanitize=${KESTOVA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${KESTOVA_SANITIZE})
  endif()
  if(KESTOVA_FUZZ)
    # Coverage for libFuzzer in every library, so that a fuzz target can link them.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
  if(WIN32)
    # Windows 10 APIs; the program runs without any DLL of the toolchain.
    add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
    add_link_options(-static -static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>)
    # Only boost/ and nlohmann/ from the host: never the whole /usr/include, which holds glibc's headers.
    set(staging ${CMAKE_BINARY_DIR}/host-headers)
    file(MAKE_DIRECTORY ${staging})
    foreach(lib boost nlohmann)
      if(NOT EXISTS ${staging}/${lib})
        file(CREATE_LINK /usr/include/${lib} ${staging}/${lib} SYMBOLIC)
      endif()
    endforeach()
    set(KESTOVA_HOST_HEADERS ${staging} CACHE INTERNAL "")
  endif()
  add_library(kestova_thirdparty INTERFACE)
  if(WIN32)
    target_include_directories(kestova_thirdparty SYSTEM INTERFACE ${KESTOVA_HOST_HEADERS})
    target_link_libraries(kestova_thirdparty INTERFACE ws2_32 mswsock)
  else()
    find_package(Threads REQUIRED)
    target_link_libraries(kestova_thirdparty INTERFACE Threads::Threads)
  endif()
  target_compile_definitions(kestova_thirdparty INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_BEAST_USE_STD_STRING_VIEW)
endfunction()

function(kestova_setup_gtest)
  if(WIN32)
    # Debian ships GoogleTest as sources too; the cross build compiles its own copy.
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
  endif()
endfunction()

# Unit test sources live beside the code; every module adds its own to one test program.
function(kestova_add_tests)
  set_property(GLOBAL APPEND PROPERTY KESTOVA_TEST_SOURCES ${ARGN})
endfunction()
function(kestova_add_test_libraries)
  set_property(GLOBAL APPEND PROPERTY KESTOVA_TEST_LIBRARIES ${ARGN})
endfunction()

# A packaged program carries the connection screen's files in `shared/` beside it: those of the
# list that the packaging scripts read too, and nothing else that the folder may hold.
set(KESTOVA_SCREEN_FILES_LIST ${PROJECT_SOURCE_DIR}/clients/shared/screen-files.txt)
file(STRINGS ${KESTOVA_SCREEN_FILES_LIST} KESTOVA_SCREEN_FILES)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KESTOVA_SCREEN_FILES_LIST})
function(kestova_stage_shared target)
  foreach(file ${KESTOVA_SCREEN_FILES})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/clients/shared/${file}
              $<TARGET_FILE_DIR:${target}>/shared/${file}
      VERBATIM)
  endforeach()
endfunction()
