# Sourced by the scripts that run the .exe files: makes a fresh Wine prefix at
# $WINEPREFIX with one server for the whole run, started before anything else
# can start one. On a loaded machine wineboot now and then leaves a prefix
# without kernel32.dll; the prefix is then made once more from scratch.
# Needs $work (a scratch directory) and WINEPREFIX set.

# Wine takes its code page from the locale: with none set (a debootstrap root,
# a container) non-ASCII arguments and names reach the programs as garbage.
# Debian's glibc has C.UTF-8 built in.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
  export LC_ALL=C.UTF-8
fi

boot_wine_prefix() {
  local try
  for try in 1 2; do
    mkdir -p "$WINEPREFIX"
    wineserver -p
    # wineboot without 32-bit Wine says it cannot start syswow64 programs; harmless here.
    if wineboot -i >"$work/wineboot.log" 2>&1; then
      return 0
    fi
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  done
  cat "$work/wineboot.log"
  return 1
}
