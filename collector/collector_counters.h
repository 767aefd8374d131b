#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace qv {

// What the collector did in one minute.
struct MinuteCounts {
  std::uint64_t datagramsReceived = 0;
  std::uint64_t rowsStored = 0;
  std::uint64_t linesNotStorable = 0;
  std::uint64_t datagramsWithoutClient = 0;
  std::uint64_t rowsRejected = 0;
  std::uint64_t droppedByKernel = 0;
  std::uint64_t datagramsWithoutFile = 0;
  std::uint64_t rowsLost = 0;

  // Whether anything went wrong: a sender without a client directory, a
  // rejected or lost row, a datagram dropped by the kernel or for want of its
  // minute file. Lines that are no storable firewall line are normal traffic.
  bool anyError() const;
  // One journal line: "minute 200406301405: 10 datagrams received, ...".
  std::string text(const std::string& minute) const;
};

// The counts of the minute in progress, added to by the receiving and the
// writing thread and taken once a minute.
class CollectorCounters {
 public:
  std::atomic<std::uint64_t> datagramsReceived{0};
  std::atomic<std::uint64_t> rowsStored{0};
  std::atomic<std::uint64_t> linesNotStorable{0};
  std::atomic<std::uint64_t> datagramsWithoutClient{0};
  std::atomic<std::uint64_t> rowsRejected{0};
  std::atomic<std::uint64_t> droppedByKernel{0};
  std::atomic<std::uint64_t> datagramsWithoutFile{0};
  std::atomic<std::uint64_t> rowsLost{0};

  // The counts so far, each set back to zero.
  MinuteCounts take();
};

}  // namespace qv
