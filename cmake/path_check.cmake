# The Windows build's check that paths are made from text only through utf8_path
# (src/base/path_text.h): mingw's std::filesystem reads a std::string in the ANSI code page, so
# `folder / name` with a UTF-8 name gives a wrong path at run time. This writes, into the build
# folder, a copy of the compiler's own <bits/fs_path.h> in which constructing or extending a
# path from a std::string or std::string_view is deprecated (string literals and character
# constants stay allowed: the program's are ASCII), and puts it ahead of the original; with
# -Werror=deprecated-declarations every such place stops the build where it is written.
# When this compiler's header does not look as expected the check is skipped, with a warning.
set(kovra_path_check_dir ${CMAKE_BINARY_DIR}/path-check)
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -x c++ -E -
  INPUT_FILE ${CMAKE_CURRENT_LIST_DIR}/path_check_probe.cpp
  OUTPUT_VARIABLE kovra_preprocessed ERROR_QUIET)
string(REGEX MATCH "\"([^\"]*/bits/fs_path\\.h)\"" kovra_match "${kovra_preprocessed}")
set(kovra_fs_path_header "${CMAKE_MATCH_1}")
set(kovra_path_check_ok OFF)
if(kovra_fs_path_header AND EXISTS "${kovra_fs_path_header}")
  file(READ "${kovra_fs_path_header}" header)
  set(constructor [=[
    template<typename _Source,
	     typename _Require = __detail::_Path<_Source>>
      path(_Source const& __source, format = auto_format)
      : _M_pathname(_S_convert(__detail::__effective_range(__source)))
      { _M_split_cmpts(); }
]=])
  set(append [=[
    template<typename _Source>
      __detail::_Path<_Source>&
      operator/=(_Source const& __source)
      {
	_M_append(_S_convert(__detail::__effective_range(__source)));
	return *this;
      }
]=])
  set(class_start "  class path\n  {")
  set(destructor "    ~path() = default;\n")
  string(FIND "${header}" "${constructor}" at_constructor)
  string(FIND "${header}" "${append}" at_append)
  string(FIND "${header}" "${class_start}" at_class)
  string(FIND "${header}" "${destructor}" at_destructor)
  if(at_constructor GREATER -1 AND at_append GREATER -1 AND at_class GREATER -1
     AND at_destructor GREATER -1)
    set(narrow [=[
  // Added by Kovra's build (cmake/path_check.cmake): narrow text is not a path on Windows.
  template<typename _Sk>
    concept __kovra_narrow_text = is_same_v<_Sk, std::string> || is_same_v<_Sk, std::string_view>;
]=])
    set(deprecation "[[deprecated(\"text to path: use kovra::utf8_path (src/base/path_text.h)\")]]")
    string(REPLACE "_Path<_Source>>\n      path(" "_Path<_Source>>\n      requires (!__kovra_narrow_text<_Source>)\n      path(" checked_constructor "${constructor}")
    string(REPLACE "_Path<_Source>>\n      path(" "_Path<_Source>>\n      requires (__kovra_narrow_text<_Source>)\n      ${deprecation}\n      path(" refused_constructor "${constructor}")
    string(REPLACE "template<typename _Source>\n" "template<typename _Source>\n      requires (!__kovra_narrow_text<_Source>)\n" checked_append "${append}")
    string(REPLACE "template<typename _Source>\n" "template<typename _Source>\n      requires (__kovra_narrow_text<_Source>)\n      ${deprecation}\n" refused_append "${append}")
    string(REPLACE "${constructor}" "${checked_constructor}${refused_constructor}" header "${header}")
    string(REPLACE "${append}" "${checked_append}${refused_append}" header "${header}")
    # Assigning, appending and concatenating text reach the constructor or the conversion
    # inside this header, where a deprecation is not reported; more constrained overloads of
    # their own are chosen for narrow text instead, and are reported where they are called.
    set(other_ways "")
    foreach(way "operator=:=" "assign:=" "append:/=" "operator+=:+=" "concat:+=")
      string(REPLACE ":" ";" way "${way}")
      list(GET way 0 name)
      list(GET way 1 with)
      string(APPEND other_ways "    template<typename _Sk>\n      requires (__kovra_narrow_text<_Sk>)\n"
             "      ${deprecation}\n      path& ${name}(_Sk const& __s)\n"
             "      { return *this ${with} path(__s); }\n\n")
    endforeach()
    string(REPLACE "${class_start}" "${narrow}${class_start}" header "${header}")
    string(REPLACE "${destructor}" "${other_ways}${destructor}" header "${header}")
    # Rewritten only when it changed, so that a new configure run rebuilds nothing.
    file(MAKE_DIRECTORY ${kovra_path_check_dir}/bits)
    file(WRITE ${kovra_path_check_dir}/fs_path.h.new "${header}")
    file(COPY_FILE ${kovra_path_check_dir}/fs_path.h.new ${kovra_path_check_dir}/bits/fs_path.h
         ONLY_IF_DIFFERENT)
    file(REMOVE ${kovra_path_check_dir}/fs_path.h.new)
    set(kovra_path_check_ok ON)
  endif()
endif()
if(kovra_path_check_ok)
  include_directories(BEFORE SYSTEM ${kovra_path_check_dir})
  add_compile_options(-Werror=deprecated-declarations)
else()
  message(WARNING "this compiler's <bits/fs_path.h> is not the expected one: "
                  "the check for paths made from narrow text is off")
endif()
