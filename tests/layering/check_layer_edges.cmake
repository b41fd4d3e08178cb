cmake_minimum_required(VERSION 3.20)

# Compares the includes of each layer with the edges it declares, and the
# includes of its headers from outside it with the headers it exports.
#
#   cmake -DSOURCE_DIR=<tree> -DEDGES_FILE=<file> [-DCONSUMERS=folder,...]
#         -P check_layer_edges.cmake
#
# EDGES_FILE holds one line per layer: NAME|PUBLIC,...|PRIVATE,...|EXPORTS,...
# (the layers its headers may include, those only its sources include, and
# the headers, paths inside its folder, that others may include; "*" or no
# fourth field: every header). Every file under <tree>/NAME belongs to the
# layer. An include "X/..." of another layer X must be a declared edge; a
# header may include public edges only; a public edge must be included by a
# header, a private one by some file; no edge is declared both ways. An
# include of X's header from outside X (from another layer, or from the
# folders CONSUMERS, which see the exports too) must name an export of X; an
# exported header may include only exported headers of its layer; each export
# must be a header of the folder that is included from outside it or by an
# exported header. Each breach is one line, and any fails the run.

file(STRINGS "${EDGES_FILE}" lines)
set(layers)
foreach(line ${lines})
  string(REPLACE "|" ";" fields "${line}|||")
  list(GET fields 0 name)
  list(GET fields 1 public)
  list(GET fields 2 private)
  list(GET fields 3 exports)
  string(REPLACE "," ";" public "${public}")
  string(REPLACE "," ";" private "${private}")
  string(REPLACE "," ";" exports "${exports}")
  list(APPEND layers ${name})
  set(public_${name} ${public})
  set(private_${name} ${private})
  if(exports STREQUAL "" OR exports STREQUAL "*")
    set(exports_all_${name} TRUE)
  else()
    set(exports_all_${name} FALSE)
  endif()
  set(exports_${name} ${exports})
  set(exports_used_${name})
endforeach()

set(breaches 0)
function(breach)
  string(CONCAT text ${ARGV})
  message("${text}")
  math(EXPR count "${breaches} + 1")
  set(breaches ${count} PARENT_SCOPE)
endfunction()

# The layer's header `header` ("X/path") included by `file` of `from` (a
# layer or a consumer): an export of X, or a breach.
macro(check_export file from used header)
  string(LENGTH "${used}/" export_prefix)
  string(SUBSTRING "${header}" ${export_prefix} -1 export_path)
  if(NOT exports_all_${used})
    if(NOT export_path IN_LIST exports_${used})
      if(NOT from STREQUAL used)
        breach("${file}: includes ${header}, which layer ${used} does not export")
      endif()
    else()
      list(APPEND exports_used_${used} "${export_path}")
    endif()
  endif()
endmacro()

set(include_line "^[ \t]*#[ \t]*include[ \t]+\"[a-z_]+/[^\"]+\"")
set(include_path "^[ \t]*#[ \t]*include[ \t]+\"(([a-z_]+)/[^\"]+)\".*")

string(REPLACE "," ";" consumers "${CONSUMERS}")
foreach(consumer ${consumers})
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${consumer}/*.h"
       "${SOURCE_DIR}/${consumer}/*.cpp")
  foreach(file ${files})
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "${include_line}")
    foreach(include ${includes})
      string(REGEX REPLACE "${include_path}" "\\2" used "${include}")
      string(REGEX REPLACE "${include_path}" "\\1" header "${include}")
      if(used IN_LIST layers)
        check_export("${file}" "${consumer}" "${used}" "${header}")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(layer ${layers})
  set(from_headers)
  set(from_sources)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${layer}/*.h"
       "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(file ${files})
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "${include_line}")
    string(LENGTH "${layer}/" prefix)
    string(SUBSTRING "${file}" ${prefix} -1 inside)
    list(FIND exports_${layer} "${inside}" file_exported)
    foreach(include ${includes})
      string(REGEX REPLACE "${include_path}" "\\2" used "${include}")
      string(REGEX REPLACE "${include_path}" "\\1" header "${include}")
      list(FIND layers "${used}" known)
      if(known EQUAL -1)
        continue()
      endif()
      if(used STREQUAL layer)
        # Only what an exported header includes of its own layer counts.
        if(NOT exports_all_${layer} AND NOT file_exported EQUAL -1)
          check_export("${file}" "${layer}" "${used}" "${header}")
          if(NOT export_path IN_LIST exports_${layer})
            breach("${file}: an exported header includes ${header}, "
                   "which layer ${layer} does not export")
          endif()
        endif()
        continue()
      endif()
      check_export("${file}" "${layer}" "${used}" "${header}")
      list(FIND public_${layer} "${used}" is_public)
      list(FIND private_${layer} "${used}" is_private)
      if(is_public EQUAL -1 AND is_private EQUAL -1)
        breach("${file}: includes ${used}/, an edge that layer ${layer} does not declare")
      elseif(file MATCHES "\\.h$" AND is_public EQUAL -1)
        breach("${file}: a header includes ${used}/, which layer ${layer} declares private")
      endif()
      if(file MATCHES "\\.h$")
        list(APPEND from_headers ${used})
      else()
        list(APPEND from_sources ${used})
      endif()
    endforeach()
  endforeach()
  foreach(edge ${public_${layer}})
    list(FIND from_headers "${edge}" in_header)
    list(FIND from_sources "${edge}" in_source)
    list(FIND private_${layer} "${edge}" also_private)
    if(NOT also_private EQUAL -1)
      breach("layer ${layer}: declares ${edge} both public and private")
    elseif(in_header EQUAL -1 AND in_source EQUAL -1)
      breach("layer ${layer}: declares ${edge}, which no include uses")
    elseif(in_header EQUAL -1)
      breach("layer ${layer}: declares ${edge} public, which only its sources include")
    endif()
  endforeach()
  foreach(edge ${private_${layer}})
    list(FIND from_headers "${edge}" in_header)
    list(FIND from_sources "${edge}" in_source)
    if(in_header EQUAL -1 AND in_source EQUAL -1)
      breach("layer ${layer}: declares ${edge}, which no include uses")
    endif()
  endforeach()
endforeach()

foreach(layer ${layers})
  if(exports_all_${layer})
    continue()
  endif()
  foreach(export ${exports_${layer}})
    if(NOT EXISTS "${SOURCE_DIR}/${layer}/${export}")
      breach("layer ${layer}: exports ${export}, which it does not hold")
    elseif(NOT export IN_LIST exports_used_${layer})
      breach("layer ${layer}: exports ${export}, which no other layer includes")
    endif()
  endforeach()
endforeach()

if(breaches GREATER 0)
  message(FATAL_ERROR "${breaches} include(s) or edge(s) disagree with the declared layers")
endif()
list(LENGTH layers count)
message("the includes of ${count} layers match their declared edges")
