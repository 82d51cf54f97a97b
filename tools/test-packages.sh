#!/usr/bin/env bash
# Builds the packages and uses each as a user would:
#   - `cmake --install` into a scratch prefix;
#   - the .deb (build-pkg/): installed with dpkg and removed again when run as
#     root (CI's throwaway machine), otherwise unpacked with dpkg-deb -x; its
#     programs run the end-to-end tests, and lintian judges it (if installed);
#   - the source tarball (build-pkg/): unpacked and built;
#   - the Windows zip (build-win/): unpacked, its .exe files run under Wine.
# Every copy of the programs hashes a real file and checks it; every manual
# page is rendered. Installs no system packages: needs dpkg-dev, man-db,
# groff-base, g++-mingw-w64-x86-64-posix, wine and wine64; lintian if present.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

work=$(mktemp -d "${TMPDIR:-/tmp}/packages-XXXXXX")
installed_deb=
wine_started=
finish() {
  if [ -n "$wine_started" ]; then wineserver -k 2>/dev/null && wineserver -w 2>/dev/null || true; fi
  if [ -n "$installed_deb" ]; then dpkg -r tolvane-vintor >/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT

fail() {
  [ -s stderr.out ] && cat stderr.out >&3
  echo "FAILED: $*" >&3
  exit 1
}
exec 3>&2

# The published test vectors for "abc" (FIPS 180, RFC 1321).
declare -A abc_digest=(
  [tolvane]=a9993e364706816aba3e25717850c26c9cd0d89d
  [vintor]=900150983cd24fb0d6963f7d28e17f72
)

# The bytes a program writes to a file for TEXT (printf's form, LF line ends):
# on Linux the text itself; the Windows programs (a RUNNER given) write
# UTF-16LE with CR LF, led by FF FE.
written() {
  local runner=$1 text=$2
  if [ -z "$runner" ]; then printf "$text"; return; fi
  printf '\xff\xfe'
  printf "$text" | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE
}
# What a program wrote to FILE, as UTF-8 text.
as_text() { if [ -z "$1" ]; then cat "$2"; else iconv -f UTF-16 -t UTF-8 "$2"; fi; }

# try_programs LABEL RUNNER DIR: DIR holds tolvane and vintor (.exe with a
# RUNNER). Each hashes a real file, checks it, and notices a change to it.
try_programs() {
  local label=$1 runner=$2 dir=$3 ext=
  [ -n "$runner" ] && ext=.exe
  for tool in tolvane vintor; do
    local data="$work/data-$label-$tool" program="$dir/$tool$ext"
    [ -x "$program" ] || fail "$label: no $program"
    mkdir "$data"
    printf abc > "$data/abc"
    cp "$root/LICENSE" "$data/LICENSE"
    (
      cd "$data"
      exec 2> stderr.out
      $runner "$program" abc > abc.out
      written "$runner" "${abc_digest[$tool]} *abc\n" > abc.expected
      cmp -s abc.out abc.expected || fail "$label: $tool abc: $(od -An -c abc.out | head -3)"
      $runner "$program" abc LICENSE > sums.out
      $runner "$program" -c sums.out > check.out || fail "$label: $tool -c exited $?"
      written "$runner" 'abc: OK\nLICENSE: OK\n' > check.expected
      cmp -s check.out check.expected || fail "$label: $tool -c: $(as_text "$runner" check.out)"
      printf x >> abc
      status=0
      $runner "$program" -c sums.out > changed.out 2> changed.err || status=$?
      [ "$status" = 1 ] || fail "$label: $tool -c after a change exited $status, not 1"
      as_text "$runner" changed.out | grep -q '^abc: FAILED' || fail "$label: $tool missed the change"
    )
    echo "$label: $tool hashed and checked a file, and saw it change"
  done
}

# render_pages DIR: each page of DIR renders, and groff has nothing to say.
render_pages() {
  for page in "$1"/tolvane.1.gz "$1"/vintor.1.gz; do
    [ -f "$page" ] || fail "no manual page $page"
    MANWIDTH=80 man -l "$page" > "$work/page.txt" 2> "$work/page.err" || fail "man -l $page"
    [ ! -s "$work/page.err" ] || fail "man -l $page: $(cat "$work/page.err")"
    grep -q '^EXIT STATUS' "$work/page.txt" || fail "$page rendered without its sections"
    zcat "$page" | groff -man -ww -z 2> "$work/groff.err" || fail "groff $page"
    [ ! -s "$work/groff.err" ] || fail "groff -ww $page: $(cat "$work/groff.err")"
    echo "rendered $page ($(wc -l < "$work/page.txt") lines), groff -ww silent"
  done
}

# --- Linux: built as Debian builds packages, with dpkg-buildflags' flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake --preset release -B build-pkg \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build build-pkg -j"$(nproc)"
rm -f build-pkg/*.deb build-pkg/*.tar.gz
(cd build-pkg && cpack && cpack --config CPackSourceConfig.cmake)
deb=$(echo build-pkg/tolvane-vintor_*_amd64.deb)
tarball=$(echo build-pkg/tolvane-vintor-*.tar.gz)

# cmake --install into a scratch prefix.
cmake --install build-pkg --prefix "$work/prefix"
try_programs "cmake --install" "" "$work/prefix/bin"
render_pages "$work/prefix/share/man/man1"
for doc in README.md LICENSE bench/chart.svg; do
  [ -f "$work/prefix/share/doc/tolvane-vintor/$doc" ] || fail "cmake --install left out $doc"
done

# The .deb.
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libssl3; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends ($depends) lacks $lib"
done
if [ "$(id -u)" = 0 ]; then
  installed_deb=yes
  dpkg -i "$deb"
  bin=/usr/bin
  [ "$(command -v tolvane)" = /usr/bin/tolvane ] || fail "tolvane is not on PATH"
  MANPAGER=cat MANWIDTH=80 man tolvane | grep -q '^NAME' || fail "man tolvane"
  MANPAGER=cat MANWIDTH=80 man vintor | grep -q '^NAME' || fail "man vintor"
  echo "man tolvane and man vintor find the installed pages"
  pages=/usr/share/man/man1
else
  dpkg-deb -x "$deb" "$work/deb"
  bin="$work/deb/usr/bin"
  pages="$work/deb/usr/share/man/man1"
fi
try_programs ".deb" "" "$bin"
render_pages "$pages"
# The whole end-to-end table against the packaged programs.
if [ ! -x build/tests/e2e_tests ]; then
  cmake --preset default
  cmake --build build -j"$(nproc)" --target e2e_tests
fi
TOLVANE_PROGRAM="$bin/tolvane" VINTOR_PROGRAM="$bin/vintor" build/tests/e2e_tests --gtest_brief=1

if command -v lintian >/dev/null; then
  # The default maintainer address is a placeholder that a packager replaces
  # (TOOLS_PACKAGE_MAINTAINER); lintian rightly calls it bogus. Every other
  # error or warning fails the run; the informational tags are shown.
  suppress=
  if [[ "$(dpkg-deb --field "$deb" Maintainer)" == *@localhost\> ]]; then
    suppress=--suppress-tags=bogus-mail-host,bogus-mail-host-in-debian-changelog
  fi
  lintian --info --display-info --fail-on error,warning $suppress "$deb"
  echo "lintian: no error or warning${suppress:+ beyond the placeholder maintainer address}"
else
  echo "lintian is not installed: skipped"
fi

# The source tarball: the committed tree, and it builds.
tar -tzf "$tarball" > "$work/tarball.list"
for need in CMakeLists.txt LICENSE README.md doc/man.1.in cmake/install.cmake; do
  grep -q "^tolvane-vintor-[^/]*/$need\$" "$work/tarball.list" || fail "$tarball lacks $need"
done
! grep -E '^[^/]*/(\.git|build[^/]*|bench/out)(/|$)' "$work/tarball.list" || fail "$tarball holds git or build files"
mkdir "$work/src" && tar -xzf "$tarball" -C "$work/src"
cmake -S "$work/src"/tolvane-vintor-* -B "$work/src/build" -DBUILD_TESTING=OFF > /dev/null
cmake --build "$work/src/build" -j"$(nproc)" > /dev/null
try_programs "source tarball" "" "$work/src/build"

# --- Windows: the zip of the cross build, its programs under Wine.
bash tools/build-windows.sh
rm -f build-win/*.zip
(cd build-win && cpack)
zip=$(echo build-win/tolvane-vintor-*-win64.zip)
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$root/$zip")
ls -l "$work"/zip/*/
for need in tolvane.exe vintor.exe README.md LICENSE.txt bench/chart.svg; do
  [ -f "$work"/zip/*/"$need" ] || fail "$zip lacks $need"
done
# A prefix of our own, as tools/test-windows.sh makes it.
export WINEPREFIX="$work/wine-prefix" TMPDIR="$work" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_started=yes
source "$root/tools/wine-prefix.sh"
boot_wine_prefix
try_programs "zip under Wine" wine "$(echo "$work"/zip/*/)"

echo "Package sizes (bytes):"
stat -c '%s %n' "$deb" "$tarball" "$zip"
