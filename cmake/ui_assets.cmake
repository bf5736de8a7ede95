# The page (ui/), its script object and the window's icon, compiled into the program at build time.
set(KOVRA_EMBEDDED_INPUTS
  ${CMAKE_SOURCE_DIR}/ui/index.html
  ${CMAKE_SOURCE_DIR}/ui/app.js
  ${CMAKE_SOURCE_DIR}/ui/style.css
  ${CMAKE_SOURCE_DIR}/ui/logo.svg
  ${CMAKE_SOURCE_DIR}/src/main/page_api.js
  ${CMAKE_SOURCE_DIR}/icons/32x32.rgba)
set(KOVRA_EMBEDDED_SOURCE ${CMAKE_BINARY_DIR}/generated/ui_files.cpp)
add_custom_command(
  OUTPUT ${KOVRA_EMBEDDED_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${KOVRA_EMBEDDED_SOURCE} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
  DEPENDS ${KOVRA_EMBEDDED_INPUTS} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
  COMMENT "Embedding the page"
  VERBATIM)
target_sources(kovra_core PRIVATE ${KOVRA_EMBEDDED_SOURCE})
