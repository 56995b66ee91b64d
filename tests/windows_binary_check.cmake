# Checks of the built Windows program that need no Windows:
# - its import table names only DLLs that every Windows installs;
# - the objects built for AVX2 and AVX-512 hold no aligned moves of 256- or
#   512-bit values to or from memory (GCC cannot align the stack for their
#   spills there);
# - the zip holds the program, the README for Windows users (not the
#   developers' README.md, whose pictures it does not hold), its licence, the
#   licence texts of the libraries and where they came from, and the Blender
#   add-on with the program inside it.
#
#   cmake -DOBJDUMP=... -DPROGRAM=dunerise.exe -DOBJECTS_DIR=... -DZIP=... -P windows_binary_check.cmake
cmake_minimum_required(VERSION 3.16)
set(system_dlls KERNEL32.dll msvcrt.dll ADVAPI32.dll USER32.dll ntdll.dll)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "no import table found in ${PROGRAM}")
endif()
foreach(import ${imports})
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(STRIP "${dll}" dll)
  if(NOT dll IN_LIST system_dlls)
    message(FATAL_ERROR "${PROGRAM} needs ${dll}, which Windows does not ship")
  endif()
  message(STATUS "imports ${dll}")
endforeach()

file(GLOB_RECURSE avx2_objects ${OBJECTS_DIR}/*avx2*.obj)
file(GLOB_RECURSE avx512_objects ${OBJECTS_DIR}/*avx512*.obj)
if(NOT avx2_objects OR NOT avx512_objects)
  message(FATAL_ERROR "no AVX2 or no AVX-512 object found below ${OBJECTS_DIR}")
endif()
foreach(object ${avx2_objects} ${avx512_objects})
  execute_process(COMMAND ${OBJDUMP} -d ${object} OUTPUT_VARIABLE code)
  string(REGEX MATCHALL "vmov(aps|apd|dqa)[^\n]*%[yz]mm[^\n]*" aligned "${code}")
  list(FILTER aligned INCLUDE REGEX "\\(")
  if(aligned)
    list(GET aligned 0 first)
    message(FATAL_ERROR "${object} moves 256- or 512-bit values to or from memory aligned: ${first}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
string(REGEX REPLACE "\\.zip$" "" folder "${ZIP}")
get_filename_component(folder ${folder} NAME)
foreach(member dunerise.exe dunerise_height.zip README.txt LICENSE licenses/SOURCES.txt licenses/libjpeg-turbo/LICENSE.md licenses/libdeflate/COPYING licenses/minizip/copyright
               licenses/libz-mingw-w64/copyright licenses/mingw-w64-x86-64-dev/copyright
               licenses/gcc-mingw-w64-base/copyright)
  string(FIND "${listing}" "${folder}/${member}" at)
  if(failed OR at EQUAL -1)
    message(FATAL_ERROR "${ZIP} lacks ${folder}/${member}")
  endif()
endforeach()
string(FIND "${listing}" "${folder}/README.md" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "${ZIP} holds the developers' README.md, whose pictures it does not hold")
endif()

# The add-on's zip: its Python files and the program beside them, the same
# program as the one beside the add-on.
set(unpacked ${CMAKE_CURRENT_BINARY_DIR}/windows_zip_check)
file(REMOVE_RECURSE ${unpacked})
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE failed)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${unpacked}/${folder}/dunerise_height.zip
                WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE failed_inner)
if(failed OR failed_inner OR NOT EXISTS ${unpacked}/dunerise_height/__init__.py)
  message(FATAL_ERROR "${ZIP}: dunerise_height.zip lacks dunerise_height/__init__.py")
endif()
file(SHA256 ${unpacked}/dunerise_height/dunerise.exe inner_program)
file(SHA256 ${unpacked}/${folder}/dunerise.exe outer_program)
if(NOT inner_program STREQUAL outer_program)
  message(FATAL_ERROR "${ZIP}: dunerise_height.zip does not hold the zip's dunerise.exe")
endif()
file(REMOVE_RECURSE ${unpacked})
