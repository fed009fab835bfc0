# Helpers of the Wine test scripts (sourced): a fresh work folder, checks that
# report and go on, Windows paths into the Unix file system, PNG pictures.
failed=0

# fresh_folder DIR: an empty folder.
fresh_folder() {
    rm -rf "$1"
    mkdir -p "$1"
}

# check DESCRIPTION COMMAND...: prints ok or FAILED; a failure makes the script's
# exit code ($failed) 1.
check() {
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

# winpath PATH: the path as a Windows program under Wine names it.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# is_png FILE [BYTES]: a PNG file with more than a few pixels in it (more than
# BYTES, by default 2000, for a small window).
is_png() {
    [ "$(head -c 8 "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] &&
        [ "$(stat -c %s "$1")" -gt "${2:-2000}" ]
}

# The private MariaDB server ($TEST_DB_DIR/env) and its client: sql ARGS...
# shellcheck disable=SC1091
[ -z "${TEST_DB_DIR:-}" ] || [ ! -f "$TEST_DB_DIR/env" ] || . "$TEST_DB_DIR/env"
sql() {
    mariadb --no-defaults --socket="${TEST_DB_SOCKET:?}" -u"$TEST_DB_USER" \
        ${TEST_DB_PASSWORD:+-p"$TEST_DB_PASSWORD"} --batch --skip-column-names "$@"
}

# host_folder DIR HOST PLUG: DIR made to hold a copy of the Windows stand-in host
# and of the plug-in with the conversion scripts beside it (the plug-in's own
# folder), and the host's configuration file naming the private server; prints
# the host's path. (The other tests' programs stay untouched.)
host_folder() {
    local dir=$1 host=$2 plug=$3
    mkdir -p "$dir"
    cp "$host" "$plug" "$dir/"
    cp "$(dirname "$plug")"/*.sql "$dir/" 2>/dev/null || true
    local exe=$dir/$(basename "$host")
    host_config "$exe"
    echo "$exe"
}

# host_config EXE: the host's configuration file beside EXE, naming the private
# server.
host_config() {
    printf '[MySQL]\r\nmysql_server=127.0.0.1\r\nmysql_port=%s\r\nmysql_username=%s\r\nmysql_password=%s\r\n' \
        "$TEST_DB_PORT" "$TEST_DB_USER" "${TEST_DB_PASSWORD:-}" >"${1%.*}.ini"
}

# The native programs the Windows tests use beside Wine (plugsite, sample-dumps,
# plughost) lie in $PLUG_NATIVE_BIN, a native build's bin folder.
native() {
    local program=${PLUG_NATIVE_BIN:?the native build\'s bin folder}/$1
    shift
    "$program" "$@"
}

# new_library NAME INI: the library's database made afresh on the private
# server as the host makes it (the native plughost new-library), and its
# entries added to the settings file INI.
new_library() {
    sql -e "drop database if exists \`$1\`"
    native plughost new-library "$1" "$2" --server 127.0.0.1 --port "$TEST_DB_PORT" \
        --user "$TEST_DB_USER" >/dev/null
}

# start_site OUT ARGS...: the native stand-in web and dump server (plugsite)
# started with ARGS in the background, stopped when the script ends; its
# address "http://127.0.0.1:PORT/" is in $site.
site_pids=()
stop_sites() {
    local p
    for p in "${site_pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap stop_sites EXIT
start_site() {
    local out=$1
    shift
    # (Started directly, so that its process id is the one stopped; its
    # output goes to files, so that it holds no pipe of the test's.)
    "${PLUG_NATIVE_BIN:?}/plugsite" "$@" >"$out" 2>"$out.err" &
    site_pids+=($!)
    for _ in $(seq 400); do
        [ -s "$out" ] && break
        sleep 0.05
    done
    [ -s "$out" ] || {
        echo "plugsite did not start: $* ($(cat "$out.err"))" >&2
        return 1
    }
    site=http://127.0.0.1:$(head -1 "$out")/
}

# run_host ARGS...: tests/wine/run-wine ARGS, its output (carriage returns
# dropped) in $out. On a kernel without 32-bit support the 32-bit code runs
# under qemu-i386, and there, on a loaded machine, Debian 12's emulator (the
# fall-back of scripts/win32-emulator when the newer one cannot be fetched) now
# and then kills a Wine process inside Wine's own signal handling (a core dump showed a
# second signal arriving in the handler of a first, during a wait's signal mask
# change; the C library's stack check can see the damage first). Such a process
# vanishes: it prints nothing more, or only the emulator's "qemu: uncaught
# target signal" line, and Wine reports its end with status 0 or the killing
# signal, never with the status code a Windows exception ends a program with.
# A run that ends so without its "result:" line (or the line RUN_HOST_DONE
# matches) is said and made again, at most three times in all; any other end is
# the test's to judge.
emulator_killed() {
    [ "$status" -eq 0 ] || [ "$status" -ge 128 ] ||
        grep -q '^qemu: uncaught target signal\|stack smashing detected' <<<"$out"
}
run_host() {
    local status try done_line=${RUN_HOST_DONE:-'^result: '}
    for try in 1 2 3; do
        status=0
        out=$(
            "$here/run-wine" "$@" 2>&1 | tr -d '\r'
            exit "${PIPESTATUS[0]}"
        ) || status=$?
        if [ "$try" = 3 ] || grep -q "$done_line" <<<"$out" || ! emulator_killed; then
            return 0
        fi
        grep -v '^progress' <<<"$out" || true
        echo "run_host: the emulated program vanished (status $status) before its end; once more"
    done
}
