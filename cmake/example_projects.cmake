# The example layouts ship beside each executable that lists them:
# <folder of the executable>/example-projects/{en,fr}.
file(GLOB_RECURSE FERROVANTA_EXAMPLE_FILES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/example-projects/en/* ${CMAKE_SOURCE_DIR}/example-projects/fr/*)

function(ferrovanta_copy_example_projects target)
  get_target_property(out_dir ${target} BINARY_DIR)
  string(MD5 key "${out_dir}")
  set(copy_target example_projects_${key})
  if(NOT TARGET ${copy_target})
    set(stamp ${out_dir}/example-projects/.copied)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${out_dir}/example-projects/en ${out_dir}/example-projects/fr
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/example-projects/en ${out_dir}/example-projects/en
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/example-projects/fr ${out_dir}/example-projects/fr
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${FERROVANTA_EXAMPLE_FILES}
      COMMENT "Copying the example projects to ${out_dir}"
      VERBATIM)
    add_custom_target(${copy_target} DEPENDS ${stamp})
  endif()
  add_dependencies(${target} ${copy_target})
endfunction()
