#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

#include "platform/foundation/Result.h"
#include "platform/persistence/SqliteStatement.h"

namespace platform::persistence::sqlite {

// The prepared statements of one connection, by SQL text, least recently used first out: at most
// `capacity` are kept.  A statement is taken out while a Statement handle borrows it and comes
// back when the handle ends; borrowing the same text twice at once prepares a second copy.
class StatementCache {
public:
    static constexpr std::size_t kDefaultCapacity = 64;

    StatementCache(sqlite3* db, std::size_t capacity = kDefaultCapacity) : db_(db), capacity_(capacity) {}
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    [[nodiscard]] foundation::Result<Statement> prepare(std::string sql);
    // Statements kept for reuse (not counting borrowed ones).
    std::size_t size() const { return lru_.size(); }
    std::size_t capacity() const { return capacity_; }
    // Finalizes every kept statement.
    void clear();

private:
    friend class Statement;
    void giveBack(std::string sql, sqlite3_stmt* st);

    struct Entry {
        std::string sql;
        sqlite3_stmt* st;
    };
    sqlite3* db_;
    std::size_t capacity_;
    std::list<Entry> lru_;  // most recently returned first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

}  // namespace platform::persistence::sqlite
