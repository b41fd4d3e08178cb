# A stand-in library of the maker's: a DLL that exports CreateVYKObject
# undecorated through its .def file.
function(vyk_standin_library target output_name def_file)
  add_library(${target} SHARED ${ARGN} ${def_file})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${output_name})
  target_link_libraries(${target} PRIVATE vyk_abi vyk_platform)
endfunction()
