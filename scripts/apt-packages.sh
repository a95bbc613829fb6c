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

# apt-get update, then install the given packages without recommended extras, waiting for another
# installer's lock rather than failing at once.
apt_install() {
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq
    as_root apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "$@"
}

# Installs those of the given packages that are missing, saying what it does and how long it took,
# under the caller's name ($apt_caller).
install_missing() {
    local missing started=$SECONDS
    mapfile -t missing < <(missing_packages "$@")
    if [ "${#missing[@]}" -eq 0 ]; then
        echo "${apt_caller:-install-deps}: everything is already installed"
        return 0
    fi
    echo "${apt_caller:-install-deps}: installing ${missing[*]}"
    apt_install "${missing[@]}"
    echo "${apt_caller:-install-deps}: installed in $((SECONDS - started)) s"
}
