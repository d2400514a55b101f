#!/usr/bin/env bash
# Builds the Debian package from build/, installs it as a user would (apt-get install
# ./lindquell_….deb), and checks the installed result: both programs from /usr/bin, one
# conversion of a shipped sample, the desktop entry, the AppStream metadata, the bash
# completion, and lintian (no error). The package is removed again at the end.
# Usage: scripts/package-check.sh (after scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

version=$(sed -n 's/^project(Lindquell VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
deb=build/lindquell_${version}_$(dpkg --print-architecture).deb
rm -f build/lindquell_*.deb
(cd build && cpack -G DEB >/dev/null)
[ -f "$deb" ] || { echo "package-check: cpack did not write $deb" >&2; exit 1; }
echo "package-check: built $deb"

work=$(mktemp -d)
installed=no
cleanup() {
    [ $installed = yes ] && DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -q lindquell >/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "./$deb" >/dev/null
installed=yes
fail() { echo "package-check: $*" >&2; exit 1; }

# Both programs answer from /usr/bin, without a display.
[ "$(/usr/bin/lindquell-convert --version)" = "lindquell-convert $version" ] || fail "lindquell-convert --version"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb /usr/bin/lindquell --version)" = "lindquell $version" ] ||
    fail "lindquell --version without a display"

# One shipped sample converted by the installed program, with a home of its own.
sample="/usr/lib/lindquell/Samples/Sample Letter.doc"
HOME=$work XDG_CONFIG_HOME=$work/.config /usr/bin/lindquell-convert --to docx --out "$work/out" "$sample"
unzip -tq "$work/out/Sample Letter.docx" >/dev/null || fail "the converted sample is not a .docx"

desktop-file-validate /usr/share/applications/org.lindquell.Lindquell.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.lindquell.Lindquell.metainfo.xml
bash -c 'source /usr/share/bash-completion/bash_completion
    _completion_loader lindquell-convert
    complete -p lindquell-convert' >/dev/null || fail "no bash completion for lindquell-convert"

status=0
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.txt" || true
# 1: lintian itself failed; 2: it found an error.
[ $status -ne 1 ] || fail "lintian could not check the package"
[ $status -eq 0 ] && ! grep -q '^E:' "$work/lintian.txt" || fail "lintian reports errors"
echo "package-check: $deb installs and works; lintian: no error, $(grep -c '^W:' "$work/lintian.txt" || true) warnings"
