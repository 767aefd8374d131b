#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_time.h"
#include "sender_address.h"

namespace qv {

// One datagram as the commit log holds it: enough to store its rows again.
struct LoggedDatagram {
  SenderAddress sender{};
  LocalDateTime arrival;
  std::string line;
};

// A segment of the commit log: a numbered file in the log's folder.
struct CommitLogSegment {
  std::int32_t number = 0;
  std::filesystem::path file;
};

// What reading a segment found.
struct CommitLogSegmentContents {
  std::vector<LoggedDatagram> datagrams;
  // Why the segment could not be read, if it could not: its datagrams are
  // then unknown, and it must stay until it can be.
  std::string failure;
};

// What starting the next segment did.
struct CommitLogSwitch {
  // Why no segment could begin, if none could.
  std::string beginFailure;
  // Why the segment given up could not be removed (or emptied), if it could
  // not: it holds nothing a file lacks, but takes disk space until the next
  // start removes it.
  std::string removalFailure;
};

// The collector's commit log: one append-only file (the segment in hand) that
// takes the datagrams of every client, so that a commit group costs one
// write() however many clients sent in it, instead of one transaction per
// client's minute file. The minute files take their rows in batches, each
// file's batch committed together with the number of the segment it holds
// every row of (the file's `user_version`); a segment is removed only once
// every file has committed through it, and the next start stores what a
// crash left in the segments before it listens (replayCommitLog).
//
// Each record carries its length and a checksum, so a record cut short by a
// power cut ends the segment's reading instead of storing garbage. The
// segment numbers only grow (the next one is always created before the one
// in hand is removed, so the folder keeps the count); at one segment every
// couple of seconds the 31-bit number lasts over a hundred years.
class CommitLog {
 public:
  // Beside the client directories in the log root: the merger, the report
  // server and the retention look only at the listed clients' directories.
  static constexpr const char* kFolderName = ".commit-log";

  CommitLog() = default;
  ~CommitLog() { close(); }
  CommitLog(const CommitLog&) = delete;
  CommitLog& operator=(const CommitLog&) = delete;

  static std::filesystem::path folderOf(const std::filesystem::path& logRoot) { return logRoot / kFolderName; }

  // Appends a datagram to the group in hand, written by writeGroup.
  void add(const SenderAddress& sender, const LocalDateTime& arrival, std::string_view line);
  // Writes the group in hand with one write(); returns why it could not
  // (the group is discarded: its rows are then only in their files' open
  // transactions), or nothing.
  std::string writeGroup();
  bool groupPending() const { return !group_.empty(); }
  // Whether a segment is open to take groups.
  bool open() const { return descriptor_ >= 0; }
  // The number files commit through while this segment is in hand.
  std::int32_t segment() const { return number_; }
  // Bytes written to the segment in hand.
  std::size_t segmentBytes() const { return segmentBytes_; }
  // The segment in hand holds nothing any file lacks: starts the next one in
  // `folder` and removes it. When no segment can begin, the one in hand is
  // emptied (which takes no disk space) and kept as the folder's count, the
  // log takes no groups, and files go on committing through its number.
  CommitLogSwitch startNext(const std::filesystem::path& folder);
  // Counts on from the newest segment found at start. `removable`: whether
  // the next segment's start may remove (or empty) it, which it must not
  // while it holds rows some file still lacks.
  void continueAfter(const CommitLogSegment& newest, bool removable) {
    number_ = newest.number;
    file_ = removable ? newest.file : std::filesystem::path();
  }
  // Closes the segment in hand, leaving it where it is.
  void close();

 private:
  int descriptor_ = -1;
  std::int32_t number_ = 0;
  std::filesystem::path file_;
  std::size_t segmentBytes_ = 0;
  std::string group_;
};

// The segments in `folder`, oldest first.
std::vector<CommitLogSegment> commitLogSegments(const std::filesystem::path& folder);

// The datagrams of a segment, up to the first record that is cut short or
// does not match its checksum.
CommitLogSegmentContents readCommitLogSegment(const std::filesystem::path& file);

// Removes a segment that holds nothing any file lacks; returns why it could
// not, or nothing (a segment already gone is removed).
std::string removeCommitLogSegment(const std::filesystem::path& file);

}  // namespace qv
