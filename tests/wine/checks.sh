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

# is_png FILE: a PNG file with more than a few pixels in it.
is_png() {
    [ "$(head -c 8 "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] &&
        [ "$(stat -c %s "$1")" -gt 2000 ]
}
