#pragma once

#include <filesystem>
#include <string>

#include "service/service.h"

namespace qv {

// The account every service runs as; the Debian package creates it, a hand
// installation creates it as the README shows.
inline constexpr const char* kServiceUser = "varizevazave";

// Where the services may write besides the registry root: the default log
// root. A log root elsewhere is added to the unit with a drop-in.
inline constexpr const char* kDefaultLogRoot = "/var/lib/varizevazave/log";

// Optional settings file for the services' environment (QV_HTTP_ADDRESS,
// QV_HTTP_PORT), kept by package upgrades.
inline constexpr const char* kEnvironmentFile = "/etc/default/varizevazave";

// The unit text for a service whose program is `program`: an unprivileged
// account, systemd's sandbox around the registry root and the log root, the
// right to bind a port below 1024 only for a service that listens on the
// network, IP sockets without any privilege for one that connects out, no
// network at all for the others. Settings that point the programs elsewhere
// (QV_REGISTRY_ROOT, QV_HTTP_PORT, QV_HTTP_ADDRESS) are carried into the unit
// when set at install time. Throws std::invalid_argument for a path or value
// that a unit file cannot hold (a line break or another control character).
std::string systemdUnitText(const Service& service, const std::filesystem::path& program);

// $QV_SYSTEMD_UNIT_DIR, or /etc/systemd/system.
std::filesystem::path systemdUnitDirectory();

}  // namespace qv
