# The program's executables: the desktop window and the headless test host.
# Each host lives in src/hosts/<name>/ and its entry in src/apps/. A host is a
# static library too, so tests can drive it in-process.

file(GLOB_RECURSE DESKTOP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/hosts/desktop/*.cpp)
file(GLOB_RECURSE HEADLESS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/hosts/headless/*.cpp)

if(FERROVANTA_BUILD_DESKTOP)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  if(DESKTOP_SOURCES)
    add_library(ferrovanta_desktop_host STATIC ${DESKTOP_SOURCES})
    target_link_libraries(ferrovanta_desktop_host PUBLIC ferrovanta_core ferrovanta_assets PkgConfig::GTK3 PkgConfig::WEBKIT)
    if(FERROVANTA_SANITIZE)
      # JavaScriptCore releases its shared pointers through the std::shared_ptr
      # code the executable exports; the type check would take its types for
      # corrupt objects. The first copy linked comes from this library.
      target_compile_options(ferrovanta_desktop_host PUBLIC -fno-sanitize=vptr)
    endif()
    add_executable(ferrovanta ${CMAKE_SOURCE_DIR}/src/apps/desktop_main.cpp)
    target_link_libraries(ferrovanta PRIVATE ferrovanta_desktop_host)
  else()
    add_executable(ferrovanta ${CMAKE_SOURCE_DIR}/src/apps/desktop_main.cpp)
    target_link_libraries(ferrovanta PRIVATE ferrovanta_core ferrovanta_assets PkgConfig::GTK3 PkgConfig::WEBKIT)
  endif()
endif()

if(HEADLESS_SOURCES)
  add_library(ferrovanta_headless_host STATIC ${HEADLESS_SOURCES})
  target_link_libraries(ferrovanta_headless_host PUBLIC ferrovanta_core ferrovanta_assets)
  add_executable(ferrovanta-headless ${CMAKE_SOURCE_DIR}/src/apps/headless_main.cpp)
  target_link_libraries(ferrovanta-headless PRIVATE ferrovanta_headless_host)
endif()
