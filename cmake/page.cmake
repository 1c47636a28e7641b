# The reader page and the set-up clips, built into the program. The page is assembled from page/,
# and every page/onboarding/*.mp3 is embedded beside it (see src/reader/embedded.h).
set(page_dir "${CMAKE_SOURCE_DIR}/page")
if(EXISTS "${page_dir}/index.html")
  file(GLOB page_sources CONFIGURE_DEPENDS "${page_dir}/index.html" "${page_dir}/style.css" "${page_dir}/js/*.js")
  file(GLOB clip_files CONFIGURE_DEPENDS "${page_dir}/onboarding/*.mp3")
  list(SORT clip_files)
  set(assembled_page "${CMAKE_BINARY_DIR}/page/index.html")
  add_custom_command(
    OUTPUT "${assembled_page}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/page"
    COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${page_dir} -DOUTPUT=${assembled_page} -P ${CMAKE_SOURCE_DIR}/cmake/assemble_page.cmake
    DEPENDS ${page_sources} "${CMAKE_SOURCE_DIR}/cmake/assemble_page.cmake"
    COMMENT "Assembling the reader page")
  set(embed_names "page")
  set(embed_files "${assembled_page}")
  foreach(clip IN LISTS clip_files)
    get_filename_component(clip_name "${clip}" NAME_WE)
    list(APPEND embed_names "onboarding-${clip_name}")
    list(APPEND embed_files "${clip}")
  endforeach()
  set(embedded_source "${CMAKE_BINARY_DIR}/generated/embedded_files.cpp")
  string(REPLACE ";" "\\;" embed_names_arg "${embed_names}")
  string(REPLACE ";" "\\;" embed_files_arg "${embed_files}")
  add_custom_command(
    OUTPUT "${embedded_source}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/generated"
    COMMAND ${CMAKE_COMMAND} "-DNAMES=${embed_names_arg}" "-DFILES=${embed_files_arg}" -DOUTPUT=${embedded_source} -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${embed_files} "${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake"
    COMMENT "Embedding the reader page and the set-up clips")
  list(APPEND LIRELLE_GENERATED_SOURCES "${embedded_source}")
  add_custom_target(reader_page DEPENDS "${assembled_page}")
endif()
