/*
 * Passes batches from a receiving thread to a writing thread under one mutex, bounded by the
 * summed weight of the batches queued. push blocks on the condition variable until pop frees
 * enough weight, then writes to an eventfd. pop blocks in poll on that eventfd, not on the
 * condition variable. close and reopen only flip a flag that pop and drained read, so the writer
 * empties the queue before it sees the end.
 */
#include "datagram_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace qv {

void DatagramBatch::add(const SenderAddress& sender, const LocalDateTime& arrival, std::string_view datagram) {
  // The offset is the batch's byte length before this datagram is appended, so bytesOf finds its
  // slice: after a 10-byte datagram, the next one gets offset 10.
  datagrams.push_back({sender, arrival, bytes.size(), datagram.size()});
  bytes += datagram;
}

DatagramQueue::DatagramQueue(std::size_t maxBytes)
    : maxBytes_(maxBytes), arrived_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (arrived_ < 0) throw std::runtime_error("cannot create an eventfd for the datagram queue");
}

DatagramQueue::~DatagramQueue() { ::close(arrived_); }

void DatagramQueue::signalArrival() {
  const std::uint64_t one = 1;
  // Any nonzero counter wakes pop's poll; the result of the write is never used.
  [[maybe_unused]] const ssize_t written = ::write(arrived_, &one, sizeof one);
}

void DatagramQueue::push(DatagramBatch batch) {
  {
    std::unique_lock lock(mutex_);
    // An empty queue admits any batch, so a batch heavier than maxBytes_ still passes instead of
    // waiting forever.
    spaceFreed_.wait(lock, [&] { return batches_.empty() || bytes_ + batch.weight() <= maxBytes_; });
    bytes_ += batch.weight();
    batches_.push_back(std::move(batch));
  }
  signalArrival();
}

std::optional<DatagramBatch> DatagramQueue::pop(std::chrono::milliseconds timeout) {
  // The loop checks at most twice: once at once, then once more after one poll; a second empty
  // check returns nullopt even if the wake came from another push taken by no one.
  for (bool waited = false;; waited = true) {
    {
      std::lock_guard lock(mutex_);
      if (!batches_.empty()) {
        DatagramBatch batch = std::move(batches_.front());
        batches_.pop_front();
        bytes_ -= batch.weight();
        // Every pusher is woken, since the freed weight may fit more than one waiting batch.
        spaceFreed_.notify_all();
        return batch;
      }
      if (closed_ || waited) return std::nullopt;
    }
    pollfd waiting{arrived_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) > 0) {
      std::uint64_t count = 0;
      // Reading resets the eventfd counter to zero, so the next poll waits again; the count itself
      // is unused.
      [[maybe_unused]] const ssize_t read = ::read(arrived_, &count, sizeof count);
    }
  }
}

void DatagramQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  // The eventfd is signalled after the flag is set, so a writer waiting in poll wakes and sees the
  // closed state without waiting out its timeout.
  signalArrival();
}

void DatagramQueue::reopen() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

bool DatagramQueue::drained() {
  std::lock_guard lock(mutex_);
  return closed_ && batches_.empty();
}

}  // namespace qv
