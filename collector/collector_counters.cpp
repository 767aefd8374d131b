/*
 * Empties the collector's atomic counters once a minute into a MinuteCounts snapshot; text() turns
 * it into the journal line and anyError() tells whether that minute saw trouble.
 */
#include "collector_counters.h"

namespace qv {

bool MinuteCounts::anyError() const {
  // Only failure counts are added: received datagrams, stored rows and unstorable lines never make
  // this true.
  return datagramsWithoutClient + rowsRejected + droppedByKernel + datagramsWithoutFile + rowsLost > 0;
}

std::string MinuteCounts::text(const std::string& minute) const {
  auto count = [](std::uint64_t value, const char* what) { return std::to_string(value) + " " + what; };
  return "minute " + minute + ": " + count(datagramsReceived, "datagrams received, ") +
         count(rowsStored, "rows stored, ") + count(linesNotStorable, "lines not storable, ") +
         count(datagramsWithoutClient, "datagrams from senders without a client directory, ") +
         count(rowsRejected, "rows rejected, ") + count(droppedByKernel, "datagrams dropped by the kernel, ") +
         count(datagramsWithoutFile, "datagrams dropped without a minute file, ") +
         count(rowsLost, "rows lost in failed writes");
}

MinuteCounts CollectorCounters::take() {
  MinuteCounts counts;
  // Each counter is exchanged on its own, so the snapshot is no single instant: an increment
  // between two exchanges lands in this minute or the next, and none is lost.
  counts.datagramsReceived = datagramsReceived.exchange(0);
  counts.rowsStored = rowsStored.exchange(0);
  counts.linesNotStorable = linesNotStorable.exchange(0);
  counts.datagramsWithoutClient = datagramsWithoutClient.exchange(0);
  counts.rowsRejected = rowsRejected.exchange(0);
  counts.droppedByKernel = droppedByKernel.exchange(0);
  counts.datagramsWithoutFile = datagramsWithoutFile.exchange(0);
  counts.rowsLost = rowsLost.exchange(0);
  return counts;
}

}  // namespace qv
