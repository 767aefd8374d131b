#pragma once

#include <string>

namespace qv {

// The machine's local IPv4 address as the settings window shows it: the
// first address of an interface that is up and not the loopback, in the
// order the network stack reports them; "127.0.0.1" when there is none.
std::string localIpAddress();

}  // namespace qv
