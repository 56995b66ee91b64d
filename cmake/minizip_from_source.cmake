# minizip's unzip API, built from zlib's own contrib/minizip in Debian's zlib
# source package: the same sources the Windows program links
# (scripts/build-windows-deps.sh). Debian's libminizip1 on Linux is the older
# 1.1 release, which looks for zip64 sizes by comparing the 32-bit fields with
# (unsigned long)-1; where unsigned long has 64 bits that never matches, so
# its zip64 entries keep the size 4294967295 and cannot be read.
#
# DUNERISE_MINIZIP_SOURCE names a contrib/minizip folder to build instead;
# empty, the sources are fetched once into <build>/sources with
# scripts/debian-source.sh. Defines the target dunerise_minizip.
set(DUNERISE_MINIZIP_SOURCE "" CACHE PATH "zlib's contrib/minizip folder to build the unzip API from")
if(NOT DUNERISE_MINIZIP_SOURCE)
  execute_process(
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/debian-source.sh zlib ${CMAKE_BINARY_DIR}/sources
    OUTPUT_VARIABLE zlib_tree OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0 OR NOT EXISTS ${zlib_tree}/contrib/minizip/unzip.c)
    message(FATAL_ERROR "The source of Debian's zlib package could not be unpacked; "
                        "set DUNERISE_MINIZIP_SOURCE to a contrib/minizip folder")
  endif()
  set(DUNERISE_MINIZIP_SOURCE ${zlib_tree}/contrib/minizip CACHE PATH "" FORCE)
endif()

# zip.c serves the tests and benchmarks, which write archives; the program
# calls only the unzip API, so a static link leaves zip.o out of it.
add_library(dunerise_minizip STATIC ${DUNERISE_MINIZIP_SOURCE}/unzip.c ${DUNERISE_MINIZIP_SOURCE}/ioapi.c
                                    ${DUNERISE_MINIZIP_SOURCE}/zip.c)
# Its headers are found as <unzip.h>, before any installed copy.
target_include_directories(dunerise_minizip SYSTEM BEFORE PUBLIC ${DUNERISE_MINIZIP_SOURCE})
target_link_libraries(dunerise_minizip PUBLIC ZLIB::ZLIB)
# Not our code: its own warnings are not ours to fix.
target_compile_options(dunerise_minizip PRIVATE -w)
set_target_properties(dunerise_minizip PROPERTIES POSITION_INDEPENDENT_CODE ON)
