#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's "Several desks on one PostgreSQL server", run as written against the tests'
# PostgreSQL cluster: the server's steps create a role and a database of their own, two desks
# (each with its own home) write ~/.pgpass and their configuration and run velmora-db init, and a
# desk then reads the tables over TCP with the password of its ~/.pgpass.
#   check-postgresql-section.sh <source folder> <build folder>
# Only the settings at the top of each block are replaced (names of this run, the test cluster).
# The installation block is checked, not run; the restart block is left out: the shared cluster
# of the tests must not restart. Exit code 77 (skipped) without a local test cluster or root.
set -euo pipefail
shopt -s inherit_errexit

source_dir=$1
build=$2
section_title='## Several desks on one PostgreSQL server'

skip() {
    echo "SKIP: $*" >&2
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ -n "${VELMORA_TEST_POSTGRESQL:-}" ] ||
    skip "VELMORA_TEST_POSTGRESQL is not set (./velmora test starts the tests' PostgreSQL cluster)"
[ -r "$VELMORA_TEST_POSTGRESQL" ] || skip "$VELMORA_TEST_POSTGRESQL cannot be read"
[ "$(id -u)" -eq 0 ] || skip "the server's steps run as root (they create a role, edit pg_hba.conf)"
for tool in psql pg_lsclusters pg_ctlcluster runuser dpkg-query; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done
port=$(sed -n 's/^port[[:space:]]*=[[:space:]]*\([0-9]*\).*/\1/p' "$VELMORA_TEST_POSTGRESQL")
[ -n "$port" ] || skip "no port in $VELMORA_TEST_POSTGRESQL"
cluster=$(pg_lsclusters -h | awk -v port="$port" '$3 == port && $4 == "online" { print $1 "/" $2 }')
[ -n "$cluster" ] || skip "no PostgreSQL cluster of this machine is running on port $port"

work=$(mktemp -d)
chmod 700 "$work"
name=velmora_readme_$$
net=127.0.0.1/32
hba_line="host $name $name $net scram-sha-256"
hba_file=/etc/postgresql/$cluster/pg_hba.conf
password="pw-$$-${RANDOM}_Xy"

as_postgres() {
    (cd / && runuser -u postgres -- psql --cluster "$cluster" -q -X "$@")
}
cleanup() {
    as_postgres -c "DROP DATABASE IF EXISTS \"$name\" WITH (FORCE)" >/dev/null 2>&1 || true
    as_postgres -c "DROP ROLE IF EXISTS \"$name\"" >/dev/null 2>&1 || true
    # In place: the file keeps its owner and mode.
    if grep -qxF "$hba_line" "$hba_file" 2>/dev/null; then
        grep -vxF "$hba_line" "$hba_file" >"$work/pg_hba.conf" || true
        cat "$work/pg_hba.conf" >"$hba_file"
        pg_ctlcluster "${cluster%/*}" "${cluster#*/}" reload || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The fenced sh blocks of the section, one file each.
awk -v title="$section_title" -v out="$work/block" '
    $0 == title { inside = 1; next }
    inside && /^## / { inside = 0 }
    inside && /^```sh$/ { fenced = 1; n++; printf "" >(out n); next }
    fenced && /^```$/ { fenced = 0; close(out n); next }
    fenced { print >>(out n) }
' "$source_dir/README.md"
blocks=("$work"/block*)
[ -f "${blocks[0]}" ] || fail "README.md has no sh block under \"$section_title\""
echo "README: ${#blocks[@]} blocks in \"$section_title\""

# A block with its settings (NAME=value lines at its top) set to this run's; a setting the test
# does not know fails, so that the section cannot grow one the test would run with its example.
settings_of() {
    local block=$1 desk=$2 line setting top=1
    while IFS= read -r line; do
        [[ $line =~ ^[A-Z]+= ]] || top=0
        if ((top)) && [[ $line =~ ^([A-Z]+)= ]]; then
            setting=${BASH_REMATCH[1]}
            case $setting in
            CLUSTER) printf 'CLUSTER=%q\n' "$cluster" ;;
            DESKS) printf 'DESKS=%q\n' "$net" ;;
            DBNAME | DBUSER) printf '%s=%q\n' "$setting" "$name" ;;
            PASSWORD) printf 'PASSWORD=%q\n' "$password" ;;
            SERVER) printf 'SERVER=127.0.0.1\n' ;;
            PORT) printf 'PORT=%q\n' "$port" ;;
            NUMERO) printf 'NUMERO=%q\n' "$desk" ;;
            *) fail "setting $setting of the README is unknown to this test" ;;
            esac
        else
            printf '%s\n' "$line"
        fi
    done <"$block"
}

