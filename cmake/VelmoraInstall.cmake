# cmake --install: the program folder goes to <prefix>/lib/velmora as the
# build laid it out (tool links included), <prefix>/bin/velmora points at the
# program, and the desktop entry and icon go where desktops look for them.
include(GNUInstallDirs)
set(VELMORA_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/velmora)

install(DIRECTORY ${VELMORA_PROGRAM_DIR}/
        DESTINATION ${VELMORA_INSTALL_DIR}
        USE_SOURCE_PERMISSIONS
        PATTERN "res/tmp/*" EXCLUDE)
# The temp folder is shared by the people who use an installed copy.
install(DIRECTORY DESTINATION ${VELMORA_INSTALL_DIR}/res/tmp
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE
                              GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
install(CODE "
  set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${_bin}\")
  file(CREATE_LINK \"../${VELMORA_INSTALL_DIR}/velmora\" \"\${_bin}/velmora\" SYMBOLIC)
  execute_process(COMMAND chmod 1777 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VELMORA_INSTALL_DIR}/res/tmp\")
")
if(EXISTS ${CMAKE_SOURCE_DIR}/res/velmora.desktop)
  install(FILES ${CMAKE_SOURCE_DIR}/res/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
foreach(icon velmora.svg velmora.png)
  if(EXISTS ${CMAKE_SOURCE_DIR}/res/${icon})
    if(icon MATCHES "svg$")
      install(FILES ${CMAKE_SOURCE_DIR}/res/${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    else()
      install(FILES ${CMAKE_SOURCE_DIR}/res/${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
    endif()
  endif()
endforeach()
