// The report server on loopback, in this process: real HTTP over real
// sockets, real day files; what a client can make the server hold.
#include <unistd.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "report_pages_fixture.h"
#include "server_controller.h"
#include "support/child_process.h"
#include "support/http_client.h"

namespace qv {
namespace {

using testing::BrowserSession;
using testing::HttpConnection;

using testing::kRankingOk;
using testing::kWanRanking;

testing::TrafficRow acceptedRow(const char* wan, std::int64_t mlen) {
  return {{"10", "00", "ACCEPT", "192.168.1.10", "10.0.0.1", "TCP", "80", "1000", "in", wan}, mlen, 1};
}

// Resident memory of this process, in KiB.
long residentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// How many descriptors of this process name `file` (or one of its side files).
int descriptorsOn(const std::filesystem::path& file) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.string().rfind(file.string(), 0) == 0) ++count;
  }
  return count;
}

class ReportServer : public testing::ReportPages {
 protected:
  void SetUp() override {
    ReportPages::SetUp();
    writeDay("20030630.xxx", {acceptedRow("1", 600), acceptedRow("2", 5000)});
    web_.port = 0;
    web_.assetsDirectory = dir_ / "program";
    server_ = std::make_unique<TIWServerController>(web_);
    server_->start();
    port_ = server_->port();
  }
  void TearDown() override {
    server_.reset();
    ReportPages::TearDown();
  }

  std::filesystem::path dayFile_ = client_ / "20030630.xxx";
  WebSettings web_;
  std::unique_ptr<TIWServerController> server_;
  int port_ = 0;
};

TEST_F(ReportServer, ABodyOverTheLimitIsRefusedWithoutBeingKept) {
  BrowserSession session(port_);
  {
    // Announced too large: refused before a byte of it is read.
    HttpConnection connection(port_);
    const auto reply = connection.request("POST", session.path(), "", {"Content-Length: 209715200"});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 413);
  }
  const long before = residentKib();
  {
    // Sent without a length: 48 MB of chunks are read and dropped.
    HttpConnection connection(port_);
    ASSERT_TRUE(connection.write("POST " + session.path() + " HTTP/1.1\r\nHost: x\r\nUser-Agent: " +
                                 HttpConnection::kBrowser + "\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
    for (int i = 0; i < 768 && connection.write(chunk); ++i) {
    }
    connection.write("0\r\n\r\n");
    const auto reply = connection.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 413);
  }
  EXPECT_LT(residentKib() - before, 16 * 1024);
  // The session and the server go on.
  const auto page = session.post(kWanRanking);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

TEST_F(ReportServer, AnAddressOverItsSessionLimitEndsItsOwnLeastRecentlyUsedSession) {
  BrowserSession other(port_, "127.0.0.1");
  HttpConnection connection(port_, "127.0.0.2");
  const auto newSession = [&] { return connection.request("GET", "/")->header("location"); };
  const auto status = [&](const std::string& path) { return connection.request("GET", path)->status; };
  std::vector<std::string> sessions;
  for (std::size_t i = 0; i < SessionStore::MaxSessionsPerAddress; ++i) sessions.push_back(newSession());
  // Using the first one makes the second the least recently used.
  ASSERT_EQ(status(sessions[0]), 200);
  const std::string newest = newSession();
  EXPECT_EQ(status(sessions[1]), 410);
  EXPECT_EQ(status(sessions[0]), 200);
  EXPECT_EQ(status(sessions[2]), 200);
  EXPECT_EQ(status(newest), 200);
  EXPECT_EQ(other.view()->status, 200);
  EXPECT_EQ(server_->sessions().size(), SessionStore::MaxSessionsPerAddress + 1);
}

// 60 visits from each of 100 addresses ask for more sessions than the server
// holds; the crowd then ends its own sessions, and a new visitor still gets
// one that lasts while the crowd goes on.
TEST_F(ReportServer, ABurstFromManyAddressesNeverLocksOutANewVisitor) {
  const auto burst = [&](int visits) {
    for (int address = 1; address <= 100; ++address) {
      HttpConnection connection(port_, "127.0.3." + std::to_string(address));
      for (int i = 0; i < visits; ++i) {
        const auto reply = connection.request("GET", "/");
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 303);
      }
    }
  };
  burst(60);
  EXPECT_EQ(server_->sessions().size(), SessionStore::MaxSessions);
  BrowserSession visitor(port_, "127.0.4.1");
  ASSERT_EQ(visitor.post(kWanRanking)->status, 200);
  burst(10);
  const auto ok = visitor.post(kRankingOk);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_NE(ok->body.find("5,000.00"), std::string::npos);
  EXPECT_EQ(server_->sessions().size(), SessionStore::MaxSessions);
}

