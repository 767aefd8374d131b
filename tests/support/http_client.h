/*
 * Gives tests a hand-written HTTP/1.1 client over loopback TCP. HttpConnection keeps one socket
 * and a byte buffer. request builds the text and write sends it. read pulls bytes through fill
 * until a whole head is buffered, parses the status and headers, then takes the body by
 * Content-Length or until the server stops sending. Bytes past one answer stay in buffer_ for the
 * next read, so answers on a keep-alive connection are taken in order. BrowserSession wraps one
 * HttpConnection: its constructor needs a 303 from GET / and keeps the Location, which post and
 * view then request.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::testing {

// An HTTP/1.1 answer as read from the wire.
struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // An absent header and a header with an empty value both give ""; `name` must be lower case to
  // match the stored keys.
  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
  }
};

// A TCP connection to 127.0.0.1:port from a chosen loopback address, with a
// deadline for every wait. Requests are written by hand, so tests can send
// what no well-behaved client would.
class HttpConnection {
 public:
  explicit HttpConnection(int port, const std::string& source = "127.0.0.1",
                          std::chrono::milliseconds timeout = std::chrono::seconds(60))
      : timeout_(timeout) {
    // SOCK_CLOEXEC keeps the socket out of any program a test later starts with exec.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("no socket");
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) fail("cannot bind " + source);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) fail("cannot connect");
  }
  ~HttpConnection() {
    if (fd_ >= 0) close(fd_);
  }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Writes all of `bytes`; false when the server has closed the connection.
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL makes a send on a connection the server closed fail with an error instead of
      // raising SIGPIPE, which would end the test process.
      const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Reads one answer (Content-Length or close-delimited); nullopt when the
  // connection ends or stays silent before a whole answer came.
  std::optional<HttpReply> read() {
    std::size_t headEnd;
    // The search starts from the buffer's beginning on each pass, so a separator split across two
    // receives is still found.
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    HttpReply reply;
    const std::string head = buffer_.substr(0, headEnd);
    buffer_.erase(0, headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    // "HTTP/1.1 200" is 12 characters. A shorter status line cannot hold the three-digit code read
    // from offset 9.
    if (statusLine.size() < 12) return std::nullopt;
    reply.status = std::stoi(statusLine.substr(9, 3));
    // lineEnd starts at the end of the status line. The head excludes the blank line, so its last
    // header has no CRLF: find returns npos, substr takes the rest, and the loop ends.
    while (lineEnd != std::string::npos) {
      const std::size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Only spaces after the colon are dropped; trailing ones stay. A repeated header keeps its
      // last value.
      reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    if (const std::string length = reply.header("content-length"); !length.empty()) {
      const std::size_t bytes = std::stoul(length);
      // If the connection ends or stays silent before `bytes` have come, nothing is consumed from
      // the buffer.
      while (buffer_.size() < bytes) {
        if (!fill()) return std::nullopt;
      }
      reply.body = buffer_.substr(0, bytes);
      buffer_.erase(0, bytes);
    } else {
      // fill also returns false on a poll timeout. A server that stalls without closing therefore
      // gives whatever arrived before the wait ran out as the body.
      while (fill()) {
      }
      reply.body = std::move(buffer_);
      // A moved-from string is valid but unspecified, so it is cleared before later reads append
      // to it.
      buffer_.clear();
    }
    return reply;
  }

  // Whether the server has closed the connection (read end reached) within the timeout.
  bool closedByServer() {
    // Anything still arriving is appended to buffer_. The result is false when the wait runs out
    // with the connection still open.
    while (fill()) {
    }
    return closed_;
  }

  std::optional<HttpReply> request(const std::string& method, const std::string& path, const std::string& body = "",
                                   const std::vector<std::string>& extraHeaders = {}) {
    // GET carries no Content-Length. The extra headers come before the POST ones, so a
    // Content-Length among them precedes the computed one.
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + kBrowser + "\r\n";
    for (const auto& header : extraHeaders) text += header + "\r\n";
    if (method == "POST") {
      text += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n";
    }
    // Head and body go out in one write, and exactly one answer is read back per request.
    if (!write(text + "\r\n" + body)) return std::nullopt;
    return read();
  }

  static constexpr const char* kBrowser =
      "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36";

 private:
  // A constructor that throws runs no destructor, so the socket is closed here first.
  [[noreturn]] void fail(const std::string& message) {
    close(fd_);
    fd_ = -1;
    throw std::runtime_error(message);
  }
  bool fill() {
    pollfd readable{fd_, POLLIN, 0};
    // The timeout applies to each wait for more bytes, not to a whole answer. With the 60 s
    // default, a server sending a byte every 59 s is never cut off.
    if (poll(&readable, 1, static_cast<int>(timeout_.count())) <= 0) return false;
    char chunk[16384];
    const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
    // 0 means the server shut down its side and a negative value means an error; both count as
    // closed.
    if (got <= 0) {
      closed_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int fd_ = -1;
  std::chrono::milliseconds timeout_;
  std::string buffer_;
  bool closed_ = false;
};

// One browser session over a keep-alive connection: the start redirect, then
// page views and form posts of the session's URL.
class BrowserSession {
 public:
  explicit BrowserSession(int port, const std::string& source = "127.0.0.1",
                          std::chrono::milliseconds timeout = std::chrono::seconds(120))
      : connection_(port, source, timeout) {
    const auto start = connection_.request("GET", "/");
    if (!start || start->status != 303) throw std::runtime_error("no session");
    // The Location value is used as given, as the path for every later post and view.
    path_ = start->header("location");
  }
  std::optional<HttpReply> post(const std::string& form) { return connection_.request("POST", path_, form); }
  std::optional<HttpReply> view() { return connection_.request("GET", path_); }
  const std::string& path() const { return path_; }

 private:
  HttpConnection connection_;
  std::string path_;
};

}  // namespace qv::testing
