#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qv {

// How often logins may fail, per client address and per typed account name:
// once MaxFailures failed within Window, further logins of that address or
// for that name are refused, without a look at the password, until the
// oldest of those failures is Window old. A right password clears nothing,
// so guessing never earns more tries.
//
// What clients can make it hold is bounded: each of the two tables keeps at
// most MaxTracked entries (a new one makes the entry whose last failure is
// the oldest give way), each entry MaxFailures moments, and a name is kept
// cut to one byte more than an account name can have.
class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t MaxFailures = 5;
  static constexpr Clock::duration Window = std::chrono::minutes(1);
  static constexpr std::size_t MaxTracked = 4096;

  // How long a login from `address` for `name` must wait; zero when it may be tried now.
  Clock::duration wait(const std::string& address, std::string_view name, Clock::time_point now = Clock::now());
  // A login from `address` for `name` has failed.
  void failed(const std::string& address, std::string_view name, Clock::time_point now = Clock::now());

 private:
  // The recent failures of one address or one name.
  class Table {
   public:
    Clock::duration wait(const std::string& key, Clock::time_point now) const;
    void failed(const std::string& key, Clock::time_point now);

   private:
    using Order = std::list<std::string>;  // by last failure, the oldest first
    struct Entry {
      std::array<Clock::time_point, MaxFailures> moments{};  // a ring, `next` the oldest once full
      std::size_t count = 0;
      std::size_t next = 0;
      Order::iterator position;
    };
    std::unordered_map<std::string, Entry> entries_;
    Order order_;
  };

  std::mutex mutex_;
  Table addresses_;
  Table names_;
};

}  // namespace qv
