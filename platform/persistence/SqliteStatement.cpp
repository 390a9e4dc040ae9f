/*
 * Runs one prepared statement through binding, stepping and column reads, and turns failed binds
 * and steps into errors that quote the SQL. One Statement owns the handle st_ at a time. When it
 * ends or is assigned over, release() gives the handle back to its cache, or finalizes it when
 * there is none, so a cache must outlive the handles it lent out.
 */
#include "platform/persistence/SqliteStatement.h"

#include <sqlite3.h>

#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/StatementCache.h"

namespace platform::persistence::sqlite {

using foundation::Error;
using foundation::Result;

// The source loses both pointers, so its destructor finds no statement and the same one is not
// given back twice.
Statement::Statement(Statement&& other) noexcept : cache_(other.cache_), sql_(std::move(other.sql_)), st_(other.st_) {
    other.st_ = nullptr;
    other.cache_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        cache_ = other.cache_;
        sql_ = std::move(other.sql_);
        st_ = other.st_;
        other.st_ = nullptr;
        other.cache_ = nullptr;
    }
    return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
    if (!st_) return;
    // Reset comes before the return, so that the next borrower finds no old bindings and no open
    // read.
    reset();
    if (cache_)
        cache_->giveBack(std::move(sql_), st_);
    else
        sqlite3_finalize(st_);
    st_ = nullptr;
}

Error Statement::error(std::string_view what) const {
    sqlite3* db = st_ ? sqlite3_db_handle(st_) : nullptr;
    std::string text = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no statement");
    return persistenceError(kErrorSql, text + " (" + sql_.substr(0, 80) + ")");
}

// A failed second bind reads as "bind parameter 2: ", then SQLite's message and up to 80
// characters of the SQL.
Result<void> Statement::checked(int rc, int index, std::string_view what) {
    if (rc == SQLITE_OK) return {};
    return error(std::string(what) + " parameter " + std::to_string(index));
}

Result<void> Statement::bindInt64(int index, std::int64_t value) {
    return checked(sqlite3_bind_int64(st_, index, value), index, "bind");
}

Result<void> Statement::bindDouble(int index, double value) {
    return checked(sqlite3_bind_double(st_, index, value), index, "bind");
}

Result<void> Statement::bindText(int index, std::string_view text) {
    return checked(sqlite3_bind_text64(st_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8), index,
                   "bind");
}

Result<void> Statement::bindBlob(int index, std::span<const std::uint8_t> bytes) {
    // SQLite binds NULL for a null pointer, which an empty span may hold; a real address with
    // length 0 stores an empty blob instead.
    static const std::uint8_t kEmpty = 0;
    const void* data = bytes.empty() ? static_cast<const void*>(&kEmpty) : bytes.data();
    return checked(sqlite3_bind_blob64(st_, index, data, bytes.size(), SQLITE_TRANSIENT), index, "bind");
}

Result<void> Statement::bindNull(int index) { return checked(sqlite3_bind_null(st_, index), index, "bind"); }

Result<bool> Statement::step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    auto e = error("step");
    sqlite3_reset(st_);
    return e;
}

Result<void> Statement::run() {
    while (TRY(step())) {}
    // Without this reset SQLite refuses new bindings. The old ones stay, so a loop binds again
    // only what changes.
    sqlite3_reset(st_);
    return {};
}

void Statement::reset() {
    if (!st_) return;
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

int Statement::columnCount() const { return sqlite3_column_count(st_); }
bool Statement::columnIsNull(int column) const { return sqlite3_column_type(st_, column) == SQLITE_NULL; }
int Statement::columnType(int column) const { return sqlite3_column_type(st_, column); }
std::int64_t Statement::columnInt64(int column) const { return sqlite3_column_int64(st_, column); }
double Statement::columnDouble(int column) const { return sqlite3_column_double(st_, column); }

std::string_view Statement::columnText(int column) const {
    // The text call comes first: it may convert the value to UTF-8, and the byte count must be
    // that of the converted form.
    auto p = sqlite3_column_text(st_, column);
    if (!p) return {};
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st_, column))};
}

std::span<const std::uint8_t> Statement::columnBlob(int column) const {
    auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st_, column));
    // NULL and an empty blob both give a null pointer here; columnIsNull tells them apart.
    if (!p) return {};
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(st_, column))};
}

}  // namespace platform::persistence::sqlite
