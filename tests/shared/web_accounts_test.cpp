// The report server's account file: names and passwords that can be, the
// password hash, the file's text, a damaged file, and who may read it.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "web_accounts.h"

namespace qv {
namespace {

// Binary mode, so the text compares byte for byte, CR included.
std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A hash made once: Argon2id takes a tenth of a second on purpose.
const std::string& aliceHash() {
  // A function-local static is computed once, on first call, with thread-safe initialisation, so
  // the two writer threads below share it too.
  static const std::string hash = hashWebPassword("alice's secret");
  return hash;
}

TEST(WebAccountNames, AreUtf8TextWithoutControlCharactersOfAtMost64Bytes) {
  for (const std::string& name :
       std::vector<std::string>{"alice", "王小明", "Anna Maria", "a", std::string(64, 'x'), "o'neil\""}) {
    EXPECT_EQ(webAccountNameProblem(name), std::nullopt) << name;
  }
  // Each refused name is paired with a word its problem text must contain.
  const struct {
    std::string name;
    const char* reason;
  } refused[] = {
      {"", "empty"},
      {std::string(65, 'x'), "at most 64 bytes"},
      {"a\tb", "control character"},
      {"alice\n", "control character"},
      {std::string("a\0b", 3), "control character"},
      {"a\x7f", "control character"},
      {"caf\xe9", "UTF-8"},
      {"\xc0\xaf", "UTF-8"},
  };
  for (const auto& [name, reason] : refused) {
    const auto problem = webAccountNameProblem(name);
    ASSERT_TRUE(problem) << name;
    EXPECT_NE(problem->find(reason), std::string::npos) << *problem;
  }
}

TEST(WebPasswords, HaveEightCharactersToAKilobyteWithoutControlCharacters) {
  for (const std::string& password :
       std::vector<std::string>{"12345678", "correct horse", "八個中文字的密碼", std::string(1024, 'p')}) {
    EXPECT_EQ(webPasswordProblem(password), std::nullopt) << password;
  }
  const struct {
    std::string password;
    const char* reason;
  } refused[] = {
      {"", "at least 8"},
      {"1234567", "at least 8"},
      {std::string(1025, 'p'), "at most 1024"},
      {"password\r", "control character"},
      {"pass\tword", "control character"},
      {"passw\xf6rd!", "UTF-8"},
  };
  for (const auto& [password, reason] : refused) {
    const auto problem = webPasswordProblem(password);
    ASSERT_TRUE(problem) << password;
    EXPECT_NE(problem->find(reason), std::string::npos) << *problem;
  }
}

TEST(WebPasswordHashes, AreSaltedArgon2idAndMatchOnlyTheirPassword) {
  const std::string& hash = aliceHash();
  EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
  // The password text does not appear inside its hash.
  EXPECT_EQ(hash.find("alice's secret"), std::string::npos);
  EXPECT_TRUE(webPasswordMatches(hash, "alice's secret"));
  // A changed case, a trailing space, empty text and a prefix all fail to match.
  for (const char* other : {"alice's secreT", "alice's secret ", "", "alice's"}) {
    EXPECT_FALSE(webPasswordMatches(hash, other)) << other;
  }
  // Two hashes of one password differ, as each carries its own salt.
  EXPECT_NE(hashWebPassword("alice's secret"), hash) << "a new salt each time";
  // Text that is no hash matches nothing, not even itself; the empty hash neither.
  EXPECT_FALSE(webPasswordMatches("not a hash", "not a hash"));
  EXPECT_FALSE(webPasswordMatches("", ""));
}

TEST(WebAccountsFile, TextRoundTripsAccountsWithTheirClients) {
  // Accounts with none, one and two allowed clients, one with a non-ASCII name.
  const std::vector<WebAccount> accounts = {
      {"alice", aliceHash(), {}},
      {"王小明", aliceHash(), {"192.0.2.1"}},
      {"bob smith", aliceHash(), {"192.0.2.1", "192.0.2.7"}},
  };
  const std::string text = formatWebAccounts(accounts);
  EXPECT_TRUE(text.starts_with(std::string(kWebAccountsHeader) + "\n"));
  // A line is name, tab, hash, tab, clients joined by commas.
  EXPECT_NE(text.find("bob smith\t" + aliceHash() + "\t192.0.2.1,192.0.2.7\n"), std::string::npos) << text;
  EXPECT_EQ(parseWebAccounts(text), accounts);
  // An empty list writes just the header and reads back as empty.
  EXPECT_EQ(parseWebAccounts(formatWebAccounts({})), std::vector<WebAccount>{});
  EXPECT_TRUE(accounts[0].mayOpenClient("198.51.100.1"));
  EXPECT_TRUE(accounts[2].mayOpenClient("192.0.2.7"));
  EXPECT_FALSE(accounts[2].mayOpenClient("192.0.2.70"));
  EXPECT_FALSE(accounts[1].mayOpenClient(""));
}

TEST(WebAccountsFile, AnythingElseIsDamagedAndSaysWhere) {
  const std::string header = std::string(kWebAccountsHeader) + "\n";
  // The trailing tab leaves the clients field present and empty.
  const std::string alice = "alice\t" + aliceHash() + "\t\n";
  const struct {
    std::string text;
    const char* where;
  } damaged[] = {
      {"", "empty"},
      {header + "alice\t" + aliceHash() + "\t", "cut off"},
      {"# another file\n" + alice, "line 1"},
      {header + alice + "bob\t" + aliceHash() + "\n", "line 3: not the three fields"},
      {header + alice + "\n", "line 3: not the three fields"},
      {header + "\t" + aliceHash() + "\t\n", "line 2: an account name cannot be empty"},
      {header + "bob\t$argon2i$v=19$m=4096,t=3,p=1$c2FsdA$aGFzaA\t\n", "line 2: the password hash"},
      {header + "bob\tsecret\t\n", "line 2: the password hash"},
      {header + "bob\t" + aliceHash() + "\t192.0.2.1,../etc\n", "line 2: client \"../etc\""},
      {header + "bob\t" + aliceHash() + "\t192.0.2.1,\n", "line 2: client \"\""},
      {header + alice + alice, "line 3: account \"alice\" is there twice"},
  };
  for (const auto& [text, where] : damaged) {
    try {
      parseWebAccounts(text);
      // Reached only if no WebAccountsDamaged was thrown; the loop goes on to the next case.
      ADD_FAILURE() << "taken: " << text;
    } catch (const WebAccountsDamaged& damage) {
      EXPECT_NE(std::string(damage.what()).find(where), std::string::npos) << damage.what();
    }
  }
}

class WebAccountsOnDisk : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::filesystem::path folder_ = dir_ / "registry";
  std::filesystem::path file_ = folder_ / "webaccounts";

