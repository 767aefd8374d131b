#pragma once

#include <string>
#include <string_view>

#include "web_page.h"

namespace qv {

// The fields of a form sent as application/x-www-form-urlencoded: pairs
// "name=value" joined by '&', '+' for a blank and %XX for any byte. A broken
// escape is taken as it stands; of a repeated name the last value counts.
FormFields parseFormBody(std::string_view body);

}  // namespace qv
