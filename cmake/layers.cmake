# The product's layers, each one library over one folder of the source tree.
#
# Code names every header by its path from the top of the source tree
# ("rules/filter_rule.h"). A target does not see that whole tree: each folder
# is exposed through an include root of its own under the build tree, which
# holds nothing but a link named like the folder. A layer's target adds its
# own root and gets the roots of the layers it links, so an include of a
# layer that it does not name finds no file and fails to build.

set(VYK_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include_roots)

# The include root that exposes `folder` (a folder at the top of the source
# tree) as "folder/...".
function(vyk_include_root folder out_var)
  set(root ${VYK_INCLUDE_ROOTS}/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out_var} ${root} PARENT_SCOPE)
endfunction()

# vyk_layer(NAME [SOURCES file...] [USES layer...] [PRIVATE_USES layer...]
#           [LIBRARIES lib...])
# Makes the target vyk_NAME over the folder NAME. Without sources it is a
# library of headers only. USES names the layers that its headers include
# (public edges: whoever includes its headers sees them too); PRIVATE_USES
# those that only its sources include; LIBRARIES anything else it links.
# tests/layering compares these edges with the includes of the folder.
function(vyk_layer name)
  cmake_parse_arguments(LAYER "" "" "SOURCES;USES;PRIVATE_USES;LIBRARIES" ${ARGN})
  vyk_include_root(${name} root)
  set(target vyk_${name})
  set(edges)
  foreach(used ${LAYER_USES})
    list(APPEND edges vyk_${used})
  endforeach()
  set(private_edges)
  foreach(used ${LAYER_PRIVATE_USES})
    list(APPEND private_edges vyk_${used})
  endforeach()
  string(REPLACE ";" "," public_list "${LAYER_USES}")
  string(REPLACE ";" "," private_list "${LAYER_PRIVATE_USES}")
  set_property(GLOBAL APPEND PROPERTY VYK_LAYER_EDGES "${name}|${public_list}|${private_list}")
  if(LAYER_SOURCES)
    add_library(${target} STATIC ${LAYER_SOURCES})
    # The product's own code builds without warnings.
    target_compile_options(${target} PRIVATE -Werror)
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC vyk_options ${edges} ${LAYER_LIBRARIES})
    target_link_libraries(${target} PRIVATE ${private_edges})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE vyk_options ${edges} ${LAYER_LIBRARIES})
  endif()
endfunction()

# The sources of a layer's folder, not of its subfolders.
function(vyk_layer_sources folder out_var)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
