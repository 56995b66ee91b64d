# The Blender add-on as Blender's "Install add-on" takes it: a zip holding the
# folder dunerise_height/ with its Python files (target blender_addon, in
# <build>/dunerise_height.zip). The Windows build puts dunerise.exe into the
# add-on's folder too, so that the installed add-on finds the program beside
# itself; the Linux one finds the installed program on PATH, and is installed
# under share/dunerise/.
include(GNUInstallDirs)
file(GLOB DUNERISE_ADDON_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/blender/dunerise_height/*.py)
set(DUNERISE_ADDON_ZIP ${CMAKE_BINARY_DIR}/dunerise_height.zip)
list(SORT DUNERISE_ADDON_SOURCES)
set(addon_stage ${CMAKE_BINARY_DIR}/blender_addon)
set(addon_members "")
foreach(source ${DUNERISE_ADDON_SOURCES})
  get_filename_component(name ${source} NAME)
  list(APPEND addon_members dunerise_height/${name})
endforeach()
set(addon_program "")
set(addon_depends "")
if(WIN32)
  set(addon_program $<TARGET_FILE:dunerise>)
  set(addon_depends dunerise)
  list(APPEND addon_members dunerise_height/dunerise.exe)
endif()
# The files' times are those of the project's version, not of the build, so
# that two builds of one tree give the same zip.
add_custom_command(OUTPUT ${DUNERISE_ADDON_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${addon_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${addon_stage}/dunerise_height
  COMMAND ${CMAKE_COMMAND} -E copy ${DUNERISE_ADDON_SOURCES} ${addon_program} ${addon_stage}/dunerise_height
  COMMAND ${CMAKE_COMMAND} -E chdir ${addon_stage}
          ${CMAKE_COMMAND} -E tar cf ${DUNERISE_ADDON_ZIP} --format=zip "--mtime=2000-01-01 00:00:00 UTC" ${addon_members}
  DEPENDS ${DUNERISE_ADDON_SOURCES} ${addon_depends}
  VERBATIM)
add_custom_target(blender_addon ALL DEPENDS ${DUNERISE_ADDON_ZIP})
if(NOT WIN32)
  install(FILES ${DUNERISE_ADDON_ZIP} DESTINATION ${CMAKE_INSTALL_DATADIR}/dunerise)
endif()