// One 60 KB year per session once added 260 MB in seconds: a box keeps only
// what its page can use. 400 sessions posting such values grow the server
// as much as 400 posting ordinary ones (kept, the values would add 25 MB).
TEST_F(ReportServer, SessionsKeepNoMoreOfAFormValueThanItsBoxHolds) {
  std::vector<std::unique_ptr<BrowserSession>> sessions;
  const auto growthOf400Sessions = [&](const std::string& year, const std::string& wan, int addressGroup) {
    const long before = residentKib();
    for (int i = 0; i < 400; ++i) {
      auto session =
          std::make_unique<BrowserSession>(port_, "127.0." + std::to_string(addressGroup) + "." + std::to_string(i % 10 + 1));
      EXPECT_EQ(session->post("event=menu%3AWAN1")->status, 200);
      const auto page = session->post("adYear=" + year + "&adWan=" + wan);
      EXPECT_TRUE(page && page->status == 200);
      EXPECT_NE(page->body.find("value=\"" + year.substr(0, 4) + "\" maxlength=\"4\""), std::string::npos);
      EXPECT_NE(page->body.find("value=\"" + wan.substr(0, 1) + "\" maxlength=\"1\""), std::string::npos);
      sessions.push_back(std::move(session));
    }
    return residentKib() - before;
  };
  [[maybe_unused]] const long ordinary = growthOf400Sessions("2003", "1", 5);
  [[maybe_unused]] const long withLongValues =
      growthOf400Sessions(std::string(60 * 1024, '2'), std::string(3 * 1024, '2'), 6);
#ifndef __SANITIZE_ADDRESS__  // its quarantine keeps every freed request body resident
  EXPECT_LT(withLongValues, ordinary + 8 * 1024) << "ordinary values: +" << ordinary << " KiB";
#endif
}

TEST_F(ReportServer, SessionsHoldNoDayFileBetweenRequests) {
  // 600 sessions, each with an Ok on the day file, from ten addresses.
  std::vector<std::unique_ptr<BrowserSession>> sessions;
  for (int i = 0; i < 600; ++i) {
    auto session = std::make_unique<BrowserSession>(port_, "127.0.1." + std::to_string(i % 10 + 1));
    ASSERT_EQ(session->post(kWanRanking)->status, 200);
    const auto ok = session->post(kRankingOk);
    ASSERT_EQ(ok->status, 200);
    ASSERT_NE(ok->body.find("5,000.00"), std::string::npos) << "session " << i;
    sessions.push_back(std::move(session));
  }
  EXPECT_EQ(descriptorsOn(dayFile_), 0);
  // A result read at the Ok is still drawn after the file is released.
  const auto again = sessions.front()->view();
  ASSERT_TRUE(again);
  EXPECT_NE(again->body.find("5,000.00"), std::string::npos);
  BrowserSession late(port_);
  EXPECT_EQ(late.post(kWanRanking)->status, 200);
}

TEST_F(ReportServer, ControlCharactersInTheSelectionNameNoFile) {
  // The host-name database lies beside the day files; a year text with a NUL
  // after its name would open it as the day of the selection.
  writeHostNames({{"10.0.0.1", "gateway"}});
  BrowserSession session(port_);
  ASSERT_EQ(session.post(kWanRanking)->status, 200);
  // The year box keeps four characters: the control characters stand within them.
  for (const char* year : {"dnsname.xxx%00", "200%0A", "20%0903"}) {
    const auto page =
        session.post(std::string("event=IWOKbtn&adClinetip=0&adYear=") + year + "&adMonth=5&adDay=29&adDir=0");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body.find("alert("), std::string::npos) << year;
    EXPECT_EQ(page->body.find("5,000.00"), std::string::npos) << year;
  }
}

