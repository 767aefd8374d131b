#pragma once

#include <iosfwd>

namespace qv {

// `logconfig --test-mail`: sends a short mail now, with the mail settings of
// the registry (what the mail service reads) and the way the service sends,
// and says what came of it: the server's answer on `out`, or the exact error
// on `err`. Returns the exit code: 0 sent, 1 not.
int sendTestMail(std::ostream& out, std::ostream& err);

}  // namespace qv
