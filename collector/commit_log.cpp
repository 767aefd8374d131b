/*
 * Writes and reads the commit log's segment files. add() encodes each datagram into the in-memory
 * group as a record of length, checksum and payload, writeGroup() appends the whole group with one
 * write(), and startNext() opens the next numbered file before removing the one in hand. At start,
 * commitLogSegments() lists the numbered files and readCommitLogSegment() decodes one, stopping at
 * the first damaged record.
 */
#include "commit_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace qv {
namespace {

constexpr const char* kSegmentSuffix = ".seg";
// Record header: payload length (u32) and checksum (u64).
constexpr std::size_t kHeaderBytes = 4 + 8;
// Payload: sender, the six fields of the arrival, then the line.
constexpr std::size_t kArrivalFields = 6;
// This floor lets the decoder take the sender and six 16-bit arrival fields without running off
// the payload; any shorter length marks a damaged record.
constexpr std::size_t kFixedPayloadBytes = sizeof(SenderAddress) + kArrivalFields * 2;
// No datagram is larger; a length beyond it is a damaged record.
constexpr std::size_t kMaxPayloadBytes = kFixedPayloadBytes + 65536;

std::uint64_t checksum(std::string_view bytes) {
  // Byte by byte, xor then multiply with 64-bit wraparound, so a changed or torn payload byte is
  // likely to fail the comparison when the segment is read back.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

template <typename Number>
void append(std::string& out, Number value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

template <typename Number>
Number take(std::string_view& in) {
  Number value;
  // No length check here: the header takes rely on the loop's size test, the payload takes on the
  // kFixedPayloadBytes floor.
  std::memcpy(&value, in.data(), sizeof value);
  in.remove_prefix(sizeof value);
  return value;
}

// Reads all of `file` into `bytes`; returns why it could not, or nothing.
std::string readWholeFile(const std::filesystem::path& file, std::string& bytes) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::strerror(errno);
  std::string failure;
  char buffer[1 << 16];
  for (;;) {
    // A read cut short by a signal is tried again; any other error ends the read and its text is
    // returned.
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      failure = std::strerror(errno);
      break;
    }
  }
  ::close(descriptor);
  return failure;
}

std::optional<std::int32_t> segmentNumber(const std::string& name) {
  // Example: "12.seg" gives suffix 2 and number 12; ".seg", a name shorter than the suffix,
  // "0.seg" and "12x.seg" give nothing, so only positive decimal names are segments.
  const std::size_t suffix = name.size() - std::min(name.size(), std::strlen(kSegmentSuffix));
  if (suffix == 0 || name.compare(suffix, std::string::npos, kSegmentSuffix) != 0) return std::nullopt;
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + suffix, number);
  if (error != std::errc() || end != name.data() + suffix || number <= 0) return std::nullopt;
  return number;
}

}  // namespace

void CommitLog::add(const SenderAddress& sender, const LocalDateTime& arrival, std::string_view line) {
  const std::size_t start = group_.size();
  // The header is reserved and filled only after the payload is appended, since its length and
  // checksum are known only then.
  group_.resize(start + kHeaderBytes);
  group_.append(reinterpret_cast<const char*>(sender.data()), sender.size());
  for (const int field : {arrival.year, arrival.month, arrival.day, arrival.hour, arrival.minute, arrival.second}) {
    append(group_, static_cast<std::int16_t>(field));
  }
  group_ += line;
  const std::string_view payload = std::string_view(group_).substr(start + kHeaderBytes);
  const auto length = static_cast<std::uint32_t>(payload.size());
  const std::uint64_t sum = checksum(payload);
  std::memcpy(group_.data() + start, &length, sizeof length);
  std::memcpy(group_.data() + start + sizeof length, &sum, sizeof sum);
}

std::string CommitLog::writeGroup() {
  if (group_.empty()) return "";
  // Taken out before writing, so the group is discarded whether or not the write succeeds and is
  // never written twice.
  const std::string group = std::move(group_);
  group_.clear();
  if (descriptor_ < 0) return "no segment is open";
  const ssize_t written = ::write(descriptor_, group.data(), group.size());
  if (written < 0) return std::strerror(errno);
  segmentBytes_ += static_cast<std::size_t>(written);
  return written == static_cast<ssize_t>(group.size()) ? "" : "the disk took only part of it";
}

