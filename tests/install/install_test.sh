#!/usr/bin/env bash
# Installs the build into a temporary program directory, as an administrator
# would with `cmake --install`, then INSTALLs and UNINSTALLs each service
# program against a temporary systemd unit directory. The program directory's
# path holds a blank and a '%', which the units must quote and escape.
# usage: install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/opt/quorvel net 100%/varizevazave"
export QV_SYSTEMD_UNIT_DIR="$work/units" QV_REGISTRY_ROOT="$work/registry root"
mkdir -p "$QV_SYSTEMD_UNIT_DIR"
failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in logcollector logmerger reportweb logmailer logconfig setconfig.ini peltrane.xxx language/TraditionalChinese.lan \
            language/English.lan assets/logo.jpg assets/page-font.css assets/page-font-regular.woff2 \
            assets/page-font-bold.woff2 assets/page-font-LICENSE.txt; do
  check "installed $file" "[ -f '$prefix/$file' ]"
done
check "language files name the ports" "grep -q '^80=http' '$prefix/language/English.lan'"

# A reinstall keeps the administrator's settings file.
echo "; edited" >> "$prefix/setconfig.ini"
cmake --install "$build" --prefix "$prefix" >/dev/null
check "reinstall keeps setconfig.ini" "grep -q '; edited' '$prefix/setconfig.ini'"

# program, service, its network (listens below 1024, connects out, none), the unit's description
while IFS=: read -r program service network description; do
  unit="$QV_SYSTEMD_UNIT_DIR/$service.service"
  ASAN_OPTIONS=verify_asan_link_order=0 "$prefix/$program" INSTALL SILENT
  check "$program INSTALL writes $service.service" "[ -f '$unit' ]"
  check "$service runs $prefix/$program" "grep -qxF 'ExecStart=\"${prefix//%/%%}/$program\"' '$unit'"
  check "$service keeps the registry root" "grep -qxF 'Environment=\"QV_REGISTRY_ROOT=$QV_REGISTRY_ROOT\"' '$unit'"
  check "$service may write the registry root" "grep -qF 'ReadWritePaths=\"-$QV_REGISTRY_ROOT\"' '$unit'"
  check "$service runs unprivileged" "grep -qx 'User=varizevazave' '$unit'"
  check "$service is wanted at boot" "grep -qx 'WantedBy=multi-user.target' '$unit'"
  check "$service is described as \"$description\"" "grep -qxF 'Description=$description' '$unit'"
  check "$service may bind a port below 1024 only when it listens ($network)" \
    "[ \"\$(grep -cx 'AmbientCapabilities=CAP_NET_BIND_SERVICE' '$unit')\" = \"\$([ $network = listens ] && echo 1 || echo 0)\" ]"
  check "$service reaches no network unless it listens or connects out ($network)" \
    "grep -qx 'PrivateNetwork=yes' '$unit' || [ $network != none ]"
  check "$service holds no capability unless it listens ($network)" \
    "grep -qx 'CapabilityBoundingSet=' '$unit' || [ $network = listens ]"
  check "$service gets IP sockets only for the network it uses ($network)" \
    "[ \"\$(grep -cx 'RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6' '$unit')\" = \"\$([ $network = none ] && echo 0 || echo 1)\" ]"
  if command -v systemd-analyze >/dev/null; then
    # systemd reads the quoted path back as the installed program (it says
    # "not executable" for a path cut at the blank).
    check "systemd accepts $service" "systemd-analyze verify '$unit' >'$work/verify' 2>&1 && ! [ -s '$work/verify' ]"
  else
    echo "skipped: systemd-analyze is not installed, $service is not verified"
  fi
  ASAN_OPTIONS=verify_asan_link_order=0 "$prefix/$program" UNINSTALL SILENT
  check "$program UNINSTALL removes it" "[ ! -e '$unit' ]"
done <<'SERVICES'
logcollector:qvsyslogService:listens:qvsyslogService
logmerger:qvlogdbService:none:qvlogdbService
reportweb:quorvellogweb:listens:quorvel syslog Web 
logmailer:qvmailService:connects:varizevazave mail notifications
SERVICES

# The installed configuration tool configures the installed system.
mkdir -p "$work/log"
"$prefix/logconfig" --set logpath="$work/log" --set udpport=514 --add-client 127.0.0.1 >/dev/null
check "logconfig provisions the client" "[ -f '$work/log/127.0.0.1/dnsname.xxx' ]"
check "logconfig records its program directory" "'$prefix/logconfig' --show >/dev/null && grep -q '\"apppath\"=\"$prefix/\"' \"\$QV_REGISTRY_ROOT/HKEY_LOCAL_MACHINE/Software/QuorvelNet/varizevazave/1.0/values.reg\""

echo "$failures failed"
[ "$failures" -eq 0 ]
