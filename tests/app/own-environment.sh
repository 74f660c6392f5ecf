# Sourced by the tests of the program, with $dir a folder of the test's own: the program's settings store,
# data and configuration lie there, and so do the leak checker's suppressions.
export TEVARO_REGISTRY=$dir/registry.reg XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config
# Leaks inside the third-party libraries the program loads are not its own (the test programs name the same).
printf 'leak:libfontconfig\nleak:libQt6\nleak:libglib\nleak:libgobject\nleak:libgstreamer\n' > "$dir/lsan.supp"
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$dir/lsan.supp
