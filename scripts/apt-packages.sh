# Shared by the install scripts (sourced): which Debian packages are missing, and running apt-get
# as root.

# Prints, one per line, the given packages that are not installed.
missing_packages() {
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            echo "$package"
        fi
    done
}

# Runs a command as root: directly when we are root, through sudo otherwise. Exits with a message
# naming the caller ($apt_caller) when neither is possible.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "${apt_caller:-install-deps}: need root (or sudo) to run: $*" >&2
        exit 1
    fi
}

# apt-get update, then install the given packages without recommended extras.
apt_install() {
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq
    as_root apt-get install -y -qq --no-install-recommends "$@"
}
