# Third-party libraries the core library links. Kept in one place so every
# subsystem adds its needs here and nowhere else.
function(ferrovanta_core_dependencies target)
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
  target_link_libraries(${target} PUBLIC PkgConfig::ICU)
  # The voice model: Oniguruma for the tokenizer's split pattern, OpenBLAS
  # (its pthread build) for the batched projections.
  pkg_check_modules(ONIG REQUIRED IMPORTED_TARGET oniguruma)
  pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)
  target_link_libraries(${target} PUBLIC PkgConfig::ONIG PkgConfig::OPENBLAS)
endfunction()
