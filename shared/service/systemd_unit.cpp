#include "service/systemd_unit.h"

#include <cstdlib>
#include <stdexcept>

#include "open_file_limit.h"
#include "settings/easy_reg.h"

namespace qv {
namespace {

bool isControlCharacter(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// `text` as a unit file holds it: `%` doubled (specifiers). As a quoted word
// (ExecStart=, Environment=, ReadWritePaths=) it is in double quotes with
// backslash and double quote escaped, so systemd reads back exactly `text`,
// blanks included; `$` is taken literally in a program's path. Description=
// is taken as it stands, unquoted.
std::string unitText(std::string_view text, bool quoted) {
  std::string escaped = quoted ? "\"" : "";
  for (char c : text) {
    if (isControlCharacter(c)) throw std::invalid_argument("a unit file cannot hold a control character");
    if (quoted && (c == '\\' || c == '"')) escaped += '\\';
    if (c == '%') escaped += c;
    escaped += c;
  }
  return quoted ? escaped + "\"" : escaped;
}

std::string quotedUnitWord(std::string_view text) { return unitText(text, true); }

// The sandbox of every service: nothing of the system is writable but the
// settings and the traffic files, no way back to more privileges, and no
// view of other users' homes, devices, kernel settings or processes.
constexpr const char* kSandbox =
    "NoNewPrivileges=yes\n"
    "ProtectSystem=strict\n"
    "PrivateMounts=yes\n"
    "PrivateTmp=yes\n"
    "PrivateDevices=yes\n"
    "ProtectHome=yes\n"
    "ProtectKernelTunables=yes\n"
    "ProtectKernelModules=yes\n"
    "ProtectKernelLogs=yes\n"
    "ProtectControlGroups=yes\n"
    "ProtectClock=yes\n"
    "ProtectHostname=yes\n"
    "ProtectProc=invisible\n"
    "ProcSubset=pid\n"
    "RestrictNamespaces=yes\n"
    "RestrictRealtime=yes\n"
    "RestrictSUIDSGID=yes\n"
    "LockPersonality=yes\n"
    "MemoryDenyWriteExecute=yes\n"
    "RemoveIPC=yes\n"
    "SystemCallArchitectures=native\n"
    "SystemCallFilter=@system-service\n"
    "SystemCallFilter=~@privileged\n"
    "SystemCallErrorNumber=EPERM\n"
    "UMask=0077\n";

}  // namespace

std::filesystem::path systemdUnitDirectory() {
  const char* directory = std::getenv("QV_SYSTEMD_UNIT_DIR");
  return directory && *directory ? std::filesystem::path(directory) : std::filesystem::path("/etc/systemd/system");
}

std::string systemdUnitText(const Service& service, const std::filesystem::path& program) {
  std::string text = "[Unit]\nDescription=" + unitText(service.description(), false) + "\nAfter=network.target\n\n";
  text += "[Service]\nType=simple\nExecStart=" + quotedUnitWord(program.string()) + "\nRestart=on-failure\n";
  text += std::string("User=") + kServiceUser + "\nGroup=" + kServiceUser + "\n";
  text += std::string("EnvironmentFile=-") + kEnvironmentFile + "\n";
  for (const char* name : {"QV_REGISTRY_ROOT", "QV_HTTP_PORT", "QV_HTTP_ADDRESS"}) {
    if (const char* value = std::getenv(name); value && *value) {
      text += "Environment=" + quotedUnitWord(std::string(name) + "=" + value) + "\n";
    }
  }
  // Each client's minute file and each report session's queries hold
  // descriptors; the usual soft limit of 1024 is too low for many of them.
  text += "LimitNOFILE=" + std::to_string(kUnitOpenFileLimit) + "\n";
  if (service.listensOnNetwork()) {
    // The system's ports (UDP 514, TCP 159) lie below 1024; the bind address
    // may be IPv4 or IPv6; AF_UNIX carries the journal.
    text += "AmbientCapabilities=CAP_NET_BIND_SERVICE\nCapabilityBoundingSet=CAP_NET_BIND_SERVICE\n";
    text += "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n";
  } else if (service.connectsToNetwork()) {
    text += "CapabilityBoundingSet=\nPrivateUsers=yes\nRestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n";
  } else {
    text += "CapabilityBoundingSet=\nPrivateNetwork=yes\nPrivateUsers=yes\nRestrictAddressFamilies=AF_UNIX\n";
  }
  text += kSandbox;
  // The leading '-' lets a service start (and say what is missing) when a
  // directory has not been made yet.
  text += "ReadWritePaths=" + quotedUnitWord("-" + registryRoot().string()) + " " +
          quotedUnitWord(std::string("-") + kDefaultLogRoot) + "\n";
  text += "\n[Install]\nWantedBy=multi-user.target\n";
  return text;
}

}  // namespace qv
