#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "alert_tracker.h"
#include "local_time.h"
#include "log_root.h"

namespace qv {

// What the traffic files of one client directory say about the firewall,
// read without touching a minute file (those belong to the collector and the
// merger): the newest minute with a stored row in its day files, and the
// oldest and newest minute files not yet merged.
struct ClientTraffic {
  std::optional<SystemClock::time_point> lastStoredMinute;
  std::optional<SystemClock::time_point> oldestMinuteFile;
  std::optional<SystemClock::time_point> newestMinuteFile;
  // The earliest moment the day files looked at cover: nothing stored since
  // then when lastStoredMinute is empty.
  SystemClock::time_point lookedBackTo;
};

// Reads a client directory at `now`, looking into the day files from today
// back to the day before `now - lookBack`. A day file that cannot be read
// raises (DbError).
ClientTraffic readClientTraffic(const ClientDirectory& directory, SystemClock::time_point now,
                                std::chrono::minutes lookBack);

struct TrafficThresholds {
  std::chrono::minutes silence;
  std::chrono::minutes mergeFail;
};

// A minute file is merged about two to three minutes after its minute; only
// a file older than this and the threshold says the merges lag.
inline constexpr std::chrono::minutes kUsualMergeDelay{3};

// The conditions of one listed firewall:
//  - "silent <client>": nothing of it stored for longer than the silence
//    threshold (counted from when the service first watched it, if it never
//    sent). While its minute files wait unmerged, what they hold is unknown,
//    so a firewall with recent minute files is not called silent then; the
//    lagging merges are the alert.
//  - "merges <client>": a minute file waits unmerged longer than the usual
//    delay and the merge threshold.
std::vector<AlertCondition> trafficConditions(const std::string& client, const ClientTraffic& traffic,
                                              SystemClock::time_point firstWatched, SystemClock::time_point now,
                                              const TrafficThresholds& thresholds);

// "disk": less than `floorBytes` free for unprivileged users on the log
// root's file system.
std::optional<AlertCondition> diskCondition(const std::filesystem::path& logRoot, std::uintmax_t availableBytes,
                                            std::uintmax_t floorBytes, SystemClock::time_point now);

// "yyyy-mm-dd hh:nn" of a moment, local time.
std::string minuteText(SystemClock::time_point moment);

}  // namespace qv
