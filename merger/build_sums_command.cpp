/*
 * Runs logmerger --build-sums, which builds the report sums of each day file that lacks them. The
 * files come either from the client directories listed in the settings or from DIR and the
 * directories directly below it. They are gathered newest first and built one after another, with
 * progress written to out, and a closing line counts those built, those that already had sums and
 * those that failed. The exit code is 2 for a usage error, 1 when the directories cannot be found
 * or a file fails, and 0 otherwise.
 */
#include "build_sums_command.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "client_list.h"
#include "db/db_error.h"
#include "log_files.h"
#include "native_path.h"
#include "report_sums_builder.h"
#include "settings/easy_reg.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// The client directories the service merges into, from the settings.
std::vector<std::filesystem::path> listedClientDirectories(std::ostream& errors) {
  TEasyReg settings = systemSettingsKey();
  // Each listed client's directory is the log root, a backslash, the client name and a trailing
  // backslash, made native by toNativePath.
  const std::string logRoot = NormaliseDrivePath(settings.ReadValue("logpath"));
  const std::string programFolder = NormaliseDrivePath(settings.ReadValue("apppath"));
  // Each problem the reader finds in the client list goes to errors as a line of its own.
  ClientListReader reader([&errors](const std::string& message) { errors << message << "\n"; });
  std::vector<std::filesystem::path> directories;
  for (const std::string& client : reader.read(clientListFile(toNativePath(programFolder)))) {
    directories.push_back(toNativePath(logRoot + "\\" + client + "\\"));
  }
  return directories;
}

// DIR and the directories directly below it.
std::vector<std::filesystem::path> directoryAndItsSubdirectories(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> directories{directory};
  std::error_code error;
  // Errors while listing are ignored, and DIR itself is still searched.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (entry.is_directory(error)) directories.push_back(entry.path());
  }
  return directories;
}

}  // namespace

int runBuildSumsCommand(const std::vector<std::string>& arguments, bool outIsTerminal, std::ostream& out,
                        std::ostream& errors) {
  if (arguments.size() > 1) {
    errors << "usage: logmerger --build-sums [DIR]\n";
    return 2;
  }
  std::vector<std::filesystem::path> directories;
  try {
    if (arguments.empty()) {
      directories = listedClientDirectories(errors);
    } else if (std::filesystem::is_directory(arguments.front())) {
      directories = directoryAndItsSubdirectories(arguments.front());
    } else {
      errors << arguments.front() << " is not a directory\n";
      return 2;
    }
  } catch (const std::exception& error) {
    errors << error.what() << "\n";
    return 1;
  }

  const std::vector<std::filesystem::path> files = dayFilesNewestFirst(directories);
  std::size_t built = 0, hadThem = 0, failed = 0;
  for (std::size_t index = 0; index < files.size(); ++index) {
    // Example: the third of twelve files gets the prefix "[3/12] <path>: ".
    const std::string head = "[" + std::to_string(index + 1) + "/" + std::to_string(files.size()) + "] " +
                             files[index].string() + ": ";
    const auto began = Clock::now();
    // Because shown starts at began, the first progress line in a log appears only after ten
    // seconds.
    auto shown = began;
    // On a terminal one line, rewritten after each step; elsewhere (a log) a line every ten seconds.
    const auto showProgress = [&](const ReportSumsProgress& progress) {
      char done[16];
      // progress.done is a fraction, so 0.423 shows as "42%".
      std::snprintf(done, sizeof done, "%.0f%%", 100 * progress.done);
      const std::string line = head + done + " built";
      if (outIsTerminal) {
        // "\r" returns to the start of the line, and "\x1b[K" erases whatever a longer previous
        // line left behind.
        out << "\r" << line << "\x1b[K" << std::flush;
      } else if (Clock::now() - shown >= std::chrono::seconds(10)) {
        out << line << std::endl;
        shown = Clock::now();
      }
    };
    try {
      // The cancel test always answers no, so the command builds every file to the end.
      const SumsBuildResult result = buildReportSumsOf(files[index], [] { return false; }, showProgress);
      // A file that already had its sums prints no line and is only counted.
      if (result == SumsBuildResult::AlreadyBuilt) {
        ++hadThem;
        continue;
      }
      ++built;
      const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
      char took[32];
      std::snprintf(took, sizeof took, "%.1f s", seconds);
      out << (outIsTerminal ? "\r" : "") << head << "report sums built in " << took << (outIsTerminal ? "\x1b[K" : "")
          << std::endl;
    } catch (const DbError& error) {
      ++failed;
      if (outIsTerminal) out << "\r\x1b[K" << std::flush;
      errors << "cannot build the report sums of " << files[index].string() << ": " << error.what() << "\n";
    }
  }
  out << "report sums built for " << built << " day files; " << hadThem << " had them already";
  if (failed > 0) out << "; " << failed << " could not be built";
  out << std::endl;
  return failed > 0 ? 1 : 0;
}

}  // namespace qv
