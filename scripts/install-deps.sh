#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when some are missing.
# Does nothing when everything is present. Installing needs root; without it the missing
# packages are listed and the script fails. With --windows it installs only what the Windows
# cross-build and its test run need (mingw-w64, Wine, widl from wine64-tools for the type
# library, Xvfb as the display of the dialog tests, openssl for the HTTPS test servers and
# dpkg-dev to unpack Debian's sources, rapidjson-dev whose headers the JSON converter uses);
# nothing else asks for those.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libxml2-dev libxslt1-dev libcurl4-openssl-dev libssl-dev openssl
  libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev
  # RapidJSON, header-only, for JSON documents (the Windows build copies its headers too).
  rapidjson-dev
  # clang and the libFuzzer runtime for the fuzzing build (make fuzz).
  clang libclang-rt-14-dev
  # Apache Tomcat 10 for the tomcat monitor type's integration test.
  tomcat10 tomcat10-admin
  # The Prometheus node exporter and the PowerDNS Recursor for the node and pdns-recursor
  # monitor types' integration tests (the tests start their own; the services stay unused).
  prometheus-node-exporter pdns-recursor
  # Icecast, nginx with its RTMP module, PHP-FPM and Monit for the icecast, nginx-rtmp, php-fpm
  # and monit monitor types' integration tests (each test starts its own from a private
  # configuration; the system services stay unused and are not started by the installation).
  icecast2 nginx libnginx-mod-rtmp php-fpm monit
)

if [ "${1:-}" = "--windows" ]; then
  packages=(cmake ninja-build googletest g++-mingw-w64-x86-64-posix wine64 wine64-tools libwine-dev
            xvfb openssl dpkg-dev rapidjson-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "feedprobe needs these Debian packages: ${missing[*]}" >&2
  echo "Install them as root (apt-get install ${missing[*]}) or run this script as root." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Packages that bring a system service would start it; a policy that forbids every start keeps
# the services down while installing (only when no policy of the machine's own is in place).
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
  trap 'rm -f /usr/sbin/policy-rc.d' EXIT
fi
apt-get install -y --no-install-recommends "${missing[@]}" ||
  { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
