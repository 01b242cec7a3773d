# embed_files(target name=path ...): embeds files in a target; the program
# finds them by name through Resources.h.
function(embed_files target)
    set(entries "")
    set(deps "")
    foreach(entry IN LISTS ARGN)
        string(FIND "${entry}" "=" eq)
        math(EXPR start "${eq} + 1")
        string(SUBSTRING "${entry}" ${start} -1 path)
        list(APPEND deps "${path}")
        list(APPEND entries "${entry}")
    endforeach()
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded.cpp")
    # The list goes by file: semicolons do not survive a custom command. It is
    # rewritten only when it changes, so that configuring again embeds nothing.
    list(JOIN entries "\n" lines)
    file(CONFIGURE OUTPUT "${out}.list" CONTENT "${lines}\n" @ONLY)
    add_custom_command(
        OUTPUT "${out}"
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} -DLIST=${out}.list -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
        DEPENDS ${deps} "${out}.list" ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
        COMMENT "Embedding files in ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE "${out}")
endfunction()

# embed_program_files(target definition [SKIN file] [EXTRA name=path ...]):
# the form definition and the files it refers to (glyphs, icon, skin). A
# test may give another stored skin, and files of its own beside them.
function(embed_program_files target definition)
    cmake_parse_arguments(ARG "" "SKIN" "EXTRA" ${ARGN})
    if(NOT ARG_SKIN)
        set(ARG_SKIN ${SKIN_FILE})
    endif()
    add_dependencies(${target} program_files)
    embed_files(${target} "TForm1.json=${definition}" ${GLYPH_ENTRIES} "MAINICON.ico=${ICON_DIR}/MAINICON.ico"
                "skin.rskn=${ARG_SKIN}" ${ARG_EXTRA})
endfunction()
