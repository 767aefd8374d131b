/*
 * Chooses and removes the old day files of the client directories. listDayFiles gathers them with
 * date and size, and dayFilesToRemove sorts them and picks the oldest, first by age, then by free
 * space. DayFileRetention::apply forgets each file's day totals row before deleting the file, and
 * reports every removal. floorMissed_ lasts across calls, so the free-space floor message is said
 * only when its state changes.
 */
#include "day_file_retention.h"

#include <algorithm>
#include <chrono>

#include "day_totals_keeper.h"
#include "db/connection.h"
#include "log_root.h"

namespace qv {
namespace {

// Decimal megabytes, rounded down: 1,999,999 bytes reads "1 MB".
std::string megabytes(std::uintmax_t bytes) { return std::to_string(bytes / 1'000'000) + " MB"; }

}  // namespace

std::string dateBefore(const std::string& date, int days) {
  using namespace std::chrono;
  const year_month_day day{year{std::stoi(date.substr(0, 4))}, month{static_cast<unsigned>(std::stoi(date.substr(4, 2)))},
                           std::chrono::day{static_cast<unsigned>(std::stoi(date.substr(6, 2)))}};
  // Going through sys_days rolls over month and year ends: "20240301" with 1 day gives "20240229".
  const year_month_day before{sys_days{day} - std::chrono::days{days}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(before.year()),
                static_cast<unsigned>(before.month()), static_cast<unsigned>(before.day()));
  return text;
}

std::vector<DayFileRemoval> dayFilesToRemove(std::vector<DayFileEntry> files, const std::string& today,
                                             const RetentionSettings& settings, std::uintmax_t freeBytes) {
  std::sort(files.begin(), files.end(), [](const DayFileEntry& a, const DayFileEntry& b) {
    return std::tie(a.date, a.file) < std::tie(b.date, b.file);
  });
  // The kept days include today: keepDays 30 with today "20240131" gives "20240102". With keepDays
  // 0 or less no date sorts before oldestKept, so only the free-space floor removes files.
  const std::string oldestKept = settings.keepDays > 0 ? dateBefore(today, settings.keepDays - 1) : "";
  std::vector<DayFileRemoval> removals;
  for (DayFileEntry& entry : files) {
    // The files are sorted by date, so the first file of today or later ends the list.
    if (entry.date >= today) break;
    if (entry.date < oldestKept) {
      removals.push_back({std::move(entry), RemovalReason::OlderThanKept});
    } else if (freeBytes < settings.minFreeBytes) {
      removals.push_back({std::move(entry), RemovalReason::DiskSpace});
    } else {
      // Every later file is at least as new and the free space is unchanged, so none of them
      // qualifies either.
      break;
    }
    // Counted as freed before anything is deleted: 900 MB free under a 1000 MB floor plus a 150 MB
    // file makes 1050, and the next file is kept.
    freeBytes += removals.back().entry.bytes;
  }
  return removals;
}

std::vector<DayFileEntry> listDayFiles(const std::vector<std::filesystem::path>& clientDirectories) {
  std::vector<DayFileEntry> files;
  for (const auto& directory : clientDirectories) {
    std::error_code error;
    // A directory that cannot be opened adds no files.
    for (const auto& item : std::filesystem::directory_iterator(directory, error)) {
      const auto date = dateStampOfDayFileName(item.path().filename().string());
      if (!date || !item.is_regular_file(error)) continue;
      files.push_back({item.path(), *date, item.file_size(error)});
    }
  }
  return files;
}

std::string removalText(const DayFileRemoval& removal, const RetentionSettings& settings) {
  return "removed the day file " + removal.entry.file.string() +
         (removal.reason == RemovalReason::OlderThanKept ? " (older than " + std::to_string(settings.keepDays) + " days)"
                                                         : " (to keep " + megabytes(settings.minFreeBytes) + " free)");
}

std::vector<DayFileRemoval> DayFileRetention::apply(const RetentionSettings& settings,
                                                    const std::filesystem::path& logRoot,
                                                    const std::vector<std::filesystem::path>& clientDirectories,
                                                    const std::string& today) {
  std::error_code error;
  const std::uintmax_t freeBytes = std::filesystem::space(logRoot, error).available;
  if (error) {
    report_("cannot read the free space of " + logRoot.string() + ": " + error.message());
    // Without the free space, nothing is removed on this call.
    return {};
  }
  std::vector<DayFileRemoval> removed;
  std::uintmax_t freed = 0;
  std::optional<DayTotalsStore> totals;
  bool totalsFailed = false;
  for (const DayFileRemoval& removal : dayFilesToRemove(listDayFiles(clientDirectories), today, settings, freeBytes)) {
    // The row goes first: a day file without one is only read directly.
    try {
      // The store is opened only at the first removal, and after one failure it is not tried again
      // in this call; the day files are still deleted.
      if (!totalsFailed && !totals) totals.emplace(DayTotalsStore::openForWriting(dayTotalsFileOf(removal.entry.file)));
      if (totals) forgetDayTotals(*totals, removal.entry.file);
    } catch (const std::exception& error) {
      // Said once a tick: a row left behind is never read without its day file.
      if (!totalsFailed) report_("cannot remove the day totals of removed day files: " + std::string(error.what()));
      totalsFailed = true;
      totals.reset();
    }
    if (!deleteDatabaseFile(removal.entry.file)) {
      report_("cannot remove the day file " + removal.entry.file.string());
      // A file left in place counts neither as freed nor among the returned removals.
      continue;
    }
    freed += removal.entry.bytes;
    removed.push_back(removal);
    report_(removalText(removal, settings));
  }
  // Judged on the free space read at the start plus the bytes deleted, not on a new reading.
  const bool floorMissed = freeBytes + freed < settings.minFreeBytes;
  if (floorMissed != floorMissed_) {
    report_(floorMissed ? "less than " + megabytes(settings.minFreeBytes) + " free on " + logRoot.string() +
                              " and no day file before today is left to remove"
                        : megabytes(settings.minFreeBytes) + " free on " + logRoot.string() + " again");
    floorMissed_ = floorMissed;
  }
  return removed;
}

}  // namespace qv
