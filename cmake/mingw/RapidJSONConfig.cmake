# Debian's RapidJSON headers for the Windows build. Their own package file
# gives /usr/include, the host's C library headers included, as the folder to
# search; here a folder in the build tree holds a link to the rapidjson/
# headers alone.
set(qbt_rapidjson_headers /usr/include/rapidjson)
if(NOT EXISTS ${qbt_rapidjson_headers}/rapidjson.h)
  set(RapidJSON_FOUND FALSE)
  set(RapidJSON_NOT_FOUND_MESSAGE "no RapidJSON headers in ${qbt_rapidjson_headers}; install rapidjson-dev")
  return()
endif()
set(RAPIDJSON_INCLUDE_DIRS ${CMAKE_BINARY_DIR}/rapidjson-include)
file(MAKE_DIRECTORY ${RAPIDJSON_INCLUDE_DIRS})
file(CREATE_LINK ${qbt_rapidjson_headers} ${RAPIDJSON_INCLUDE_DIRS}/rapidjson SYMBOLIC)
set(RapidJSON_INCLUDE_DIRS ${RAPIDJSON_INCLUDE_DIRS})
