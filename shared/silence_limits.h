#pragma once

namespace qv {

// The setting `silentminutes`: how many minutes a firewall may send no line
// before the overview of every firewall marks it silent. Empty: the default.
inline constexpr int kDefaultSilentMinutes = 15;
inline constexpr int kMostSilentMinutes = 525'600;  // a year

}  // namespace qv
