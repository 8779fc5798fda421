#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as ./velmora package builds it with debhelper: lintian with no error or
# warning, its files and dependencies, its desktop entries, AppStream metadata and manual pages,
# hardened programs, an installation with dpkg on an empty root whose programs answer --version
# from there, and, under a virtual display as a new user, the menu and Ostrevo started from their
# entries' Exec with their windows' icons and classes.
#   check-package.sh
# Exit code 77 (skipped) when the Debian tools are missing.
set -euo pipefail
shopt -s inherit_errexit

source_tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
for tool in dpkg-buildpackage dh dpkg dpkg-deb dpkg-checkbuilddeps lintian appstreamcli \
    desktop-file-validate hardening-check scdoc; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (./velmora test installs it)" >&2
        exit 77
    fi
done

work=$(mktemp -d)
cleanup() {
    if [ -n "${display_pid:-}" ]; then kill "$display_pid" 2>/dev/null || true; fi
    if [ -n "${new_user:-}" ]; then
        # userdel refuses a user whose processes still run.
        pkill -KILL -u "$new_user" 2>/dev/null || true
        for _ in $(seq 1 50); do
            pgrep -u "$new_user" >/dev/null || break
            sleep 0.1
        done
        userdel "$new_user" || echo "note: the test user $new_user could not be removed" >&2
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

VELMORA_PACKAGE_BUILD_DIR=$work/out "$source_tree/velmora" package >"$work/build.log" 2>&1 ||
    { tail -n 60 "$work/build.log" >&2; fail "./velmora package"; }
deb=$(ls "$work"/out/velmora_*.deb)
[ -f "$(ls "$work"/out/velmora-dbgsym_*.deb)" ] || fail "no -dbgsym package"
echo "package: $(basename "$deb")"

# Lintian, pedantic tags shown: an error or a warning fails; a pedantic tag left on purpose is
# overridden in debian/ with its reason.
lintian --pedantic --info --fail-on error,warning "$work"/out/velmora_*.changes \
    >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian"; }
grep -v 'running with root privileges' "$work/lintian.log" || true
echo "lintian: no error, no warning"

programs=(Vandrel Ostrevo Quilmar VelmoraMenu velmora-db)
entries=(velmora-vandrel velmora-ostrevo velmora-quilmar velmora-menu)
expected=(./usr/share/velmora/VELMORA.HLP ./usr/libexec/velmora/velmora-anteprima
          ./usr/share/bash-completion/completions/velmora-db
          ./usr/share/doc/velmora/copyright ./usr/share/doc/velmora/changelog.gz
          ./usr/share/doc/velmora/README.md.gz ./usr/share/doc/velmora/examples/velmora.ini
          ./usr/share/metainfo/it.velmora.velmora.metainfo.xml
          ./usr/share/man/man5/velmora.ini.5.gz)
for program in "${programs[@]}"; do
    expected+=("./usr/bin/$program" "./usr/share/man/man1/$program.1.gz")
done
for entry in "${entries[@]}"; do
    expected+=("./usr/share/applications/$entry.desktop"
               "./usr/share/icons/hicolor/scalable/apps/$entry.svg"
               "./usr/share/icons/hicolor/48x48/apps/$entry.png"
               "./usr/share/icons/hicolor/128x128/apps/$entry.png")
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

# Debian's hardening: fortify, stack protector, relro, bindnow, PIE (stack clash protection and
# control-flow protection are not among bookworm's flags).
hardening-check --nocfprotection "$root"/usr/bin/* \
    "$root"/usr/libexec/velmora/velmora-anteprima >"$work/hardening.log" ||
    { cat "$work/hardening.log" >&2; fail "hardening-check"; }
echo "hardening-check: fortify, stack protector, relro, bindnow and PIE in every program"

# The desktop entries: valid, each starts a program the package installed, with its icon and
# the window class it names.
for entry in "${entries[@]}"; do
    file=$root/usr/share/applications/$entry.desktop
    desktop-file-validate "$file" || fail "$entry.desktop is not valid"
    command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$file")
    [ -x "$root/usr/bin/$command" ] || fail "$entry.desktop starts $command, not installed"
    icon=$(sed -n 's/^Icon=//p' "$file")
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$entry: no icon $icon"
    grep -q '^Keywords=.' "$file" || fail "$entry.desktop has no Keywords"
    grep -q '^StartupWMClass=.' "$file" || fail "$entry.desktop has no StartupWMClass"
done
grep -qx 'NoDisplay=true' "$root/usr/share/applications/velmora-vandrel.desktop" ||
    fail "Vandrel's entry is shown in the menu"
appstreamcli validate --no-net --pedantic \
    "$root/usr/share/metainfo/it.velmora.velmora.metainfo.xml" ||
    fail "the AppStream metadata is not valid"

# The manual pages render without a warning.
for page in "$root"/usr/share/man/man*/*.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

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

# A new user under a virtual display starts the menu and Ostrevo as their entries say; each
# window carries its icon and the class its entry names.
if [ "$(id -u)" -ne 0 ] || ! command -v Xvfb >/dev/null || ! command -v xprop >/dev/null ||
    ! command -v xdotool >/dev/null; then
    echo "note: not root, or Xvfb, xprop or xdotool missing: the windows are not tried" >&2
    echo "PASS"
    exit 0
fi
new_user=velmora-prova-$$
home=$work/home
useradd --home-dir "$home" --create-home --shell /bin/sh "$new_user"
chmod 755 "$work"
display=:$((200 + $$ % 300))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
display_pid=$!
as_new_user() {
    runuser -u "$new_user" -- env -i HOME="$home" DISPLAY="$display" LANG=C.UTF-8 \
        PATH="$root/usr/bin:/usr/bin:/bin" XDG_RUNTIME_DIR="$home/runtime" "$@"
}
as_new_user mkdir -m 700 "$home/runtime"
as_new_user velmora-db demo >"$work/demo.log" 2>&1 || { cat "$work/demo.log" >&2; fail "demo"; }

# The window of `title`, started by the Exec line of `entry`: WM_CLASS and _NET_WM_ICON.
check_window() {
    local entry=$1 title=$2
    local file=$root/usr/share/applications/$entry.desktop
    local exec_line class window=''
    exec_line=$(sed -n 's/^Exec=//p' "$file")
    class=$(sed -n 's/^StartupWMClass=//p' "$file")
    as_new_user sh -c "exec $exec_line" >"$work/$entry.log" 2>&1 &
    local pid=$!
    for _ in $(seq 1 200); do
        window=$(DISPLAY=$display xdotool search --name "^$title\$" 2>/dev/null | head -n 1) || true
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { cat "$work/$entry.log" >&2; fail "$entry: no window \"$title\""; }
    local properties
    properties=$(DISPLAY=$display xprop -id "$window" WM_CLASS _NET_WM_ICON | head -n 2)
    echo "$entry: $(head -n 1 <<<"$properties"); $(sed -n 2p <<<"$properties" | cut -c1-40)"
    grep -qF "WM_CLASS(STRING) = " <<<"$properties" || fail "$entry: no WM_CLASS"
    grep -qF ", \"$class\"" <<<"$properties" || fail "$entry: WM_CLASS is not $class"
    grep -qE '_NET_WM_ICON\(CARDINAL\) =[[:space:]]+Icon \(128 x 128\)' <<<"$properties" ||
        fail "$entry: the window has no 128 x 128 icon"
    pkill -u "$new_user" -x "$exec_line" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
check_window velmora-menu "Velmora - Menu Generale"
check_window velmora-ostrevo "Acquisizione Causali/Piano Conti Coge.*"
echo "PASS"
