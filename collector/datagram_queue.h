#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_time.h"
#include "sender_address.h"

namespace qv {

// A datagram on its way to the writer: its sender, the clock reading that
// names its minute file and stamps its rows, and where its bytes lie in the
// batch.
struct QueuedDatagram {
  SenderAddress sender{};
  LocalDateTime arrival;
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Datagrams received together, their bytes back to back.
struct DatagramBatch {
  std::string bytes;
  std::vector<QueuedDatagram> datagrams;

  void add(const SenderAddress& sender, const LocalDateTime& arrival, std::string_view datagram);
  std::string_view bytesOf(const QueuedDatagram& datagram) const {
    return std::string_view(bytes).substr(datagram.offset, datagram.size);
  }
  // The memory the batch holds while it waits.
  std::size_t weight() const { return bytes.size() + datagrams.size() * sizeof(QueuedDatagram); }
};

// The batches between the receiving and the writing thread, bounded in bytes:
// when it is full the receiver waits, stops reading the socket, and the
// kernel's receive buffer takes the burst. Memory never grows without bound.
//
// The writer's timed wait is a poll on an eventfd rather than a timed wait on
// a condition variable: its timeout is relative and measured by the kernel,
// so a process whose clock is shifted (libfaketime) still wakes on time.
class DatagramQueue {
 public:
  explicit DatagramQueue(std::size_t maxBytes);
  ~DatagramQueue();
  DatagramQueue(const DatagramQueue&) = delete;
  DatagramQueue& operator=(const DatagramQueue&) = delete;

  // Appends a batch, waiting while the queue is full. A batch larger than the
  // bound still passes an empty queue.
  void push(DatagramBatch batch);
  // The oldest batch; nullopt when none arrived within `timeout`, or at once
  // when the queue is closed and empty.
  std::optional<DatagramBatch> pop(std::chrono::milliseconds timeout);
  // No more batches will come: the writer drains what is left, then ends.
  void close();
  void reopen();
  bool drained();

 private:
  void signalArrival();

  const std::size_t maxBytes_;
  std::mutex mutex_;
  std::condition_variable spaceFreed_;
  int arrived_;  // eventfd, signalled by push and close
  std::deque<DatagramBatch> batches_;
  std::size_t bytes_ = 0;
  bool closed_ = false;
};

}  // namespace qv
