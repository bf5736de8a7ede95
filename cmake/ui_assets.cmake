# The page (ui/), its script object and the window's icon, compiled into the program at build time.
# Every file of the page is named here once, the scripts in the order index.html loads them; the
# type each is served with follows from its extension (embed_files.cmake).
set(KOVRA_UI_FILES
  index.html style.css logo.svg
  frame.js plan.js home.js launch.js zh.js proxy.js diagnose.js install.js version.js
  providers.js wizard.js saved.js account.js)
list(TRANSFORM KOVRA_UI_FILES PREPEND ${CMAKE_SOURCE_DIR}/ui/ OUTPUT_VARIABLE KOVRA_UI_PATHS)
list(JOIN KOVRA_UI_FILES "," KOVRA_UI_LIST)
set(KOVRA_EMBEDDED_INPUTS
  ${KOVRA_UI_PATHS}
  ${CMAKE_SOURCE_DIR}/src/main/page_api.js
  ${CMAKE_SOURCE_DIR}/icons/32x32.rgba)
set(KOVRA_EMBEDDED_SOURCE ${CMAKE_BINARY_DIR}/generated/ui_files.cpp)
add_custom_command(
  OUTPUT ${KOVRA_EMBEDDED_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${KOVRA_EMBEDDED_SOURCE} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DUI_FILES=${KOVRA_UI_LIST} -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
  DEPENDS ${KOVRA_EMBEDDED_INPUTS} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
  COMMENT "Embedding the page"
  VERBATIM)
target_sources(kovra_core PRIVATE ${KOVRA_EMBEDDED_SOURCE})
