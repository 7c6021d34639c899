# Builds the page into web/dist with scripts/build-web, unless web/dist/index.html
# is already newer than every source of the page (scripts/build-web was just
# run, as scripts/run and scripts/test do), then touches STAMP.
# Run as a script: cmake -DSOURCE_DIR=... -DSOURCES_FILE=... -DSTAMP=... -P build_page.cmake
set(index "${SOURCE_DIR}/web/dist/index.html")
file(STRINGS "${SOURCES_FILE}" sources)
set(fresh TRUE)
if(NOT EXISTS "${index}")
  set(fresh FALSE)
else()
  foreach(source IN LISTS sources)
    # IS_NEWER_THAN is also true for equal times: a tie counts as stale.
    if("${source}" IS_NEWER_THAN "${index}")
      set(fresh FALSE)
      break()
    endif()
  endforeach()
endif()
if(NOT fresh)
  execute_process(COMMAND bash "${SOURCE_DIR}/scripts/build-web" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "The page could not be built (scripts/build-web ended with ${status}).")
  endif()
endif()
if(NOT EXISTS "${index}")
  message(FATAL_ERROR "scripts/build-web left no ${index}: the page cannot be embedded.")
endif()
file(TOUCH "${STAMP}")
