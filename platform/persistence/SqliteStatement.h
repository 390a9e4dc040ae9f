#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::persistence::sqlite {

class StatementCache;

// One prepared statement, borrowed from a StatementCache (Connection::prepare).  Binds by type
// with checked results and steps with a checked result.  When the handle goes out of scope the
// statement is reset, its bindings cleared and it goes back to the cache: no statement stays
// active between calls, so the connection never keeps a read transaction open.
//
//     auto st = TRY(connection.prepare("SELECT name FROM t WHERE pk = ?"));
//     TRY(st.bindInt64(1, pk));
//     if (TRY(st.step())) name = st.columnText(0);
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1.
    [[nodiscard]] foundation::Result<void> bindInt64(int index, std::int64_t value);
    [[nodiscard]] foundation::Result<void> bindDouble(int index, double value);
    [[nodiscard]] foundation::Result<void> bindText(int index, std::string_view text);
    [[nodiscard]] foundation::Result<void> bindBlob(int index, std::span<const std::uint8_t> bytes);
    [[nodiscard]] foundation::Result<void> bindNull(int index);

    // True: a row is ready; false: the statement is done.
    [[nodiscard]] foundation::Result<bool> step();
    // Steps a statement that answers no rows to its end.
    [[nodiscard]] foundation::Result<void> run();
    // Ready for the next use: reset, bindings cleared.
    void reset();

    // Columns of the current row, numbered from 0.  Text and bytes stay valid until the next step.
    int columnCount() const;
    bool columnIsNull(int column) const;
    int columnType(int column) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
    std::int64_t columnInt64(int column) const;
    double columnDouble(int column) const;
    std::string_view columnText(int column) const;
    std::span<const std::uint8_t> columnBlob(int column) const;

    const std::string& sql() const { return sql_; }
    explicit operator bool() const { return st_ != nullptr; }

private:
    friend class StatementCache;
    Statement(StatementCache* cache, std::string sql, sqlite3_stmt* st)
        : cache_(cache), sql_(std::move(sql)), st_(st) {}
    foundation::Error error(std::string_view what) const;
    foundation::Result<void> checked(int rc, int index, std::string_view what);
    void release();

    StatementCache* cache_ = nullptr;
    std::string sql_;
    sqlite3_stmt* st_ = nullptr;
};

}  // namespace platform::persistence::sqlite
