#!/usr/bin/env bash
# Builds the two Debian packages from build/ (cpack -G DEB: lindquell-convert_….deb and
# lindquell_….deb), checks what they declare, installs them as a user would (apt-get
# install ./….deb): lindquell-convert alone first, as a server would, then the window.
# Checks the installed result: the programs from /usr/bin, one conversion of a sample,
# the cluster driver and its examples, the desktop entry, the AppStream metadata, the
# bash completion, and lintian (no error, no warning about ldconfig). Both packages are
# removed again at the end.
# Usage: scripts/package-check.sh (after scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
fail() {
    echo "package-check: $*" >&2
    exit 1
}

version=$(sed -n 's/^project(Lindquell VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
convert_deb=build/lindquell-convert_${version}_${arch}.deb
gui_deb=build/lindquell_${version}_${arch}.deb
rm -f build/lindquell_*.deb build/lindquell-convert_*.deb
(cd build && cpack -G DEB >/dev/null)
for deb in "$convert_deb" "$gui_deb"; do
    [ -f "$deb" ] || fail "cpack did not write $deb"
    echo "package-check: built $deb, $(dpkg-deb -f "$deb" Installed-Size) KiB installed; Depends: $(dpkg-deb -f "$deb" Depends)"
done

# A server's package: nothing of Qt's GUI, and every file of its own.
convert_depends=$(dpkg-deb -f "$convert_deb" Depends)
! grep -Eq 'libqt6gui|libqt6widgets|qt6-qpa-plugins|libx11|libgl' <<<"$convert_depends" ||
    fail "lindquell-convert depends on GUI libraries: $convert_depends"
grep -qF "lindquell-convert (= $version)" <<<"$(dpkg-deb -f "$gui_deb" Depends)" ||
    fail "lindquell does not depend on lindquell-convert $version"
for package in lindquell-convert lindquell; do
    deb=build/${package}_${version}_${arch}.deb
    grep -q " ./usr/share/doc/$package/copyright$" <<<"$(dpkg-deb -c "$deb")" || fail "$package has no copyright file"
done

work=$(mktemp -d)
installed=()
cleanup() {
    [ ${#installed[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -q "${installed[@]}" >/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
install_deb() {
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "./$1" >/dev/null
    installed=("$2" "${installed[@]}")
}

# lindquell-convert alone: it answers, converts, and its cluster driver is there.
install_deb "$convert_deb" lindquell-convert
[ "$(/usr/bin/lindquell-convert --version)" = "lindquell-convert $version" ] || fail "lindquell-convert --version"
[ "$(/usr/bin/lindquell-slurm --version)" = "lindquell-slurm $version" ] || fail "lindquell-slurm --version"
[ ! -e /usr/bin/lindquell ] || fail "lindquell-convert installed the window"
cp "resources/Samples/Sample Letter.doc" "$work/"
HOME=$work XDG_CONFIG_HOME=$work/.config /usr/bin/lindquell-convert --to docx --out "$work/out" "$work/Sample Letter.doc"
unzip -tq "$work/out/Sample Letter.docx" >/dev/null || fail "the converted sample is not a .docx"
sh -n /usr/share/doc/lindquell-convert/examples/convert-array.sbatch || fail "the example job script"
bash -c 'source /usr/share/bash-completion/bash_completion
    _completion_loader lindquell-convert
    complete -p lindquell-convert' >/dev/null || fail "no bash completion for lindquell-convert"

# Then the window, without a display.
install_deb "$gui_deb" lindquell
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb /usr/bin/lindquell --version)" = "lindquell $version" ] ||
    fail "lindquell --version without a display"
[ -f "$(dirname "$(realpath /usr/bin/lindquell)")/Samples/Sample Letter.doc" ] || fail "no samples beside the window"
desktop-file-validate /usr/share/applications/org.lindquell.Lindquell.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.lindquell.Lindquell.metainfo.xml

warnings=0
for deb in "$convert_deb" "$gui_deb"; do
    status=0
    lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || status=$?
    grep -v '^running with root privileges' "$work/lintian.txt" || true
    # 1: lintian itself failed; 2: it found an error.
    [ $status -ne 1 ] || fail "lintian could not check $deb"
    [ $status -eq 0 ] && ! grep -q '^E:' "$work/lintian.txt" || fail "lintian reports errors in $deb"
    ! grep -q '^W:.*ldconfig' "$work/lintian.txt" || fail "lintian warns about ldconfig in $deb"
    warnings=$((warnings + $(grep -c '^W:' "$work/lintian.txt" || true)))
done

DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -q lindquell lindquell-convert >/dev/null
installed=()
[ ! -e /usr/bin/lindquell-convert ] && [ ! -e /usr/bin/lindquell ] || fail "the programs are still there after removal"
echo "package-check: both packages install and work, and are removed; lintian: no error, $warnings warnings"
