# Authenticode signing of the Windows programs, when the environment names a certificate at
# configure time (make windows configures each time): KESTOVA_SIGN_PFX, a PKCS#12 file, and
# KESTOVA_SIGN_PASSWORD_FILE, a file holding its password; KESTOVA_SIGN_TIMESTAMP_URL adds a
# time-stamp. Relative paths count from the source tree. Without a certificate nothing is signed.
# The configuration goes to <build>/signing.conf (see packaging/windows/sign-file), empty when
# unsigned; the global property KESTOVA_SIGNING_CONF names it only when signing.

# Signs `target` in place each time it is linked; a change of certificate links it again.
function(kestova_sign_program target)
  set(conf ${CMAKE_BINARY_DIR}/signing.conf)
  set(pfx "$ENV{KESTOVA_SIGN_PFX}")
  set(password_file "$ENV{KESTOVA_SIGN_PASSWORD_FILE}")
  if(pfx OR password_file)
    foreach(setting pfx password_file)
      if(NOT ${setting})
        message(FATAL_ERROR "Signing needs both KESTOVA_SIGN_PFX and KESTOVA_SIGN_PASSWORD_FILE")
      endif()
      cmake_path(ABSOLUTE_PATH ${setting} BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      if(NOT EXISTS "${${setting}}")
        message(FATAL_ERROR "Signing: there is no file ${${setting}}")
      endif()
    endforeach()
    file(CONFIGURE OUTPUT ${conf} @ONLY CONTENT
      "pfx=${pfx}\npassword_file=${password_file}\ntimestamp_url=$ENV{KESTOVA_SIGN_TIMESTAMP_URL}\n")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${PROJECT_SOURCE_DIR}/packaging/windows/sign-file ${conf} $<TARGET_FILE:${target}>
      COMMENT "Signing $<TARGET_FILE_NAME:${target}>" VERBATIM)
    set_property(GLOBAL PROPERTY KESTOVA_SIGNING_CONF ${conf})
  else()
    file(CONFIGURE OUTPUT ${conf} CONTENT "")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${conf})
endfunction()
