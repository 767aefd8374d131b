/*
 * Keeps the mail service's lasting state in an SQLite file: which report dates were queued, the
 * open alerts keyed by cause, the notices waiting to be mailed, the send times of alert mails for
 * the hourly limit, when each client was first watched, and the outbox with its attachments. Times
 * are stored as whole seconds since the clock's epoch. The checks add reports, alerts, notices and
 * mails; dueMails, markSent, markFailed and dropQueuedBefore serve the sending of the outbox.
 * Writes that touch several rows run in one transaction.
 */
#include "mail_state.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <thread>

#include "db/query.h"
#include "db/statement.h"
#include "settings/easy_reg.h"

namespace qv {
namespace {

// IF NOT EXISTS lets these run on every open, so an existing file gains any table it lacks and
// keeps its rows. An integer primary key id is assigned by SQLite on insert, so ordering by id
// follows insertion order.
constexpr const char* kTables[] = {
    "Create TABLE IF NOT EXISTS reports (date text primary key, queued integer not null)",
    "Create TABLE IF NOT EXISTS alerts (cause text primary key, title text not null, detail text not null,"
    " since integer not null, lastseen integer not null)",
    "Create TABLE IF NOT EXISTS notices (id integer primary key, cause text not null, title text not null,"
    " detail text not null, since integer not null, started integer not null, at integer not null)",
    "Create TABLE IF NOT EXISTS alertmails (sent integer not null)",
    "Create TABLE IF NOT EXISTS watched (client text primary key, since integer not null)",
    "Create TABLE IF NOT EXISTS outbox (id integer primary key, kind integer not null, subject text not null,"
    " body text not null, html text not null, messageid text not null, queued integer not null,"
    " attempts integer not null, nextattempt integer not null)",
    "Create TABLE IF NOT EXISTS attachments (mail integer not null, position integer not null, name text not null,"
    " type text not null, content text not null, primary key (mail, position))",
};

// duration_cast truncates: a moment 12.7 s past the epoch is stored as 12, so a moment read back
// can be up to a second earlier.
std::int64_t seconds(SystemClock::time_point moment) {
  return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

SystemClock::time_point moment(std::int64_t seconds) {
  return SystemClock::time_point(std::chrono::seconds(seconds));
}

// Runs one statement with its `?` placeholders bound in order.
void run(DbConnection& connection, std::string_view statement, std::initializer_list<DbValue> values) {
  sqlite3* database = connection.handle();
  const PreparedStatement prepared = prepareSingleStatement(database, statement);
  int index = 1;
  for (const DbValue& value : values) bindValue(database, prepared.get(), index++, value);
  if (sqlite3_step(prepared.get()) != SQLITE_DONE) throwEngineError(database, statement);
}

// Named :parameters are set before open; callers read the returned query at once or walk it until
// eof.
DbQuery query(DbConnection& connection, std::vector<std::string> lines,
              std::initializer_list<std::pair<const char*, DbValue>> parameters = {}) {
  DbQuery query(connection);
  query.setSql(std::move(lines));
  for (const auto& [name, value] : parameters) query.setParameter(name, value);
  query.open();
  return query;
}

void createTables(DbConnection& connection) {
  DbTransaction transaction(connection);
  for (const char* table : kTables) connection.execute(table);
  transaction.commit();
}

// A new state file appears whole or not at all: made under a name of this
// process and thread, then linked into place unless another was first.
void createStateFile(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  // The draft name carries the process id and a hash of the thread id, so two threads or processes
  // creating the file at once each build their own draft.
  const std::filesystem::path draft = file.string() + ".new-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  deleteDatabaseFile(draft);
  createDatabaseFile(draft);
  {
    DbConnection connection(draft);
    createTables(connection);
  }
  // link fails with EEXIST when another creator placed its file first; that counts as success and
  // the file already there is used. errno is saved before the draft is deleted, since that
  // deletion may change it.
  const bool linked = ::link(draft.c_str(), file.c_str()) == 0 || errno == EEXIST;
  const int error = errno;
  // After a successful link the state file is a second name for the draft, so removing the draft
  // name leaves it in place.
  deleteDatabaseFile(draft);
  if (!linked) throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(error));
}

}  // namespace

MailState::MailState(const std::filesystem::path& file) {
  // The exists check and the creation can race; createStateFile settles that through link.
  if (!std::filesystem::exists(file)) createStateFile(file);
  connection_.open(file);
  // A mail recorded as sent stays recorded through a power loss too.
  connection_.execute("PRAGMA synchronous=FULL");
  createTables(connection_);
}

std::filesystem::path MailState::defaultFile() { return registryRoot() / "mail" / "mailstate.db"; }

bool MailState::reportQueued(const std::string& date) {
  return query(connection_, {"Select date from reports where date = :date"}, {{"date", date}}).recordCount() > 0;
}

void MailState::queueReport(const std::string& date, const MailContent& content, SystemClock::time_point now) {
  DbTransaction transaction(connection_);
  // The date row and the mail are written together, so a report is either recorded and queued or
  // neither; after a failure a later tick finds the date missing and tries again.
  run(connection_, "Insert into reports Values(?, ?)", {date, seconds(now)});
  queueMail(MailKind::Report, content, now);
  transaction.commit();
}

std::map<std::string, OpenAlert> MailState::openAlerts() {
  DbQuery alerts = query(connection_, {"Select cause, title, detail, since, lastseen from alerts"});
  std::map<std::string, OpenAlert> open;
  for (; !alerts.eof(); alerts.next()) {
    OpenAlert alert{{alerts.fieldAsText("cause"), alerts.fieldAsText("title"), alerts.fieldAsText("detail"),
                     moment(alerts.fieldAsInteger("since"))},
                    moment(alerts.fieldAsInteger("lastseen"))};
    // cause is the table's primary key, so the map holds one alert per cause.
    open.emplace(alert.condition.cause, std::move(alert));
  }
  return open;
}

void MailState::applyAlertChanges(const AlertChanges& changes, SystemClock::time_point now) {
  DbTransaction transaction(connection_);
  for (const OpenAlert& alert : changes.opened) {
    const AlertCondition& condition = alert.condition;
    // A new alert's lastseen starts at now; inserting a cause already open breaks the primary key
    // and throws before commit is reached.
    run(connection_, "Insert into alerts Values(?, ?, ?, ?, ?)",
        {condition.cause, condition.title, condition.detail, seconds(condition.since), seconds(now)});
  }
  for (const std::string& cause : changes.seenAgain) {
    run(connection_, "Update alerts set lastseen = ? where cause = ?", {seconds(now), cause});
  }
  for (const std::string& cause : changes.closed) run(connection_, "Delete from alerts where cause = ?", {cause});
  for (const AlertNotice& notice : changes.notices) {
    const AlertCondition& condition = notice.condition;
    run(connection_, "Insert into notices (cause, title, detail, since, started, at) Values(?, ?, ?, ?, ?, ?)",
        {condition.cause, condition.title, condition.detail, seconds(condition.since),
         std::int64_t{notice.started ? 1 : 0}, seconds(notice.at)});
  }
  transaction.commit();
}

std::vector<WaitingNotice> MailState::waitingNotices() {
  DbQuery notices =
      query(connection_, {"Select id, cause, title, detail, since, started, at from notices order by id"});
  std::vector<WaitingNotice> waiting;
  for (; !notices.eof(); notices.next()) {
    waiting.push_back({notices.fieldAsInteger("id"),
                       {{notices.fieldAsText("cause"), notices.fieldAsText("title"), notices.fieldAsText("detail"),
                         moment(notices.fieldAsInteger("since"))},
                        notices.fieldAsInteger("started") != 0,
                        moment(notices.fieldAsInteger("at"))}});
  }
  return waiting;
}

int MailState::alertMailsSentSince(SystemClock::time_point moment) {
  // Older entries count for nothing any more.
  run(connection_, "Delete from alertmails where sent < ?", {seconds(moment)});
  return static_cast<int>(query(connection_, {"Select count(*) as mails from alertmails"}).fieldAsInteger("mails"));
}

int MailState::alertMailsWaiting() {
  // Counts alert mails still in the outbox, whether never tried or waiting after a failure.
  return static_cast<int>(query(connection_, {"Select count(*) as mails from outbox where kind = :kind"},
                                {{"kind", std::int64_t{static_cast<int>(MailKind::Alert)}}})
                              .fieldAsInteger("mails"));
}

void MailState::queueAlertMails(const std::vector<MailContent>& mails, const std::vector<std::int64_t>& noticeIds,
                                SystemClock::time_point now) {
  DbTransaction transaction(connection_);
  for (const MailContent& mail : mails) queueMail(MailKind::Alert, mail, now);
  // One transaction, so the notices leave the waiting list exactly when their mails enter the
  // outbox.
  for (std::int64_t id : noticeIds) run(connection_, "Delete from notices where id = ?", {id});
  transaction.commit();
}

SystemClock::time_point MailState::firstWatched(const std::string& client, SystemClock::time_point now) {
  // Insert or ignore keeps the first moment: a client first seen at 10:00 still returns 10:00 when
  // asked at 11:00.
  run(connection_, "Insert or ignore into watched Values(?, ?)", {client, seconds(now)});
  return moment(
      query(connection_, {"Select since from watched where client = :client"}, {{"client", client}}).fieldAsInteger("since"));
}

// Has no transaction of its own; each caller here wraps it in one. nextattempt starts at now, so
// the mail is due at once.
void MailState::queueMail(MailKind kind, const MailContent& content, SystemClock::time_point now) {
  run(connection_,
      "Insert into outbox (kind, subject, body, html, messageid, queued, attempts, nextattempt)"
      " Values(?, ?, ?, ?, ?, ?, 0, ?)",
      {std::int64_t{static_cast<int>(kind)}, content.subject, content.text, content.html, newMessageId(),
       seconds(now), seconds(now)});
  // The id of the outbox row just inserted on this connection keys the attachments, whose
  // positions 0, 1, 2 ... keep their order.
  const std::int64_t id = sqlite3_last_insert_rowid(connection_.handle());
  std::int64_t position = 0;
  for (const MailAttachment& attachment : content.attachments) {
    run(connection_, "Insert into attachments Values(?, ?, ?, ?, ?)",
        {id, position++, attachment.name, attachment.contentType, attachment.content});
  }
}

std::vector<MailState::QueuedMail> MailState::dueMails(SystemClock::time_point now) {
  DbQuery outbox = query(connection_,
                         {"Select id, kind, subject, body, html, messageid, queued, attempts from outbox",
                          "where nextattempt <= :now order by id"},
                         {{"now", seconds(now)}});
  std::vector<QueuedMail> due;
  for (; !outbox.eof(); outbox.next()) {
    QueuedMail mail{outbox.fieldAsInteger("id"),
                    static_cast<MailKind>(outbox.fieldAsInteger("kind")),
                    {{outbox.fieldAsText("subject"), outbox.fieldAsText("body"), outbox.fieldAsText("html"), {}},
                     outbox.fieldAsText("messageid"),
                     moment(outbox.fieldAsInteger("queued"))},
                    static_cast<int>(outbox.fieldAsInteger("attempts")),
                    moment(outbox.fieldAsInteger("queued"))};
    // Attachments are loaded for each due mail, in their stored order.
    DbQuery attachments = query(
        connection_, {"Select name, type, content from attachments where mail = :mail order by position"},
        {{"mail", mail.id}});
    for (; !attachments.eof(); attachments.next()) {
      mail.message.content.attachments.push_back(
          {attachments.fieldAsText("name"), attachments.fieldAsText("type"), attachments.fieldAsText("content")});
    }
    due.push_back(std::move(mail));
  }
  return due;
}

std::optional<SystemClock::time_point> MailState::nextAttempt() {
  // The minimum covers all rows, including ones already due; an empty outbox gives NULL and so
  // nullopt.
  DbQuery next = query(connection_, {"Select min(nextattempt) as next from outbox"});
  if (next.fieldIsNull("next")) return std::nullopt;
  return moment(next.fieldAsInteger("next"));
}

void MailState::markSent(const QueuedMail& mail, SystemClock::time_point now) {
  DbTransaction transaction(connection_);
  run(connection_, "Delete from attachments where mail = ?", {mail.id});
  run(connection_, "Delete from outbox where id = ?", {mail.id});
  // Recording the send time in the same transaction makes the mail count against the hourly limit.
  if (mail.kind == MailKind::Alert) run(connection_, "Insert into alertmails Values(?)", {seconds(now)});
  transaction.commit();
}

void MailState::markFailed(const QueuedMail& mail, SystemClock::time_point nextAttempt) {
  // A single statement, so no transaction: attempts rises by one and the mail is not due again
  // before nextAttempt.
  run(connection_, "Update outbox set attempts = attempts + 1, nextattempt = ? where id = ?",
      {seconds(nextAttempt), mail.id});
}

int MailState::dropQueuedBefore(SystemClock::time_point moment) {
  DbTransaction transaction(connection_);
  // Attachments go first, while the subquery can still find their outbox rows.
  run(connection_, "Delete from attachments where mail in (Select id from outbox where queued < ?)", {seconds(moment)});
  run(connection_, "Delete from outbox where queued < ?", {seconds(moment)});
  // sqlite3_changes reports the last statement only, so this counts outbox rows: three mails
  // queued before moment with four attachments among them give 3.
  const int dropped = static_cast<int>(sqlite3_changes(connection_.handle()));
  transaction.commit();
  return dropped;
}

}  // namespace qv
