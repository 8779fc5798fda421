#!/usr/bin/env bash
# The Debian package made from this build tree: its files and dependencies, its desktop entries,
# and an installation with dpkg on an empty root, whose programs answer --version from there.
#   check-package.sh <build folder>
# Exit code 77 (skipped) when the Debian tools are missing.
set -euo pipefail
shopt -s inherit_errexit

build=$1
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps dpkg-checkbuilddeps; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (dpkg-dev and cmake build and inspect the package)" >&2
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Packing the programs already built costs only their installation and dpkg-shlibdeps.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$work"/out/velmora_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "no single velmora_*.deb in $work/out"
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

programs=(Vandrel Ostrevo Quilmar VelmoraMenu velmora-db)
entries=(velmora-vandrel velmora-ostrevo velmora-quilmar velmora-menu)
expected=(./usr/share/velmora/VELMORA.HLP ./usr/libexec/velmora/velmora-anteprima
          ./usr/share/bash-completion/completions/velmora-db)
for program in "${programs[@]}"; do expected+=("./usr/bin/$program"); done
for entry in "${entries[@]}"; do
    expected+=("./usr/share/applications/$entry.desktop"
               "./usr/share/icons/hicolor/scalable/apps/$entry.svg")
done

dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/contents"
for path in "${expected[@]}"; do
    grep -qxF "$path" "$work/contents" || fail "$path is not in the package"
done
# Nothing of the build's own: tests, libraries, headers.
if grep -E '(^|/)(tst_|lib[^/]*\.a$|include/)' "$work/contents"; then
    fail "the package holds files of the build"
fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The plugins Qt loads at run time, and what dpkg-shlibdeps found in the programs.
for package in libqt6sql6-sqlite libqt6sql6-psql qt6-qpa-plugins qt6-translations-l10n \
    fonts-liberation libqt6core6 libqt6widgets6 libqt6sql6 libc6; do
    grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "$package is not among the dependencies"
done
[ "$(dpkg-deb -f "$deb" Package)" = velmora ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"

# Every declared dependency is a package this system has installed at a version that satisfies
# it (dpkg-checkbuilddeps compares against dpkg's database, takes no lock and installs nothing).
printf 'Source: velmora\n\nPackage: velmora\nArchitecture: any\n' >"$work/control"
dpkg-checkbuilddeps -d "$depends" "$work/control" ||
    fail "dependencies not satisfied on this system"

# An empty root: a dpkg database and nothing else. Its libraries are this system's, so the
# dependencies are forced there; the check above is the one for them.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
root_options=(--root="$root" --force-depends)
[ "$(id -u)" -eq 0 ] || root_options+=(--force-not-root)
dpkg "${root_options[@]}" -i "$deb" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "dpkg -i on an empty root"; }
dpkg --root="$root" -L velmora >"$work/listed"
for path in "${expected[@]}"; do
    grep -qxF "${path#.}" "$work/listed" || fail "dpkg -L does not list ${path#.}"
done
echo "dpkg -L velmora lists: $(grep -c '^/usr/bin/' "$work/listed") programs"

# The desktop entries: valid, and each starts a program the package installed.
for entry in "${entries[@]}"; do
    file=$root/usr/share/applications/$entry.desktop
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$file" || fail "$entry.desktop is not valid"
    fi
    command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$file")
    [ -x "$root/usr/bin/$command" ] || fail "$entry.desktop starts $command, not installed"
    icon=$(sed -n 's/^Icon=//p' "$file")
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$entry: no icon $icon"
done
command -v desktop-file-validate >/dev/null ||
    echo "note: desktop-file-validate is missing (desktop-file-utils), entries checked by hand" >&2

# From the installed path, stripped as packed, without any display.
for file in "${programs[@]/#//usr/bin/}" /usr/libexec/velmora/velmora-anteprima; do
    program=$(basename "$file")
    output=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$root$file" --version) ||
        fail "$program --version failed"
    echo "$output" | head -n 1
    [[ $(head -n 1 <<<"$output") =~ ^$program\ [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
        fail "$program --version printed: $output"
done
"$root/usr/bin/velmora-db" --help | head -n 1 | grep -q '^uso: velmora-db' || fail "velmora-db --help"

# The completion of velmora-db's commands, as bash loads it.
completion=/usr/share/bash-completion/bash_completion
if [ -f "$completion" ]; then
    completed=$(bash -c 'source "$1"; source "$2"; COMP_WORDS=(velmora-db co); COMP_CWORD=1
        COMP_LINE="velmora-db co"; COMP_POINT=${#COMP_LINE}; _velmora_db; echo "${COMPREPLY[*]}"' \
        bash "$completion" "$root/usr/share/bash-completion/completions/velmora-db")
    [ "$completed" = "copia copie" ] || fail "velmora-db co<Tab> completed to: $completed"
else
    echo "note: bash-completion is missing, the completion file is not tried" >&2
fi
echo "PASS"
