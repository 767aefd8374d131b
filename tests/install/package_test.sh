#!/usr/bin/env bash
# Builds the Debian package from a build tree and inspects it (files,
# dependencies, maintainer scripts, units). Where the machine allows (root,
# dpkg, no systemd running as PID 1, nothing of the system installed yet) it
# installs the package with apt, makes a web account and a test certificate,
# runs the four services by hand as the package's user with the units'
# environment and capabilities, sends a datagram over loopback, logs in and
# reads a report page over HTTPS, upgrades it from an older version, then
# removes and purges it and checks what remains. Everything it installed or created
# is gone when it ends. When the installation cannot run here, the test says
# why and ends as skipped (exit 77), unless a check of the contents failed.
# usage: package_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
finish() {
  echo "$failures failed"
  [ "$failures" -eq 0 ]
}

program_dir=/opt/varizevazave
state_dir=/var/lib/varizevazave
registry="$state_dir/registry"
values="$registry/HKEY_LOCAL_MACHINE/Software/QuorvelNet/varizevazave/1.0/values.reg"
accounts="$registry/webaccounts"
services="logcollector:qvsyslogService logmerger:qvlogdbService reportweb:quorvellogweb logmailer:qvmailService"

# --- the package and its contents ------------------------------------------
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; rm -rf "$work"; exit 1; }
deb="$(ls "$work"/package/varizevazave_*.deb)"
version="$(dpkg-deb -f "$deb" Version)"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' | grep -v '/$' | sort >"$work/files"
expected_files="/etc/default/varizevazave
/lib/systemd/system/quorvellogweb.service
/lib/systemd/system/qvlogdbService.service
/lib/systemd/system/qvmailService.service
/lib/systemd/system/qvsyslogService.service
$program_dir/assets/logo.jpg
$program_dir/assets/page-font-LICENSE.txt
$program_dir/assets/page-font-bold.woff2
$program_dir/assets/page-font-regular.woff2
$program_dir/assets/page-font.css
$program_dir/language/English.lan
$program_dir/language/TraditionalChinese.lan
$program_dir/logcollector
$program_dir/logconfig
$program_dir/logmailer
$program_dir/logmerger
$program_dir/peltrane.xxx
$program_dir/reportweb
$program_dir/setconfig.ini
/usr/lib/tmpfiles.d/varizevazave.conf"
check "the package holds the programs, their data, the units and nothing else" \
  "[ \"\$(cat '$work/files')\" = \"\$expected_files\" ] || diff <(echo \"\$expected_files\") '$work/files'"
check "every file belongs to root" "! dpkg-deb -c '$deb' | awk '{print \$2}' | grep -qv '^root/root$'"
check "the package owns $program_dir but not /opt itself" \
  "dpkg-deb -c '$deb' | awk '{print \$6}' | grep -qx './opt/varizevazave/' &&
   ! dpkg-deb -c '$deb' | awk '{print \$6}' | grep -qx './opt/'"