TEST_F(ReportServer, AnEmptyProgramFolderMeansTheClientListAtTheRoot) {
  systemSettingsKey().WriteValue("apppath", "");
  BrowserSession session(port_);
  const auto page = session.post(kWanRanking);
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("/Clientip.dat"), std::string::npos);
}

TEST_F(ReportServer, AnswersAreNotCompressedAndOversizedHeadsAreRefused) {
  HttpConnection connection(port_);
  const auto start = connection.request("GET", "/", "", {"Accept-Encoding: gzip, deflate, br"});
  ASSERT_TRUE(start);
  HttpConnection view(port_);
  const auto page = view.request("GET", start->header("location"), "", {"Accept-Encoding: gzip, deflate, br"});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->header("content-encoding"), "");
  EXPECT_NE(page->body.find("</html>"), std::string::npos);

  HttpConnection huge(port_);
  const auto refused = huge.request("GET", "/", "", {"X-Filler: " + std::string(HttpServer::MaxHeadBytes, 'x')});
  ASSERT_TRUE(refused);
  EXPECT_GE(refused->status, 400);
  EXPECT_LT(refused->status, 500);
}

TEST_F(ReportServer, AnAddressOverItsConnectionLimitIsClosedWhileOthersAreServed) {
  std::vector<std::unique_ptr<HttpConnection>> held;
  for (std::size_t i = 0; i < ConnectionLimits::MaxConnectionsPerAddress; ++i) {
    held.push_back(std::make_unique<HttpConnection>(port_, "127.0.0.3"));
  }
  ASSERT_TRUE(testing::eventually([&] {
    HttpConnection probe(port_, "127.0.0.3", std::chrono::seconds(2));
    return probe.closedByServer();
  }));
  HttpConnection extra(port_, "127.0.0.3", std::chrono::seconds(5));
  EXPECT_FALSE(extra.request("GET", "/"));
  BrowserSession session(port_, "127.0.0.1");
  EXPECT_EQ(session.view()->status, 200);
  // A slot that frees is taken again.
  held.pop_back();
  EXPECT_TRUE(testing::eventually([&] {
    HttpConnection again(port_, "127.0.0.3", std::chrono::seconds(5));
    const auto reply = again.request("GET", "/");
    return reply && reply->status == 303;
  }));
}

TEST_F(ReportServer, SlowClientsHoldNoWorkerAndAreCutAtTheRequestDeadline) {
  // More trickling clients than workers, from several addresses.
  std::vector<std::unique_ptr<HttpConnection>> slow;
  for (std::size_t i = 0; i < TIWServerController::ThreadPoolSize + 8; ++i) {
    slow.push_back(std::make_unique<HttpConnection>(port_, "127.0.2." + std::to_string(i % 4 + 1),
                                                    std::chrono::milliseconds(100)));
    slow.back()->write("GET / HTTP/1.1\r\n");
  }
  const auto start = std::chrono::steady_clock::now();
  bool allCut = false;
  int pagesServed = 0;
  while (!allCut && std::chrono::steady_clock::now() - start < ConnectionLimits::RequestDeadline + std::chrono::seconds(15)) {
    allCut = true;
    for (auto& connection : slow) allCut = !connection->write("X-Slow: 1\r\n") && allCut;
    BrowserSession session(port_, "127.0.0.1", std::chrono::seconds(5));
    if (session.view()->status == 200) ++pagesServed;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  EXPECT_TRUE(allCut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, ConnectionLimits::RequestDeadline - std::chrono::seconds(2));
  EXPECT_GE(pagesServed, 20);
}

TEST_F(ReportServer, ASecondServerOnAPortInUseFailsAndSaysSo) {
  WebSettings second = web_;
  second.port = port_;
  TIWServerController other(second);
  try {
    other.start();
    FAIL() << "the second server listens too";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("cannot listen on TCP port " + std::to_string(port_)), std::string::npos);
  }
  BrowserSession session(port_);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(session.view()->status, 200);
}

TEST_F(ReportServer, StoppingAndStartingAgainLeavesNoDescriptorBehind) {
  const auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  server_->stop();
  const auto before = descriptors();
  for (int i = 0; i < 3; ++i) {
    server_->start();
    BrowserSession session(server_->port());
    server_->stop();
  }
  EXPECT_EQ(descriptors(), before);
}

}  // namespace
}  // namespace qv
