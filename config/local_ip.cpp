#include "local_ip.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace qv {

std::string localIpAddress() {
  ifaddrs* interfaces = nullptr;
  std::string address = "127.0.0.1";
  if (getifaddrs(&interfaces) != 0) return address;
  for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_LOOPBACK) || !(entry->ifa_flags & IFF_UP)) continue;
    char text[INET_ADDRSTRLEN];
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text)) {
      address = text;
      break;
    }
  }
  freeifaddrs(interfaces);
  return address;
}

}  // namespace qv