dpkg-deb -e "$deb" "$work/control"
depends="$(sed -n 's/^Depends: //p' "$work/control/control")"
echo "Depends: $depends"
depends_on() { tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$1"; }
# Each library a program loads comes from a package the package depends on.
for program in logcollector logmerger reportweb logmailer logconfig; do
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" ".$program_dir/$program"
  for library in $(objdump -p "$work$program_dir/$program" | awk '/NEEDED/ {print $2}'); do
    path="$(ldconfig -p | awk -v lib="$library" '!found && $1 == lib && /x86-64|64bit|AArch64/ {print $NF; found = 1}')"
    # dpkg knows a library by the path its package ships (/lib or /usr/lib).
    owner="$( (dpkg -S "$path" || dpkg -S "$(readlink -f "$path")") 2>/dev/null | head -1 | cut -d: -f1 || true)"
    check "$program's $library ($owner) is a dependency" "[ -n '$owner' ] && depends_on '$owner'"
  done
done
check "no build or test tool is a dependency" "! grep -qE -- '-dev|gtest|benchmark|chromium|clang|nodejs' <<<'$depends'"
check "the maintainer scripts' tools are dependencies" "depends_on adduser && depends_on systemd"
for script in postinst prerm postrm; do
  check "$script is an executable shell script" "[ -x '$work/control/$script' ] && sh -n '$work/control/$script'"
done
check "settings file and environment file are kept by upgrades" \
  "[ \"\$(sort '$work/control/conffiles')\" = \"\$(printf '/etc/default/varizevazave\n$program_dir/setconfig.ini')\" ]"

mkdir -p "$work/root"
dpkg-deb -x "$deb" "$work/root"
for pair in $services; do
  program="${pair%%:*}" service="${pair##*:}"
  unit="$work/root/lib/systemd/system/$service.service"
  check "$service runs $program_dir/$program" "grep -qxF 'ExecStart=\"$program_dir/$program\"' '$unit'"
  check "$service runs as varizevazave" "grep -qx 'User=varizevazave' '$unit'"
  check "$service writes only the registry root and the log root" \
    "grep -qx 'ProtectSystem=strict' '$unit' &&
     grep -qxF 'ReadWritePaths=\"-$registry\" \"-$state_dir/log\"' '$unit'"
  check "$service reads the environment file" "grep -qx 'EnvironmentFile=-/etc/default/varizevazave' '$unit'"
  check "$service carries no setting of the packaging shell" "! grep -q '^Environment=' '$unit'"
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze security --offline=true --root="$work/root" "$service.service" >"$work/security" 2>&1 || true
    echo "$(grep -o 'Overall exposure level.*' "$work/security" || tail -1 "$work/security")"
  fi
done
check "the report server's unit has its description" \
  "grep -qxF 'Description=quorvel syslog Web ' '$work/root/lib/systemd/system/quorvellogweb.service'"

# --- installed on this machine ----------------------------------------------
skip() {
  echo "skipped: $1"
  rm -rf "$work"
  finish || exit 1
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "not root: the package is not installed here"
[ "$(ps -p 1 -o comm=)" != systemd ] || skip "systemd runs this machine: the test does not start its services"
command -v setpriv >/dev/null || skip "setpriv is missing: the services cannot be run as their user"
dpkg-query -W -f='${Status}' varizevazave 2>/dev/null | grep -q installed &&
  skip "a varizevazave package is installed here already"
[ ! -e "$program_dir" ] && [ ! -e "$state_dir" ] ||
  skip "$program_dir or $state_dir exists: an installation by hand, or the log root that a purge keeps (remove it to run this test)"
user_existed=0
getent passwd varizevazave >/dev/null && user_existed=1

# The installation as the README does it, with apt, which also waits for a
# dpkg lock that another installation holds; the later steps use dpkg, which
# is quicker.
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=120 --no-install-recommends "$@" \
    >"$work/apt.log" 2>&1 || cat "$work/apt.log"
}
run_dpkg() {
  dpkg "$@" >"$work/dpkg.log" 2>&1 || cat "$work/dpkg.log"
}

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if dpkg-query -W -f='${Status}' varizevazave 2>/dev/null | grep -q installed; then run_dpkg --purge varizevazave; fi
  # Purge keeps the traffic files and the user that owns them: the test made them.
  rm -rf "$state_dir"
  if [ "$user_existed" -eq 0 ] && getent passwd varizevazave >/dev/null; then
    userdel varizevazave 2>/dev/null || true
    groupdel varizevazave 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The same package as an older version first, for a real upgrade later.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/old" -D CPACK_PACKAGE_VERSION=0~test >"$work/cpack.log" 2>&1 ||
  cat "$work/cpack.log"
old_deb="$(ls "$work"/old/varizevazave_*.deb)"
apt_get install "$old_deb"
check "apt installs the package" "dpkg-query -W -f='\${Status}' varizevazave | grep -q 'install ok installed'"
check "without systemd the installation says that the services are not started and how to start them" \
  "grep -q 'systemd does not run on this machine' '$work/apt.log' && grep -q 'Running without systemd' '$work/apt.log'"
check "without a web account the installation says that the reports are open and how to make the first account" \
  "grep -q 'open to' '$work/apt.log' && grep -q 'logconfig --add-web-user NAME' '$work/apt.log'"
check "the system user varizevazave exists, without a login shell" \
  "getent passwd varizevazave | grep -qE ':/(usr/)?sbin/nologin$' && [ \"\$(id -u varizevazave)\" -lt 1000 ]"
check "the registry root and the log root belong to it" \
  "[ \"\$(stat -c %U '$registry')\" = varizevazave ] && [ \"\$(stat -c %U '$state_dir/log')\" = varizevazave ]"
check "the first installation writes the default settings" \
  "$program_dir/logconfig --show | grep -qx 'logpath=$state_dir/log' && $program_dir/logconfig --show | grep -qx 'udpport=514' &&
   grep -qxF '\"apppath\"=\"$program_dir/\"' '$values'"
for pair in $services; do
  service="${pair##*:}"
  check "$service is enabled" "[ -L /etc/systemd/system/multi-user.target.wants/$service.service ]"
done

# Ports below 1024 that are free here: the services get the unit's
# capability, not root, to bind them.
free_port() {  # protocol letter (t or u)
  for port in $(shuf -i 600-999 -n 50); do
    ss -"$1"lnH "sport = :$port" | grep -q . || { echo "$port"; return; }
  done
}
udp_port="$(free_port u)" http_port="$(free_port t)"
# The administrator's configuration, as root: the collector's port, one
# client, a web account, and HTTPS with a certificate of this test that the
# service user may read.
"$program_dir/logconfig" --set udpport="$udp_port" --add-client 127.0.0.1 >/dev/null
password='package test secret'
printf '%s\n' "$password" | "$program_dir/logconfig" --add-web-user admin --password-stdin >/dev/null
check "the account file belongs to the service user, mode 0600, and holds no password" \
  "[ \"\$(stat -c '%U %a' '$accounts')\" = 'varizevazave 600' ] && ! grep -q '$password' '$accounts'"
chmod 0755 "$work"
install -d -o root -g varizevazave -m 0750 "$work/tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/tls/https.key" -out "$work/tls/https.crt" 2>/dev/null
chgrp varizevazave "$work/tls/https.key" && chmod 0640 "$work/tls/https.key"
printf 'QV_HTTP_ADDRESS=127.0.0.1\nQV_HTTP_PORT=%s\nQV_HTTPS_CERT=%s\nQV_HTTPS_KEY=%s\n' \
  "$http_port" "$work/tls/https.crt" "$work/tls/https.key" >>/etc/default/varizevazave

# Runs a program as its unit would: the unit's user, environment file and
# ambient capabilities, an empty environment otherwise.
run_as_unit() {  # service program
  local unit="/lib/systemd/system/$1.service" caps=()
  if grep -qx 'AmbientCapabilities=CAP_NET_BIND_SERVICE' "$unit"; then
    caps=(--inh-caps=+net_bind_service --ambient-caps=+net_bind_service)
  fi
  (set -a; . /etc/default/varizevazave; set +a
   exec setpriv --reuid=varizevazave --regid=varizevazave --init-groups "${caps[@]}" \
     env -i PATH=/usr/bin:/bin QV_HTTP_ADDRESS="${QV_HTTP_ADDRESS:-}" QV_HTTP_PORT="${QV_HTTP_PORT:-}" \
       QV_HTTPS_CERT="${QV_HTTPS_CERT:-}" QV_HTTPS_KEY="${QV_HTTPS_KEY:-}" "$2") \
    >>"$work/$1.log" 2>&1 &
  pids+=($!)
}
run_as_unit qvsyslogService "$program_dir/logcollector"
run_as_unit qvlogdbService "$program_dir/logmerger"
run_as_unit quorvellogweb "$program_dir/reportweb"
run_as_unit qvmailService "$program_dir/logmailer"
collector="${pids[0]}" merger="${pids[1]}" reportweb="${pids[2]}" mailer="${pids[3]}"

eventually() {  # condition, checked for up to 15 s
  for _ in $(seq 150); do eval "$1" && return 0; sleep 0.1; done
  return 1
}
check "the collector listens on UDP $udp_port as varizevazave" \
  "eventually \"ss -ulnpH 'sport = :$udp_port' | grep -q 'pid=$collector,'\" &&
   [ \"\$(ps -o user= -p $collector)\" = varizevazave ]"
line="ACCEPT SRC=192.168.1.10 DST=10.0.0.1 PROTO=TCP SPT=520 DPT=80 MARK=0x100000000 DIR=in WAN=2 LEN=60 "
printf '%s' "$line" >/dev/udp/127.0.0.1/"$udp_port"
check "a datagram makes a minute file of the service user in the client directory that root made" \
  "eventually \"ls $state_dir/log/127.0.0.1/*.ldt >/dev/null 2>&1\" &&
   [ \"\$(stat -c %U $state_dir/log/127.0.0.1/*.ldt | sort -u)\" = varizevazave ]"

browser='Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/120.0 Safari/537.36'
check "the report server listens on TCP $http_port as varizevazave" \
  "eventually \"ss -tlnpH 'sport = :$http_port' | grep -q 'pid=$reportweb,'\" &&
   [ \"\$(ps -o user= -p $reportweb)\" = varizevazave ]"
site="https://127.0.0.1:$http_port"
web() { curl -s --cacert "$work/tls/https.crt" -A "$browser" "$@" || true; }
check "the report server answers HTTPS with the login page, and nothing over plain HTTP" \
  "web '$site/' | grep -q 'action=\"/login\"' && ! curl -s -A '$browser' 'http://127.0.0.1:$http_port/' >/dev/null"
session="$(web -c "$work/cookies" -o /dev/null -w '%{redirect_url}' --data-urlencode name=admin \
  --data-urlencode "password=$password" "$site/login")"
check "the account logs in; its session opens nothing without the login's cookie" \
  "[ -n '$session' ] && [ \"\$(web -o /dev/null -w '%{http_code}' '$session')\" = 303 ]"
web -b "$work/cookies" -L --data-urlencode 'event=menu:SimpleInputForm1' "$session" >"$work/report.html"
check "a report page lists the client of Clientip.dat" "grep -q '>127.0.0.1</option>' '$work/report.html'"
# A ranking with host names makes the report server read the host-name
# database that root's logconfig made; the service user, which may not write
# it, leaves nothing beside it. Today's day file is the minute file's copy.
client_dir="$state_dir/log/127.0.0.1"
install -o varizevazave -g varizevazave -m 0640 "$(ls "$client_dir"/*.ldt | head -1)" "$client_dir/$(date +%Y%m%d).xxx"
web -b "$work/cookies" -L --data-urlencode 'event=menu:N3' "$session" >/dev/null
web -b "$work/cookies" -L --data-urlencode 'event=IWButton1' "$session" >"$work/users.html"
check "the report server reads the host-name database as varizevazave and leaves no side files beside it" \
  "grep -q '顯示：' '$work/users.html' && [ \"\$(ls $client_dir | grep -c '^dnsname')\" = 1 ]"
check "the merger runs as varizevazave" "[ \"\$(ps -o user= -p $merger)\" = varizevazave ]"
check "the mail service runs as varizevazave" "[ \"\$(ps -o user= -p $mailer)\" = varizevazave ]"

for pid in "${pids[@]}"; do kill -TERM "$pid"; done
stopped=0
for pid in "${pids[@]}"; do wait "$pid" && stopped=$((stopped + 1)); done
pids=()
check "the four services stop cleanly on SIGTERM" "[ $stopped -eq 4 ]"
check "the services reported no error" "! grep -i 'cannot\\|error\\|denied' '$work'/*.log"
[ "$failures" -eq 0 ] || tail -n 20 "$work"/*.log

# --- upgrade, remove, purge ---------------------------------------------------
accounts_before="$(stat -c '%U %a' "$accounts") $(md5sum <"$accounts")"
run_dpkg --install "$deb"
check "the package is upgraded to $version" "[ \"\$(dpkg-query -W -f='\${Version}' varizevazave)\" = '$version' ]"
check "an upgrade keeps the settings, the client list and setconfig.ini" \
  "$program_dir/logconfig --show | grep -qx 'udpport=$udp_port' && grep -q 127.0.0.1 $program_dir/Clientip.dat &&
   grep -qi '^udpport=$udp_port' $program_dir/setconfig.ini && grep -q QV_HTTP_PORT /etc/default/varizevazave"
check "an upgrade keeps the web accounts, their owner and mode, and says nothing of a first account" \
  "[ \"\$(stat -c '%U %a' '$accounts') \$(md5sum <'$accounts')\" = '$accounts_before' ] &&
   ! grep -q 'add-web-user' '$work/dpkg.log'"

run_dpkg --remove varizevazave
check "remove takes the programs and the units" \
  "[ ! -e $program_dir/logcollector ] && [ ! -e /lib/systemd/system/qvsyslogService.service ]"
check "remove keeps settings, web accounts, client list and traffic files" \
  "[ -f '$values' ] && [ -f '$accounts' ] && [ -f $program_dir/Clientip.dat ] && [ -f $program_dir/setconfig.ini ] &&
   ls $state_dir/log/127.0.0.1/*.ldt >/dev/null"

run_dpkg --purge varizevazave
check "purge removes the settings and the web accounts" \
  "[ ! -e '$registry' ] && [ ! -e '$accounts' ] && [ ! -e $program_dir ] && [ ! -e /etc/default/varizevazave ]"
check "purge keeps the traffic files" "ls $state_dir/log/127.0.0.1/*.ldt >/dev/null"
check "purge leaves /opt, which the package does not own, and says nothing of it" \
  "[ -d /opt ] && ! grep -q \"'/opt'\" '$work/dpkg.log'"
check "purge leaves no unit, mask or enablement behind" \
  "! ls /etc/systemd/system/*.wants/qv*Service.service /etc/systemd/system/quorvellogweb.service \
      /etc/systemd/system/qvsyslogService.service /lib/systemd/system/quorvellogweb.service 2>/dev/null | grep -q ."

finish