  // changeWebAccounts hands the lambda the current accounts and stores what it leaves, creating
  // the registry folder when it is absent.
  void add(const std::string& name, std::vector<std::string> clients = {}) {
    changeWebAccounts(file_, [&](std::vector<WebAccount>& accounts) {
      accounts.push_back({name, aliceHash(), std::move(clients)});
    });
  }
};

TEST_F(WebAccountsOnDisk, NoFileIsNoAccountsAndAChangeMakesFolderAndFile) {
  // No file reads as nullopt, apart from an empty list.
  EXPECT_EQ(readWebAccounts(file_), std::nullopt);
  add("alice");
  add("bob", {"192.0.2.1"});
  const auto accounts = readWebAccounts(file_);
  ASSERT_TRUE(accounts);
  ASSERT_EQ(accounts->size(), 2u);
  EXPECT_EQ((*accounts)[1].clients, std::vector<std::string>{"192.0.2.1"});
  struct stat status {};
  ASSERT_EQ(stat(file_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(WebAccountsOnDisk, ADamagedOrUnreadableFileIsReportedAndNeverReplaced) {
  std::filesystem::create_directories(folder_);
  const std::string header = std::string(kWebAccountsHeader) + "\n";
  for (const std::string& damaged :
       std::vector<std::string>{"", header + "alice\t" + aliceHash() + "\t", header + "alice\n"}) {
    // Written directly, bypassing the library, so the damage is exactly this text.
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_THROW(readWebAccounts(file_), WebAccountsDamaged);
    try {
      add("bob");
      ADD_FAILURE() << "a damaged file was written over";
    } catch (const WebAccountsDamaged& damage) {
      // The message names the file's path.
      EXPECT_NE(std::string(damage.what()).find(file_.string()), std::string::npos) << damage.what();
    }
    // The refused change left the damaged file byte for byte as it was.
    EXPECT_EQ(fileText(file_), damaged);
  }
  // A folder where the file should be is no "no accounts" either.
  std::filesystem::remove(file_);
  std::filesystem::create_directory(file_);
  // A folder at the file's place is an error, not an empty result.
  EXPECT_THROW(readWebAccounts(file_), std::runtime_error);
  EXPECT_THROW(add("bob"), std::runtime_error);
}

TEST_F(WebAccountsOnDisk, ConcurrentChangesLoseNothing) {
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 2; ++writer) {
    writers.emplace_back([this, writer] {
      for (int i = 0; i < 20; ++i) add("user" + std::to_string(writer) + "-" + std::to_string(i));
    });
  }
  for (std::thread& writer : writers) writer.join();
  // Two threads of 20 adds each give 40; a lost update would leave fewer.
  EXPECT_EQ(readWebAccounts(file_)->size(), 40u);
}

// The file that root's logconfig writes into the service user's folder
// belongs to that user, mode 0600: the service reads it, no other user does.
TEST_F(WebAccountsOnDisk, WrittenByRootTheFileIsTheFolderOwnersAloneToRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  std::filesystem::create_directories(folder_);
  // Lets other users traverse the temporary folder, so nobody can reach the registry folder.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  // The folder goes to nobody; the file root writes into it must take that owner.
  ASSERT_EQ(chown(folder_.c_str(), testing::kNobody, testing::kNobody), 0);
  add("alice", {"192.0.2.1"});
  struct stat status {};
  ASSERT_EQ(stat(file_.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, testing::kNobody);
  EXPECT_EQ(status.st_gid, testing::kNobody);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // 0 means read and correct, 1 read but wrong, 2 any exception, so a refused read is told apart
  // from wrong contents.
  const auto readsAlice = [this] {
    try {
      const auto accounts = readWebAccounts(file_);
      return accounts && accounts->size() == 1 && (*accounts)[0].name == "alice" ? 0 : 1;
    } catch (const std::exception&) {
      return 2;
    }
  };
  EXPECT_EQ(testing::runAsNobody(readsAlice), 0);
  // Expected 2: another user's read throws.
  EXPECT_EQ(testing::runAsUser(testing::kStranger, readsAlice), 2) << "another user reads it";
  // The service user's own change keeps the file its own, still 0600.
  EXPECT_EQ(testing::runAsNobody([this] {
    add("bob");
    return 0;
  }), 0);
  ASSERT_EQ(stat(file_.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, testing::kNobody);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace qv
