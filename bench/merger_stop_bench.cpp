// The merger's first tick over many listed clients that have directories (and
// no traffic yet), and a stop in the middle of it: logmerger of two builds in
// turn, as processes with the open-file limit as high as this run may set it.
//
//   merger_stop_bench --old BUILD_DIR --new BUILD_DIR [--clients N] [--stop-after SECONDS]
//
// For each build, two runs on fresh directories: one lets the first tick make
// every client's day file and reports how long that took from the tick's
// first file; the other stops the service SECONDS after the tick's first day
// file appeared and reports how long the stop took and how many day files
// were made by then.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "command_options.h"
#include "open_file_limit.h"
#include "settings/easy_reg.h"
#include "support/child_process.h"
#include "timing.h"

namespace {

using qv::bench::Clock;

struct Options {
  std::filesystem::path oldBuild, newBuild;
  int clients = 10000;
  double stopAfter = 2;
};

Options parse(int argc, char** argv) {
  Options options;
  qv::bench::readOptions(argc, argv, [&](const std::string& name, const char* value) {
    if (name == "--old") options.oldBuild = value;
    else if (name == "--new") options.newBuild = value;
    else if (name == "--clients") options.clients = std::atoi(value);
    else if (name == "--stop-after") options.stopAfter = std::atof(value);
    else return false;
    return true;
  });
  if (options.oldBuild.empty() || options.newBuild.empty()) {
    std::fprintf(stderr, "usage: merger_stop_bench --old BUILD_DIR --new BUILD_DIR [--clients N] [--stop-after S]\n");
    std::exit(2);
  }
  return options;
}

struct Setup {
  std::filesystem::path dir, logRoot;
};

Setup prepare(int clients) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvmergerstop-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::exit(1);
  Setup setup{pattern, std::filesystem::path(pattern) / "log"};
  const auto program = setup.dir / "program";
  std::filesystem::create_directories(program);
  std::ofstream list(program / "Clientip.dat");
  for (int c = 0; c < clients; ++c) {
    const std::string address = "10." + std::to_string(c / 65536) + "." + std::to_string(c / 256 % 256) + "." +
                                std::to_string(c % 256);
    list << address << "\r\n";
    std::filesystem::create_directories(setup.logRoot / address);
  }
  setenv("QV_REGISTRY_ROOT", (setup.dir / "registry").c_str(), 1);
  qv::TEasyReg settings = qv::systemSettingsKey();
  settings.WriteValue("logpath", setup.logRoot.string());
  settings.WriteValue("apppath", program.string() + "/");
  return setup;
}

int dayFiles(const std::filesystem::path& logRoot) {
  int count = 0;
  for (const auto& client : std::filesystem::directory_iterator(logRoot)) {
    for (const auto& entry : std::filesystem::directory_iterator(client.path())) {
      const std::string name = entry.path().filename().string();
      if (name.size() == 12 && name[8] == '.' && name[0] != '.') ++count;
    }
  }
  return count;
}

// Starts the build's merger and returns when its first tick has made a day file.
std::unique_ptr<qv::testing::ChildProcess> startUntilFirstDayFile(const std::filesystem::path& build,
                                                                  const Setup& setup) {
  auto merger = std::make_unique<qv::testing::ChildProcess>(
      (build / "merger" / "logmerger").string(), std::vector<std::string>{},
      std::map<std::string, std::string>{{"QV_REGISTRY_ROOT", (setup.dir / "registry").string()}},
      (setup.dir / "merger.journal").string());
  while (dayFiles(setup.logRoot) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return merger;
}

double stopSeconds(qv::testing::ChildProcess& merger) {
  const auto stopping = Clock::now();
  merger.signal(SIGTERM);
  merger.waitForExit(std::chrono::seconds(600));
  return qv::bench::millisecondsSince(stopping) / 1000;
}

void run(const char* label, const std::filesystem::path& build, const Options& options) {
  {
    const Setup setup = prepare(options.clients);
    auto merger = startUntilFirstDayFile(build, setup);
    const auto began = Clock::now();
    while (dayFiles(setup.logRoot) < options.clients) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double tick = qv::bench::millisecondsSince(began) / 1000;
    const double stop = stopSeconds(*merger);
    std::printf("%s: first tick made %d day files in %.1f s; stop after it %.1f s\n", label, options.clients, tick,
                stop);
    std::filesystem::remove_all(setup.dir);
  }
  {
    const Setup setup = prepare(options.clients);
    auto merger = startUntilFirstDayFile(build, setup);
    std::this_thread::sleep_for(std::chrono::duration<double>(options.stopAfter));
    const double stop = stopSeconds(*merger);
    std::printf("%s: stop %.1f s into the first tick took %.1f s, %d of %d day files made\n", label,
                options.stopAfter, stop, dayFiles(setup.logRoot), options.clients);
    std::filesystem::remove_all(setup.dir);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::printf("%d clients, open-file limit %zu\n", options.clients, qv::raiseOpenFileLimit());
  run("old", options.oldBuild, options);
  run("new", options.newBuild, options);
  return 0;
}
