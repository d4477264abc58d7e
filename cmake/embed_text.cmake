# Writes the file TEXT as the C++ header HEADER. The run-time compilers see no file system, so each #include "file" is
# replaced by that file the first time, and by nothing after that.
cmake_minimum_required(VERSION 3.25)

cmake_path(GET TEXT PARENT_PATH folder)
cmake_path(GET TEXT FILENAME fileName)

file(READ ${TEXT} text)
set(included "")
while(text MATCHES "#include \"([^\"]+)\"\n")
    set(line "${CMAKE_MATCH_0}")
    set(name "${CMAKE_MATCH_1}")
    set(contents "")
    if(NOT name IN_LIST included)
        list(APPEND included ${name})
        file(READ ${folder}/${name} contents)
    endif()
    string(FIND "${text}" "${line}" start)
    string(LENGTH "${line}" length)
    math(EXPR end "${start} + ${length}")
    string(SUBSTRING "${text}" 0 ${start} before)
    string(SUBSTRING "${text}" ${end} -1 after)
    set(text "${before}${contents}${after}")
endwhile()

set(identifier "")
string(REGEX MATCHALL "[A-Za-z0-9]+" words ${fileName})
foreach(word IN LISTS words)
    string(SUBSTRING ${word} 0 1 initial)
    string(SUBSTRING ${word} 1 -1 rest)
    string(TOUPPER ${initial} initial)
    string(APPEND identifier ${initial}${rest})
endforeach()

file(WRITE ${HEADER} "// Generated from ${fileName}.
#pragma once

#include <string_view>

namespace NUVRA::Embedded {
inline constexpr std::string_view ${identifier} = R\"embedded(${text})embedded\";
}
")
