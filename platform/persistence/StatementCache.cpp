/*
 * Lends prepared statements out by SQL text and takes them back for reuse. The list owns each idle
 * entry and the map finds it by a view into that entry's own text, so the map key must go before
 * the list node does.
 */
#include "platform/persistence/StatementCache.h"

#include <sqlite3.h>

#include "platform/persistence/PersistenceError.h"

namespace platform::persistence::sqlite {

using foundation::Result;

Result<Statement> StatementCache::prepare(std::string sql) {
    if (auto it = index_.find(sql); it != index_.end()) {
        auto entry = it->second;
        sqlite3_stmt* st = entry->st;
        index_.erase(it);
        lru_.erase(entry);
        return Statement(this, std::move(sql), st);
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
        SQLITE_OK) {
        std::string message = sqlite3_errmsg(db_);
        sqlite3_finalize(st);
        return persistenceError(kErrorSql, "prepare: " + message + " (" + sql.substr(0, 80) + ")");
    }
    return Statement(this, std::move(sql), st);
}

void StatementCache::giveBack(std::string sql, sqlite3_stmt* st) {
    // Two handles borrowed the same text at once and the other came back first; one idle copy is
    // enough.
    if (index_.count(sql) || capacity_ == 0) {
        sqlite3_finalize(st);
        return;
    }
    lru_.push_front(Entry{std::move(sql), st});
    // The key must view the string inside the list node, which stays in place; the parameter has
    // been moved from.
    index_[lru_.front().sql] = lru_.begin();
    while (lru_.size() > capacity_) {
        auto& last = lru_.back();
        index_.erase(last.sql);
        sqlite3_finalize(last.st);
        lru_.pop_back();
    }
}

void StatementCache::clear() {
    index_.clear();
    for (auto& entry : lru_) sqlite3_finalize(entry.st);
    lru_.clear();
}

}  // namespace platform::persistence::sqlite
