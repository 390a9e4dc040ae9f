/*
 * Wraps an SQLite connection together with its statement cache, and ties transactions and
 * savepoints to object lifetime. Transaction and Savepoint hold a pointer to the connection while
 * their work is open; a successful commit() or release() clears it, and a destructor that still
 * finds it undoes the work. The connection must therefore outlive both.
 */
#include "platform/persistence/SqliteConnection.h"

#include <sqlite3.h>

#include "platform/persistence/PersistenceError.h"

namespace platform::persistence::sqlite {

using foundation::Error;
using foundation::Result;

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_unique<StatementCache>(db)) {
    // The hook keeps the address of this object, so a Connection must stay where it was built;
    // open() hands it out by pointer.
    sqlite3_commit_hook(
        db_,
        [](void* self) {
            ++static_cast<Connection*>(self)->commits_;
            return 0;  // the commit goes ahead
        },
        this);
}

Connection::~Connection() {
    cache_.reset();  // statements first: a connection with statements cannot close
    sqlite3_close_v2(db_);
}

Result<std::unique_ptr<Connection>> Connection::open(const std::string& name, Mode mode) {
    sqlite3* db = nullptr;
    int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // NOMUTEX leaves out SQLite's own locking, so a connection must not be used by two threads at
    // once.
    int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        // SQLite usually gives a handle even when opening fails, and it must be closed; closing
        // null does nothing.
        sqlite3_close_v2(db);
        return persistenceError(kErrorStoreOpen, "Cannot open " + name + ": " + message);
    }
    sqlite3_extended_result_codes(db, 1);
    return std::unique_ptr<Connection>(new Connection(db));
}

// SQLite keeps only the latest message, so this must be called before anything else uses the
// connection.
Error Connection::error(std::string_view what) const {
    return persistenceError(kErrorSql, std::string(what) + ": " + sqlite3_errmsg(db_));
}

Result<void> Connection::exec(std::string_view sql) {
    char* message = nullptr;
    // The copy supplies the terminating zero that a string_view need not have.
    std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string why = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return persistenceError(kErrorSql, why + " (" + text.substr(0, 80) + ")");
    }
    return {};
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }
void Connection::setBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

// DETERMINISTIC lets SQLite reuse results, so the function must give the same result for the same
// arguments.
Result<void> Connection::createFunction(const char* name, int arguments, ScalarFunction function) {
    if (sqlite3_create_function_v2(db_, name, arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, function, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
        return error(std::string("register ") + name);
    return {};
}

Result<void> Connection::copyFrom(Connection& source) {
    sqlite3_backup* backup = sqlite3_backup_init(db_, "main", source.db_, "main");
    if (!backup) return error("copy");
    // -1 copies all pages in one step; any result but DONE, a busy source among them, counts as
    // failure.
    int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) return error("copy");
    return {};
}

// Begin and commit run as cached statements: a store that saves often parses neither again.
Result<Transaction> Transaction::begin(Connection& connection) {
    // IMMEDIATE takes the write lock now, so a competing writer shows up here and not at the first
    // change.
    auto begin = TRY(connection.prepare("BEGIN IMMEDIATE"));
    TRY(begin.run());
    return Transaction(connection);
}

Result<void> Transaction::commit() {
    if (!connection_) return persistenceError(kErrorSql, "commit: no transaction");
    auto commit = TRY(connection_->prepare("COMMIT"));
    auto done = commit.run();
    if (done) connection_ = nullptr;  // on failure the destructor rolls back
    return done;
}

Transaction::~Transaction() {
    // SQLite ends the transaction by itself after some errors, and a ROLLBACK would then fail.
    if (connection_ && connection_->inTransaction()) (void)connection_->exec("ROLLBACK");
}

Result<Savepoint> Savepoint::begin(Connection& connection, std::string name) {
    // The name goes into the SQL as it is, so it must be a plain identifier.
    TRY(connection.exec("SAVEPOINT " + name));
    return Savepoint(connection, std::move(name));
}

Result<void> Savepoint::release() {
    if (!connection_) return persistenceError(kErrorSql, "release: no savepoint");
    TRY(connection_->exec("RELEASE " + name_));
    connection_ = nullptr;
    return {};
}

Savepoint::~Savepoint() {
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so a RELEASE has to follow.
    if (!connection_) return;
    // Undoing what the savepoint holds cannot fail in a way the caller could act on.
    (void)connection_->exec("ROLLBACK TO " + name_);
    (void)connection_->exec("RELEASE " + name_);
}

}  // namespace platform::persistence::sqlite
