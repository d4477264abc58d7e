# Adds every .cpp file below the given folder to a target. The folders are the build's only list of sources.
function(velna_add_sources target folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    target_sources(${target} PRIVATE ${sources})
endfunction()
