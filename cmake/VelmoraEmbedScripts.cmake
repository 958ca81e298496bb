# Builds script files into a program as C++ string constants.
#
#   velmora_embed_scripts(<header> <namespace> <file.js>...)
# makes <header> (in the build tree) hold, in namespace <namespace>, one
#   inline constexpr char <name>[] = R"...(<file's text>)...";
# per file, <name> being the file's name without ".js" ("encode_text.js"
# gives encode_text).  The header is written again whenever a file changes.
#
# Run with -P, the same file writes one header:
#   cmake -DOUTPUT=<header> -DNAMESPACE=<ns> -DINPUTS=<a.js|b.js> -P VelmoraEmbedScripts.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" _inputs "${INPUTS}")
  set(_text "// Written by the build from the scripts below; edit those, not this file.\n#pragma once\n\nnamespace ${NAMESPACE} {\n")
  foreach(_file ${_inputs})
    get_filename_component(_name ${_file} NAME_WE)
    get_filename_component(_shown ${_file} NAME)
    file(READ ${_file} _script)
    string(FIND "${_script}" ")velmora_script\"" _clash)
    if(NOT _clash EQUAL -1)
      message(FATAL_ERROR "${_file} holds the end mark of the raw string")
    endif()
    string(APPEND _text "\n// ${_shown}\ninline constexpr char ${_name}[] = R\"velmora_script(${_script})velmora_script\";\n")
  endforeach()
  string(APPEND _text "\n}  // namespace ${NAMESPACE}\n")
  file(WRITE ${OUTPUT} "${_text}")
  return()
endif()

set(VELMORA_EMBED_SCRIPTS_TOOL ${CMAKE_CURRENT_LIST_FILE})

function(velmora_embed_scripts header namespace)
  string(REPLACE ";" "|" _inputs "${ARGN}")
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${header} -DNAMESPACE=${namespace} -DINPUTS=${_inputs}
            -P ${VELMORA_EMBED_SCRIPTS_TOOL}
    DEPENDS ${ARGN} ${VELMORA_EMBED_SCRIPTS_TOOL}
    COMMENT "Building in ${namespace} scripts"
    VERBATIM)
endfunction()
