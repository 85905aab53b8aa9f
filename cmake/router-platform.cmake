# SPDX-License-Identifier: MIT
# The router platform's own libraries, used in place of the stand-ins under
# platform/ (VANTOR_BUILD_PLATFORM=OFF). They provide the same targets,
# platform_syscfg, platform_ccsp, platform_sysevent, platform_devid and platform_wlcsm,
# so nothing else in the build changes.
#
# They are looked up in CMAKE_SYSROOT (or the multiarch tree of a Debian
# cross build), or only under VANTOR_PLATFORM_ROOT when it is set: a folder
# with the platform's lib/ and include/ (or usr/lib and usr/include).
# Each result can also be given directly through the cache variables
# VANTOR_<NAME>_LIBRARY and VANTOR_<NAME>_INCLUDE_DIR.

set(VANTOR_PLATFORM_ROOT "" CACHE PATH "Folder holding the router platform's libraries and headers")

function(vantor_import_platform_library target name header)
  string(TOUPPER ${name} upper)
  if(VANTOR_PLATFORM_ROOT)
    set(where
      PATHS ${VANTOR_PLATFORM_ROOT} ${VANTOR_PLATFORM_ROOT}/usr
      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  endif()
  find_library(VANTOR_${upper}_LIBRARY NAMES ${name}
    PATH_SUFFIXES lib lib/${CMAKE_LIBRARY_ARCHITECTURE} ${where})
  find_path(VANTOR_${upper}_INCLUDE_DIR NAMES ${header}
    PATH_SUFFIXES include include/${name} ${where})
  if(NOT VANTOR_${upper}_LIBRARY OR NOT VANTOR_${upper}_INCLUDE_DIR)
    message(FATAL_ERROR
      "The router platform's lib${name} (${header}) was not found "
      "(library: ${VANTOR_${upper}_LIBRARY}, header folder: ${VANTOR_${upper}_INCLUDE_DIR}). "
      "Set CMAKE_SYSROOT or VANTOR_PLATFORM_ROOT, or build the stand-ins with VANTOR_BUILD_PLATFORM=ON.")
  endif()

  if(VANTOR_${upper}_LIBRARY MATCHES "\\.a$")
    add_library(${target} STATIC IMPORTED GLOBAL)
  else()
    add_library(${target} SHARED IMPORTED GLOBAL)
    # Linked by name, so that a library without a soname is not recorded
    # in the binaries by its build-machine path.
    set_target_properties(${target} PROPERTIES IMPORTED_NO_SONAME TRUE)
  endif()
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${VANTOR_${upper}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${VANTOR_${upper}_INCLUDE_DIR})
  message(STATUS "Router platform: ${target} = ${VANTOR_${upper}_LIBRARY}")
endfunction()

vantor_import_platform_library(platform_syscfg syscfg syscfg.h)
vantor_import_platform_library(platform_ccsp ccspbus ccsp_bus.h)
vantor_import_platform_library(platform_sysevent sysevent sysevent.h)
vantor_import_platform_library(platform_devid devid devid.h)
vantor_import_platform_library(platform_wlcsm wlcsm wlcsm.h)
# The bus library's header builds on D-Bus's.
set_property(TARGET platform_ccsp APPEND PROPERTY INTERFACE_LINK_LIBRARIES PkgConfig::DBUS)
