# The product's layers, each one library over one folder of the source tree.
#
# Code names every header by its path from the top of the source tree
# ("rules/filter_rule.h"). A target does not see that whole tree: each folder
# is exposed through an include root of its own under the build tree, which
# holds nothing but a link named like the folder. A layer's target adds its
# own root and gets the roots of the layers it links, so an include of a
# layer that it does not name finds no file and fails to build. What it gets
# of a layer it links is that layer's export root: links to the headers the
# layer exports and to no other, so that a header internal to a layer
# cannot be included from outside it either. Tests, benchmarks and fuzz
# targets see every layer's whole folder.

set(VYK_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include_roots)
set(VYK_EXPORT_ROOTS ${CMAKE_BINARY_DIR}/export_roots)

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

# The include root that exposes `headers` of the folder `name` (paths inside
# it) as "name/...", each a link of its own; links of headers no longer
# exported go.
function(vyk_export_root name headers out_var)
  set(root ${VYK_EXPORT_ROOTS}/${name})
  file(MAKE_DIRECTORY ${root}/${name})
  file(GLOB_RECURSE present LIST_DIRECTORIES false RELATIVE ${root}/${name} ${root}/${name}/*)
  foreach(link ${present})
    if(NOT link IN_LIST headers)
      file(REMOVE ${root}/${name}/${link})
    endif()
  endforeach()
  foreach(header ${headers})
    set(source ${CMAKE_SOURCE_DIR}/${name}/${header})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "layer ${name} exports ${header}, which its folder does not hold")
    endif()
    if(NOT IS_SYMLINK ${root}/${name}/${header})
      get_filename_component(folder ${root}/${name}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${source} ${root}/${name}/${header} SYMBOLIC)
    endif()
  endforeach()
  set(${out_var} ${root} PARENT_SCOPE)
endfunction()

# vyk_layer(NAME [SOURCES file...] [USES layer...] [PRIVATE_USES layer...]
#           [LIBRARIES lib...] [EXPORTS header... | EXPORTS_ALL])
# Makes the target vyk_NAME over the folder NAME. Without sources it is a
# library of headers only. USES names the layers that its headers include
# (public edges: whoever includes its headers sees them too); PRIVATE_USES
# those that only its sources include; LIBRARIES anything else it links.
# EXPORTS names the headers (paths inside the folder) that other layers,
# the stand-ins and the tools may include; EXPORTS_ALL exports every header
# of the folder. tests/layering compares these edges and exports with the
# includes of the folders.
function(vyk_layer name)
  cmake_parse_arguments(LAYER "EXPORTS_ALL" "" "SOURCES;USES;PRIVATE_USES;LIBRARIES;EXPORTS"
                        ${ARGN})
  vyk_include_root(${name} root)
  set_property(GLOBAL APPEND PROPERTY VYK_LAYER_ROOTS ${root})
  if(LAYER_EXPORTS_ALL)
    set(export_root ${root})
    set(export_list "*")
  else()
    vyk_export_root(${name} "${LAYER_EXPORTS}" export_root)
    string(REPLACE ";" "," export_list "${LAYER_EXPORTS}")
  endif()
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
  set_property(GLOBAL APPEND PROPERTY VYK_LAYER_EDGES
               "${name}|${public_list}|${private_list}|${export_list}")
  if(LAYER_SOURCES)
    add_library(${target} STATIC ${LAYER_SOURCES})
    # The product's own code builds without warnings.
    target_compile_options(${target} PRIVATE -Werror)
    target_include_directories(${target} PRIVATE ${root} INTERFACE ${export_root})
    target_link_libraries(${target} PUBLIC vyk_options ${edges} ${LAYER_LIBRARIES})
    target_link_libraries(${target} PRIVATE ${private_edges})
  elseif(LAYER_EXPORTS_ALL)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE vyk_options ${edges} ${LAYER_LIBRARIES})
  else()
    message(FATAL_ERROR "layer ${name} holds headers only: it exports them all (EXPORTS_ALL)")
  endif()
endfunction()

# The sources of a layer's folder, not of its subfolders.
function(vyk_layer_sources folder out_var)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
