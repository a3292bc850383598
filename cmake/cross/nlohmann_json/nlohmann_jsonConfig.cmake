# nlohmann/json for a cross build. The library is headers only; they are copied into the
# build tree so that the build machine's include directory never reaches the target's
# include path. NERB_NLOHMANN_SOURCE_DIR holds the installed headers (the folder that
# contains nlohmann/json.hpp); NERB_NLOHMANN_INCLUDE_DIR is where the copy goes.
if(NOT TARGET nlohmann_json::nlohmann_json)
  if(NOT NERB_NLOHMANN_SOURCE_DIR)
    set(NERB_NLOHMANN_SOURCE_DIR /usr/include)
  endif()
  if(NOT EXISTS "${NERB_NLOHMANN_SOURCE_DIR}/nlohmann/json.hpp")
    set(nlohmann_json_FOUND FALSE)
    set(nlohmann_json_NOT_FOUND_MESSAGE
        "no nlohmann/json.hpp under ${NERB_NLOHMANN_SOURCE_DIR} (set NERB_NLOHMANN_SOURCE_DIR)")
    return()
  endif()
  if(NOT NERB_NLOHMANN_INCLUDE_DIR)
    set(NERB_NLOHMANN_INCLUDE_DIR "${CMAKE_BINARY_DIR}/cross-include"
        CACHE PATH "Folder holding nlohmann/json.hpp for the cross build")
  endif()
  file(COPY "${NERB_NLOHMANN_SOURCE_DIR}/nlohmann" DESTINATION "${NERB_NLOHMANN_INCLUDE_DIR}")
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${NERB_NLOHMANN_INCLUDE_DIR}")
endif()
set(nlohmann_json_FOUND TRUE)
