# Third-party libraries the core library links. Kept in one place so every
# subsystem adds its needs here and nowhere else.
function(ferrovanta_core_dependencies target)
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
  target_link_libraries(${target} PUBLIC PkgConfig::ICU)
endfunction()
