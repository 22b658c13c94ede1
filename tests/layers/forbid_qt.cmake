# Read into a configure with MIRVO_WIDGETS=OFF (as CMAKE_PROJECT_INCLUDE): any search for Qt
# fails that configure, so nothing that needs Qt can slip into the Qt-free build unnoticed.
# (CMAKE_DISABLE_FIND_PACKAGE_Qt6 alone would not do: it leaves REQUIRED searches alone.)
macro(find_package package)
  if("${package}" MATCHES "^Qt[0-9]*$")
    message(FATAL_ERROR "find_package(${package}) in a configure with MIRVO_WIDGETS=OFF")
  endif()
  _find_package(${ARGV})
endmacro()