CommitLogSwitch CommitLog::startNext(const std::filesystem::path& folder) {
  CommitLogSwitch outcome;
  std::error_code error;
  // Left unchecked: a folder that cannot be created makes the open below fail, and that failure is
  // what is reported.
  std::filesystem::create_directory(folder, error);
  const std::int32_t next = number_ + 1;
  const std::filesystem::path file = folder / (std::to_string(next) + kSegmentSuffix);
  // O_APPEND: after a failed write nothing more goes into the segment, which
  // is given up at once.
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0640);
  if (descriptor < 0) {
    outcome.beginFailure = std::strerror(errno);
    // The files hold every row of the segment in hand; emptied (which takes
    // no disk space), it stays as the folder's count until a next one can
    // begin, and the files go on committing through its number.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    // Emptied but kept, the segment in hand leaves its number in the folder for the next start's
    // count; one already gone is no failure.
    if (!file_.empty() && ::truncate(file_.c_str(), 0) != 0 && errno != ENOENT) {
      outcome.removalFailure = std::strerror(errno);
    }
    group_.clear();
    segmentBytes_ = 0;
    return outcome;
  }
  // Read before close(), which clears file_ along with any group still pending.
  const std::filesystem::path previous = file_;
  close();
  // The new segment is already open, so a failed removal still leaves the number advanced.
  if (!previous.empty()) outcome.removalFailure = removeCommitLogSegment(previous);
  number_ = next;
  descriptor_ = descriptor;
  file_ = file;
  return outcome;
}

void CommitLog::close() {
  group_.clear();
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  file_.clear();
  segmentBytes_ = 0;
}

std::vector<CommitLogSegment> commitLogSegments(const std::filesystem::path& folder) {
  std::vector<CommitLogSegment> segments;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (const auto number = segmentNumber(entry.path().filename().string())) segments.push_back({*number, entry.path()});
  }
  // Sorted by number rather than name, so "10.seg" follows "9.seg"; a folder that cannot be listed
  // yields no segments.
  std::sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  return segments;
}

CommitLogSegmentContents readCommitLogSegment(const std::filesystem::path& file) {
  CommitLogSegmentContents contents;
  std::string bytes;
  if (const std::string failure = readWholeFile(file, bytes); !failure.empty()) {
    contents.failure = failure;
    return contents;
  }
  std::vector<LoggedDatagram>& datagrams = contents.datagrams;
  std::string_view rest(bytes);
  while (rest.size() >= kHeaderBytes) {
    std::string_view header = rest.substr(0, kHeaderBytes);
    const auto length = take<std::uint32_t>(header);
    const auto sum = take<std::uint64_t>(header);
    // A length outside the fixed floor and the largest datagram, or beyond the bytes left, ends
    // the reading, as does a checksum mismatch; earlier datagrams are kept.
    if (length < kFixedPayloadBytes || length > kMaxPayloadBytes || rest.size() - kHeaderBytes < length) break;
    std::string_view payload = rest.substr(kHeaderBytes, length);
    if (checksum(payload) != sum) break;
    rest.remove_prefix(kHeaderBytes + length);
    LoggedDatagram datagram;
    std::memcpy(datagram.sender.data(), payload.data(), datagram.sender.size());
    payload.remove_prefix(datagram.sender.size());
    for (int* field : {&datagram.arrival.year, &datagram.arrival.month, &datagram.arrival.day, &datagram.arrival.hour,
                       &datagram.arrival.minute, &datagram.arrival.second}) {
      *field = take<std::int16_t>(payload);
    }
    datagram.line = payload;
    datagrams.push_back(std::move(datagram));
  }
  return contents;
}

std::string removeCommitLogSegment(const std::filesystem::path& file) {
  // A segment already gone counts as removed.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return std::strerror(errno);
  return "";
}

}  // namespace qv
