# Embeds the kernel and shader texts of a folder in a target. data/lstm_gemm.cl becomes the header "data/lstm_gemm.cl.h",
# which defines the std::string_view NUVRA::Embedded::LstmGemmCl. Texts share code through .clh and .hlsli files.
# The folder lies in the current source folder, or in the one given after it.
function(velna_embed_texts target folder)
    set(base ${CMAKE_CURRENT_SOURCE_DIR})
    if(ARGC GREATER 2)
        set(base ${ARGV2})
    endif()
    set(from ${base}/${folder})
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
    set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_text.cmake)
    file(GLOB texts CONFIGURE_DEPENDS RELATIVE ${from} ${from}/*.cl ${from}/*.hlsl)
    file(GLOB shared CONFIGURE_DEPENDS ${from}/*.clh ${from}/*.hlsli)
    foreach(text IN LISTS texts)
        set(header ${generated}/${folder}/${text}.h)
        add_custom_command(OUTPUT ${header}
            COMMAND ${CMAKE_COMMAND} -DTEXT=${from}/${text} -DHEADER=${header} -P ${script}
            DEPENDS ${from}/${text} ${shared} ${script}
            COMMENT "Embedding ${folder}/${text}")
        target_sources(${target} PRIVATE ${header})
    endforeach()
    target_include_directories(${target} PUBLIC ${generated})
endfunction()
