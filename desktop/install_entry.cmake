# Installs the desktop entry with the installed program's path in its Exec
# line, so a launcher or xdg-open starts it without the install's bin folder
# on PATH. Runs at install time, when the prefix (--prefix) is known; the
# install rule sets KIVO_ENTRY (the entry in the sources), KIVO_ENTRY_WRITTEN
# (where the entry for this prefix is written in the build tree), KIVO_BINDIR
# and KIVO_DATADIR.
set(bin_dir "${KIVO_BINDIR}")
if(NOT IS_ABSOLUTE "${bin_dir}")
  set(bin_dir "${CMAKE_INSTALL_PREFIX}/${bin_dir}")
endif()
set(data_dir "${KIVO_DATADIR}")
if(NOT IS_ABSOLUTE "${data_dir}")
  set(data_dir "${CMAKE_INSTALL_PREFIX}/${data_dir}")
endif()
# An Exec argument in double quotes: ", `, $ and \ take a backslash, and the
# entry's own string escapes double every backslash.
set(program "${bin_dir}/kivo")
string(REPLACE "\\" "\\\\" program "${program}")
string(REGEX REPLACE "([\"`$])" "\\\\\\1" program "${program}")
string(REPLACE "\\" "\\\\" program "${program}")
file(READ "${KIVO_ENTRY}" entry)
string(REPLACE "Exec=kivo " "Exec=\"${program}\" " entry "${entry}")
file(WRITE "${KIVO_ENTRY_WRITTEN}" "${entry}")
file(INSTALL DESTINATION "${data_dir}/applications" TYPE FILE FILES "${KIVO_ENTRY_WRITTEN}")
