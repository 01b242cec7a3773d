# The host's header-only JSON library for a cross build: a folder holding
# only its headers, so the cross compiler sees none of the host's others.
find_path(NLOHMANN_JSON_HOST_INCLUDE nlohmann/json.hpp PATHS /usr/include /usr/local/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT NLOHMANN_JSON_HOST_INCLUDE)
    set(nlohmann_json_FOUND FALSE)
    return()
endif()
set(_shim ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${_shim})
if(NOT EXISTS ${_shim}/nlohmann)
    file(CREATE_LINK ${NLOHMANN_JSON_HOST_INCLUDE}/nlohmann ${_shim}/nlohmann SYMBOLIC)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_shim})
endif()
