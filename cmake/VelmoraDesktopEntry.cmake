# Run by `cmake --install`: writes the desktop entry for the prefix being
# installed to, so that the entry starts that very copy.  Set by the install
# rules before: VELMORA_DESKTOP_IN, VELMORA_BINDIR, VELMORA_DATADIR.
set(_exec "${CMAKE_INSTALL_PREFIX}/${VELMORA_BINDIR}/velmora")
# Exec takes the path as one quoted argument: inside the quotes \ " ` $ are
# escaped with a backslash, then the entry's string escaping doubles every
# backslash; a % is doubled as well.
string(REPLACE "\\" "\\\\" _exec "${_exec}")
string(REPLACE "\"" "\\\"" _exec "${_exec}")
string(REPLACE "`" "\\`" _exec "${_exec}")
string(REPLACE "$" "\\$" _exec "${_exec}")
string(REPLACE "\\" "\\\\" _exec "${_exec}")
string(REPLACE "%" "%%" _exec "${_exec}")
set(VELMORA_EXEC "\"${_exec}\"")
set(VELMORA_ICON velmora)
set(_entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${VELMORA_DATADIR}/applications/velmora.desktop")
message(STATUS "Installing: ${_entry}")
configure_file("${VELMORA_DESKTOP_IN}" "${_entry}" @ONLY)
