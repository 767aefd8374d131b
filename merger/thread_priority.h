#pragma once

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

}  // namespace qv
