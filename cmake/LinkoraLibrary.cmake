# One static library per layer. Each library publishes its headers, and only those, under
# an include folder of its own in the build tree (include/<library>/<folder>/<header>), so
# a source sees exactly the headers of the libraries it links: an include that runs the
# wrong way between layers finds no file and fails the build.
#
#   linkora_library(<name> BASE <include root> SOURCES <files...> [LINKS <targets...>])
#
# Headers are published by the path they have below BASE, which is how they are included
# ("gateway/ChannelRecord.h"). LINKS are public: a library's users see what it builds on.
function(linkora_library name)
  cmake_parse_arguments(L "" "BASE" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  set(published ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${published})
  foreach(source ${L_SOURCES})
    get_filename_component(absolute ${source} ABSOLUTE)
    if(absolute MATCHES "\\.h$" AND NOT absolute MATCHES "^${CMAKE_BINARY_DIR}/")
      file(RELATIVE_PATH relative ${L_BASE} ${absolute})
      get_filename_component(folder ${published}/${relative} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${absolute} ${published}/${relative} SYMBOLIC COPY_ON_ERROR)
    endif()
  endforeach()
  target_include_directories(${name} PUBLIC ${published})
  target_link_libraries(${name} PUBLIC linkora_cfg ${L_LINKS})
  set_target_properties(${name} PROPERTIES LINKORA_PUBLISHED ${published})
endfunction()
