#pragma once

#include <optional>
#include <string>

namespace qv {

// Linux keeps a nice value per thread, so one thread of a service can yield
// the CPU to the other services while the service's other threads keep their
// priority. These act on the calling thread alone.

// The calling thread's nice value (-20 to 19; higher yields more).
int ownNiceValue();

// Raises the calling thread's nice value to `nice` (at most 19), never lowers
// it. Raising one's own nice value needs no privilege (only lowering it does),
// so the kernel does not refuse it.
void raiseOwnNiceValue(int nice);

// Where the kernel groups processes by session for the scheduler (autogroup,
// on by default on Debian), each session's group takes an equal share of a
// busy CPU whatever its threads' nice values, and a service that systemd
// starts leads a session of its own: its threads' nice values then order
// them only among themselves, not against the other services. This raises
// the nice value of the calling process's group to `nice` (as the group's
// weight against the other groups), but only when the process leads its own
// session, so that the group holds nothing else (not a terminal's shell and
// whatever else it started). Nothing to do on a kernel without such groups.
// Returns why it could not, if it could not.
std::optional<std::string> raiseOwnSessionGroupNice(int nice);

}  // namespace qv
