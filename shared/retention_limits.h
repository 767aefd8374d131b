#pragma once

namespace qv {

// The largest values of the retention settings `keepdays` and `minfreemb`:
// beyond them a rule would never remove anything anyway.
inline constexpr long long kMostKeepDays = 100'000;
inline constexpr long long kMostMinFreeMegabytes = 1'000'000'000;

}  // namespace qv
