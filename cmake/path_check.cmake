# The Windows build's check that paths are made from text only through utf8_path
# (src/base/path_text.h): mingw's std::filesystem reads a std::string in the ANSI code page, so
# `folder / name` with a UTF-8 name gives a wrong path at run time. This writes, into the build
# folder, a copy of the compiler's own <bits/fs_path.h> in which making, assigning or extending
# a path (`/`, `+=` and their named forms) from a std::string or std::string_view is deprecated
# (string literals and character constants stay allowed: the program's are ASCII), and puts it
# ahead of the original; with -Werror=deprecated-declarations every such place stops the build
# where it is written.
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
  # The members that take a source: each also gets a deprecated twin for narrow text.
  set(assign_operator [=[
    template<typename _Source>
      __detail::_Path<_Source>&
      operator=(_Source const& __source)
      { return *this = path(__source); }
]=])
  set(assign [=[
    template<typename _Source>
      __detail::_Path<_Source>&
      assign(_Source const& __source)
      { return *this = path(__source); }
]=])
  set(append_operator [=[
    template<typename _Source>
      __detail::_Path<_Source>&
      operator/=(_Source const& __source)
      {
	_M_append(_S_convert(__detail::__effective_range(__source)));
	return *this;
      }
]=])
  set(append [=[
    template<typename _Source>
      __detail::_Path<_Source>&
      append(_Source const& __source)
      {
	_M_append(_S_convert(__detail::__effective_range(__source)));
	return *this;
      }
]=])
  set(concat_operator [=[
    template<typename _Source>
      __detail::_Path<_Source>&
      operator+=(_Source const& __x) { return concat(__x); }
]=])
  set(concat [=[
    template<typename _Source>
      __detail::_Path<_Source>&
      concat(_Source const& __x)
      {
	_M_concat(_S_convert(__detail::__effective_range(__x)));
	return *this;
      }
]=])
  set(members assign_operator assign append_operator append concat_operator concat)
  set(class_start "  class path\n  {")
  string(FIND "${header}" "${constructor}" at_constructor)
  string(FIND "${header}" "${class_start}" at_class)
  set(members_found ON)
  foreach(member IN LISTS members)
    string(FIND "${header}" "${${member}}" at_member)
    if(at_member EQUAL -1)
      set(members_found OFF)
    endif()
  endforeach()
  if(at_constructor GREATER -1 AND members_found AND at_class GREATER -1)
    set(narrow [=[
  // Added by Kovra's build (cmake/path_check.cmake): narrow text is not a path on Windows.
  template<typename _Sk>
    concept __kovra_narrow_text = is_same_v<_Sk, std::string> || is_same_v<_Sk, std::string_view>;
]=])
    set(deprecation "[[deprecated(\"text to path: use kovra::utf8_path (src/base/path_text.h)\")]]")
    string(REPLACE "_Path<_Source>>\n      path(" "_Path<_Source>>\n      requires (!__kovra_narrow_text<_Source>)\n      path(" checked_constructor "${constructor}")
    string(REPLACE "_Path<_Source>>\n      path(" "_Path<_Source>>\n      requires (__kovra_narrow_text<_Source>)\n      ${deprecation}\n      path(" refused_constructor "${constructor}")
    string(REPLACE "${constructor}" "${checked_constructor}${refused_constructor}" header "${header}")
    foreach(member IN LISTS members)
      string(REPLACE "template<typename _Source>\n" "template<typename _Source>\n      requires (!__kovra_narrow_text<_Source>)\n" checked "${${member}}")
      string(REPLACE "template<typename _Source>\n" "template<typename _Source>\n      requires (__kovra_narrow_text<_Source>)\n      ${deprecation}\n" refused "${${member}}")
      string(REPLACE "${${member}}" "${checked}${refused}" header "${header}")
    endforeach()
    string(REPLACE "${class_start}" "${narrow}${class_start}" header "${header}")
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
