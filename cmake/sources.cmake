# Third-party libraries the core library links. Kept in one place so every
# subsystem adds its needs here and nowhere else.
function(ferrovanta_core_dependencies target)
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
  target_link_libraries(${target} PUBLIC PkgConfig::ICU)
  # The JSON reader's fast scanner; zstd for the compressed undo history.
  find_package(simdjson REQUIRED)
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
  target_link_libraries(${target} PUBLIC simdjson::simdjson PkgConfig::ZSTD)
  # Feedback and the update check: gzip attachments, ZIP export, HTTPS.
  find_package(ZLIB REQUIRED)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  target_link_libraries(${target} PUBLIC ZLIB::ZLIB PkgConfig::LIBZIP PkgConfig::CURL)
  # The console's line editor. Its header lies in the system's include folder;
  # only the library is linked, so no compile line of the library changes.
  pkg_check_modules(LIBEDIT REQUIRED libedit)
  target_link_libraries(${target} PUBLIC ${LIBEDIT_LINK_LIBRARIES})
  # The voice model: Oniguruma for the tokenizer's split pattern, OpenBLAS
  # (its pthread build) for the batched projections. Both are opened by the
  # voice code on first use instead of being linked: OpenBLAS starts its
  # threads as soon as it is loaded (which hangs forked children such as
  # death tests), and Oniguruma's POSIX regcomp/regexec would replace the C
  # library's in every program.
  pkg_check_modules(ONIG REQUIRED oniguruma)
  target_include_directories(${target} PRIVATE ${ONIG_INCLUDE_DIRS})
  target_link_libraries(${target} PUBLIC ${CMAKE_DL_LIBS})
  pkg_check_modules(OPENBLAS REQUIRED openblas)
  pkg_get_variable(OPENBLAS_LIBDIR openblas libdir)
  target_include_directories(${target} PRIVATE ${OPENBLAS_INCLUDE_DIRS})
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/voice/qwen2_model.cpp APPEND PROPERTY COMPILE_DEFINITIONS
               FERROVANTA_OPENBLAS_LIBRARY="${OPENBLAS_LIBDIR}/libopenblas.so.0")
endfunction()
