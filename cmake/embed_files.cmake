# Run as a script (cmake -P) at build time: writes a C++ source that holds the page's files and
# the page's script object and the window's icon as byte arrays.
#   -DOUTPUT=<file.cpp> -DSOURCE_DIR=<checkout>
# path|type|file; text types are served as UTF-8.
set(ui_files
  "/index.html|text/html|ui/index.html"
  "/app.js|text/javascript|ui/app.js"
  "/style.css|text/css|ui/style.css"
  "/logo.svg|image/svg+xml|ui/logo.svg")

function(byte_array name file out)
  file(READ "${SOURCE_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Break the array into lines of 24 bytes so compilers and editors stay comfortable.
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  set(${out} "alignas(8) const unsigned char ${name}[] = {\n${bytes}0};\nconstexpr std::size_t ${name}_size = ${size};\n" PARENT_SCOPE)
endfunction()

set(body "// Generated at build time from ui/ and src/main/page_api.js. Do not edit.\n")
string(APPEND body "#include <array>\n#include <cstddef>\n\n#include \"main/app_context.h\"\n\n")
string(APPEND body "namespace kovra::shell {\n\nnamespace {\n\n")
set(entries "")
set(index 0)
foreach(entry IN LISTS ui_files)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 path)
  list(GET parts 1 mime)
  list(GET parts 2 file)
  if(mime MATCHES "^text/")
    string(APPEND mime "; charset=utf-8")
  endif()
  byte_array("file_${index}" "${file}" array)
  string(APPEND body "${array}\n")
  string(APPEND entries "    EmbeddedFile{\"${path}\", \"${mime}\", std::string_view(reinterpret_cast<const char*>(file_${index}), file_${index}_size)},\n")
  math(EXPR index "${index} + 1")
endforeach()
byte_array("page_api" "src/main/page_api.js" array)
string(APPEND body "${array}\n")
byte_array("window_icon" "icons/32x32.rgba" array)
string(APPEND body "${array}\n}  // namespace\n\n")
string(APPEND body "std::span<const EmbeddedFile> ui_files() {\n  static const std::array<EmbeddedFile, ${index}> files = {\n${entries}  };\n  return files;\n}\n\n")
string(APPEND body "std::string_view page_api_script() {\n  return std::string_view(reinterpret_cast<const char*>(page_api), page_api_size);\n}\n\n")
string(APPEND body "std::string_view window_icon_rgba() {\n  return std::string_view(reinterpret_cast<const char*>(window_icon), window_icon_size);\n}\n\n}  // namespace kovra::shell\n")

# Only touch the output when it changed, so an unchanged page does not rebuild anything.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL body)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${body}")
