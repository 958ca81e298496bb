# cmake --install: the program folder goes to <prefix>/lib/velmora as the
# build laid it out (tool links included), <prefix>/bin/velmora points at the
# program, and the desktop entry and icon go where desktops look for them.
# What depends on the prefix is worked out when installing, so
# `cmake --install <build> --prefix <any folder>` gives a copy that works there.
include(GNUInstallDirs)
set(VELMORA_INSTALL_DIR lib/velmora)

# Left out: the build's desktop entry, which starts the build's copy, the
# folders that older builds made for runs of their own copy, and the
# pseudo-translations (en_XA, ar_XB), which are for trying the screens.  Nothing
# is written into the installed folder when it runs.
#
# The installed folder is writable by its owner alone, whatever the umask of
# the build and of the install: its pages get the bridge only then.
install(DIRECTORY ${VELMORA_PROGRAM_DIR}/
        DESTINATION ${VELMORA_INSTALL_DIR}
        USE_SOURCE_PERMISSIONS
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                              WORLD_READ WORLD_EXECUTE
        REGEX "/res/tmp$" EXCLUDE
        REGEX "/locale/(en_XA|ar_XB)$" EXCLUDE
        REGEX "/res/js/i18n/(en_XA|ar_XB)\\.js$" EXCLUDE
        REGEX "/Ringtones$" EXCLUDE
        REGEX "/velmora/velmora\\.desktop$" EXCLUDE)
install(CODE "
  set(_folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VELMORA_INSTALL_DIR}\")
  execute_process(COMMAND chmod -R go-w \"\${_folder}\" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR \"could not close \${_folder} to others' writes\")
  endif()
")

if(VELMORA_WITH_GUI)
  # The command on the path: a relative link, so the tree can be moved.
  file(RELATIVE_PATH _velmora_link /p/${CMAKE_INSTALL_BINDIR} /p/${VELMORA_INSTALL_DIR}/velmora)
  install(CODE "
    set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${_bin}\")
    message(STATUS \"Installing: \${_bin}/velmora\")
    file(CREATE_LINK \"${_velmora_link}\" \"\${_bin}/velmora\" SYMBOLIC)
  ")
  # The desktop entry starts the command of this very prefix.
  install(CODE "
    set(VELMORA_DESKTOP_IN \"${CMAKE_SOURCE_DIR}/res/velmora.desktop.in\")
    set(VELMORA_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(VELMORA_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  ")
  install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/VelmoraDesktopEntry.cmake)
  install(FILES ${CMAKE_SOURCE_DIR}/res/velmora.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${CMAKE_SOURCE_DIR}/res/velmora.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
  # What software centres show of the program.
  install(FILES ${VELMORA_METAINFO}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
          RENAME example.velmora.Velmora.metainfo.xml)
  install(FILES ${VELMORA_MAN_PAGE}
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
