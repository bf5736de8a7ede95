# The Windows identity of the program file: an icon group (icons/icon.ico, six sizes), an
# application manifest that asks for version 6 of the common controls, and a version resource
# (file and product version from the project's version, product "Kovra", company "kovra"),
# compiled by the resource compiler (windres with mingw-w64).
#
# Include this file at the top level of a Windows build (it enables the RC language there), then
# call kovra_add_windows_resources(TARGET) for the executable.
enable_language(RC)

set(KOVRA_RESOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../src/main/resources")
set(KOVRA_ICON_FILE "${CMAKE_CURRENT_LIST_DIR}/../icons/icon.ico")

function(kovra_add_windows_resources target)
  # Values for the .in files; the version comes from project(... VERSION x.y.z).
  set(KOVRA_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
  set(KOVRA_VERSION_DOTS "${KOVRA_VERSION}.0")
  set(KOVRA_VERSION_COMMAS
      "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(KOVRA_IDENTIFIER "com.kovra.connect")
  set(KOVRA_DESCRIPTION "Kovra: one-click Claude Code / Codex setup")
  file(REAL_PATH "${KOVRA_ICON_FILE}" KOVRA_ICON_FILE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources")
  set(KOVRA_MANIFEST_FILE "${out}/kovra.manifest")
  configure_file("${KOVRA_RESOURCE_DIR}/kovra.manifest.in" "${KOVRA_MANIFEST_FILE}" @ONLY)
  configure_file("${KOVRA_RESOURCE_DIR}/kovra.rc.in" "${out}/kovra.rc" @ONLY)
  # windres does not see what the script names: rebuild when the icon or manifest change.
  set_source_files_properties("${out}/kovra.rc" PROPERTIES
    OBJECT_DEPENDS "${KOVRA_ICON_FILE};${KOVRA_MANIFEST_FILE}")
  target_sources(${target} PRIVATE "${out}/kovra.rc")
endfunction()
