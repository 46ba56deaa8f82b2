# Installs the Debian packages named in "$@" that are missing.
# Sourced by play.sh and check.sh.
install_missing() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libx11-dev libxext-dev libxrender-dev zlib1g-dev libxxhash-dev
                libpng-dev libjpeg62-turbo-dev libwebp-dev libexif-dev libspng-dev)
TEST_PACKAGES=(xvfb libxtst-dev libgtest-dev libbenchmark-dev libgif-dev libpixman-1-dev
               clang libclang-rt-14-dev desktop-file-utils appstream x11-utils)