# The desk's environment: a home of its own, nothing of the test's configuration.
desk_env() {
    local home=$1
    shift
    env -u VELMORA_CONFIG -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u PGPASSWORD -u PGPASSFILE \
        -u PGHOST -u PGPORT -u PGUSER -u PGDATABASE -u PGSERVICE \
        HOME="$home" PATH="$build/bin:$PATH" "$@"
}

desks_done=0
for block in "${blocks[@]}"; do
    if grep -q '^apt-get install' "$block"; then
        read -ra packages <<<"$(sed -n 's/^apt-get install\(.*\)/\1/p' "$block")"
        for package in "${packages[@]}"; do
            [[ $package == -* ]] && continue
            dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'install ok installed' ||
                fail "the README installs $package, which is not installed here"
        done
        echo "installation: the packages it names are installed"
    elif grep -q 'pg_ctlcluster .* restart' "$block"; then
        grep -q "listen_addresses" "$block" || fail "a restart block that does not set listen_addresses"
        echo "restart block: left out (the tests' cluster is shared)"
    elif grep -q 'velmora-db init' "$block"; then
        for desk in 1 2; do
            home=$work/desk$desk
            mkdir -p "$home"
            settings_of "$block" "$desk" >"$work/desk$desk.sh"
            desk_env "$home" bash -euo pipefail "$work/desk$desk.sh" >"$work/desk$desk.log" 2>&1 ||
                { cat "$work/desk$desk.log" >&2; fail "desk $desk: the README's steps failed"; }
            cat "$work/desk$desk.log"
            [ "$(stat -c %a "$home/.pgpass")" = 600 ] || fail "desk $desk: ~/.pgpass is not 0600"
            grep -qxF "127.0.0.1:$port:$name:$name:$password" "$home/.pgpass" ||
                fail "desk $desk: ~/.pgpass does not hold the line of this server"
            grep -q '^password' "$home/.config/velmora/velmora.ini" &&
                fail "desk $desk: the configuration holds a password"
            grep -qx "numero=$desk" "$home/.config/velmora/velmora.ini" ||
                fail "desk $desk: the configuration does not name the desk"
            help=$(sed -n 's/^Guida: //p' "$work/desk$desk.log")
            [[ $help == "$home/"* && -f $help ]] || fail "desk $desk: no help file on its drive C: ($help)"
        done
        desks_done=1
    else
        settings_of "$block" 0 >"$work/server.sh"
        (cd / && bash -euo pipefail "$work/server.sh") >"$work/server.log" 2>&1 ||
            { cat "$work/server.log" >&2; fail "the server's steps failed"; }
        grep -qxF "$hba_line" "$hba_file" || fail "the server's steps did not add \"$hba_line\" to $hba_file"
        echo "server: role and database $name created, pg_hba.conf allows $net"
    fi
done
[ "$desks_done" -eq 1 ] || fail "the section has no desk block (velmora-db init)"

# A desk reads the suite's tables over TCP as the suite's role, with its ~/.pgpass only.
connection="host=127.0.0.1 port=$port dbname=$name user=$name"
tables=$(desk_env "$work/desk2" psql -X -w -At "$connection" \
    -c "SELECT count(*) FROM pg_tables WHERE tableowner = current_user") ||
    fail "desk 2 cannot log in with its ~/.pgpass"
echo "tables of the suite: $tables"
[ "$tables" -ge 3 ] || fail "velmora-db init left $tables tables"
# Without the password file the server refuses: the password is what let the desks in.
mkdir -p "$work/nobody"
if desk_env "$work/nobody" psql -X -w -At "$connection" -c 'SELECT 1' >/dev/null 2>&1; then
    fail "the server lets the role in without its password"
fi
echo "PASS"
