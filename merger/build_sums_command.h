#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qv {

// `logmerger --build-sums [DIR]`: builds now the report sums of the day files
// that lack them, newest first, with a progress line on `out`. Without DIR:
// the day files of the clients in the client list, under the log root of
// the settings (as the service merges them); with DIR: those in DIR and in
// its subdirectories (a log root, a client directory, or a folder of day
// files copied in). A running service may merge into the same files
// meanwhile. `arguments` are those after "--build-sums". Returns the exit
// code: 0 when every day file has its sums, 1 when one could not be built
// (said on `errors`), 2 for a wrong command line.
int runBuildSumsCommand(const std::vector<std::string>& arguments, bool outIsTerminal, std::ostream& out,
                        std::ostream& errors);

}  // namespace qv
