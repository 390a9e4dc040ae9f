/*
 * Keeps one store open for an object model and turns requests for records into SQL on its single
 * connection. The methods that use the store hold m_ for their whole run, so one caller at a time
 * reads or writes through that connection. addStore has to succeed first; without a store most
 * calls return an error, and the rest an empty value. A fetch can lay unsaved changes over the
 * store inside a savepoint, run its query and drop them again, while save, copyRecords and
 * batchDelete each work in one transaction. An ObjectID carries the store's token, by which
 * several methods refuse records of another store.
 */
#include "platform/persistence/PersistentStoreCoordinator.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/QueryBuilder.h"
#include "platform/persistence/RowIO.h"
#include "platform/persistence/SqliteConnection.h"
#include "platform/persistence/StoreSchema.h"
#include "platform/persistence/TextFunctions.h"

namespace platform::persistence {

using foundation::Dictionary;
using foundation::Error;
using foundation::Result;
using foundation::Value;

namespace {

std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    // A hash of zero becomes 1, so that a computed token differs from the 0 a Store starts with.
    return h ? h : 1;
}

}  // namespace

// --- The store: one connection and the keys reserved for it -----------------------------------

struct PersistentStoreCoordinator::Store {
    std::unique_ptr<sqlite::Connection> db;
    StoreType type = StoreType::InMemory;
    // Empty unless the type is SQLite; addStore drops the path for an in-memory store.
    std::filesystem::path path;
    std::string uuid;
    // Derived from uuid, so the same uuid gives the same token and the ObjectIDs made with it
    // match again after the store is reopened.
    std::uint64_t token = 0;
    // Per entity (by index): keys reserved in the store and not yet handed out, next .. end - 1.
    // Blocks grow with use, so that a large insert takes few reservations.
    struct Keys {
        // next == end means the range is used up. Both start at 0, so the first newObjectID for an
        // entity goes to the store for a block.
        std::int64_t next = 0, end = 0, block = 16;
    };
    std::vector<Keys> keys;
};

namespace {

// Blocks grow by a factor of four up to this limit: 16, 64, 256, 1024, 4096, 16384, and then 16384
// each time.
constexpr std::int64_t kLargestKeyBlock = 16384;

// Runs `body` with the pending changes written inside a savepoint that is always rolled back.
template <typename Body>
auto withPending(sqlite::Connection& c, const ObjectModel& model, std::uint64_t token,
                 const PersistentStoreCoordinator::ChangeSet* pending, Body body) -> decltype(body()) {
    // With nothing pending, the body runs straight on the store and no savepoint is opened.
    if (!pending || pending->empty()) return body();
    auto savepoint = TRY(sqlite::Savepoint::begin(c, "pending_changes"));
    std::vector<ObjectID> ignored;  // the context's own view: no version checks
    TRY(RowWriter(c, model, token).write(*pending, false, ignored));
    // The body's result is complete before the savepoint goes out of scope and undoes the pending
    // rows. A body must therefore return finished values, as the callers here do by reading every
    // row into a vector, and not a statement still to be stepped.
    return body();
}

}  // namespace

// --- Coordinator ------------------------------------------------------------------------------

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ObjectModel> model)
    : model_(std::move(model)) {}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

bool PersistentStoreCoordinator::hasStore() const {
    std::lock_guard lock(m_);
    return store_ != nullptr;
}

std::optional<StoreType> PersistentStoreCoordinator::storeType() const {
    std::lock_guard lock(m_);
    if (!store_) return std::nullopt;
    return store_->type;
}

std::filesystem::path PersistentStoreCoordinator::storePath() const {
    std::lock_guard lock(m_);
    return store_ ? store_->path : std::filesystem::path();
}

std::uint64_t PersistentStoreCoordinator::commitCount() const {
    std::lock_guard lock(m_);
    return store_ ? store_->db->commits() : 0;
}

std::size_t PersistentStoreCoordinator::cachedStatementCount() const {
    std::lock_guard lock(m_);
    return store_ ? store_->db->statements().size() : 0;
}

Result<void> PersistentStoreCoordinator::removeStore() {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    store_.reset();
    return {};
}

// Builds the whole Store in a local variable and hands it to store_ in the last step. Any failure
// before that leaves the coordinator without a store, so the call can be made again. A second
// store is refused until removeStore has run.
Result<void> PersistentStoreCoordinator::addStore(StoreType type, const std::filesystem::path& path,
                                                  StoreOptions options) {
    std::lock_guard lock(m_);
    if (store_) return persistenceError(kErrorStoreOpen, "The coordinator already has a store");
    auto store = std::make_unique<Store>();
    store->type = type;
    store->path = type == StoreType::SQLite ? path : std::filesystem::path();
    std::string name = type == StoreType::SQLite ? path.string() : ":memory:";
    // Puts the same prefix, with the store's name, before the message of each step that can fail.
    auto fail = [&](std::int64_t code, const std::string& why) {
        return persistenceError(code, "Cannot open the store " + name + ": " + why);
    };
    auto opened = sqlite::Connection::open(name);
    if (!opened) return fail(kErrorStoreOpen, opened.error().localizedDescription());
    store->db = std::move(opened.value());
    auto& db = *store->db;
    if (type == StoreType::SQLite) ::chmod(path.c_str(), 0600);  // the store may hold setup codes
    db.setBusyTimeout(5000);
    if (auto registered = registerTextFunctions(db); !registered)
        return fail(kErrorStoreOpen, registered.error().localizedDescription());
    // Scratch tables of copies stay in memory.
    if (auto done = db.exec("PRAGMA temp_store=MEMORY"); !done)
        return fail(kErrorStoreOpen, done.error().localizedDescription());
    if (type == StoreType::SQLite) {
        // Durability (the same for every use of the store): a commit survives a crash or kill of
        // the program; a power loss may take the last commits, never the file's soundness.
        for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"})
            if (auto done = db.exec(pragma); !done) return fail(kErrorStoreOpen, done.error().localizedDescription());
    }
    auto uuid = StoreSchema::open(db, *model_, options);
    // The schema's own error code is passed on, unlike in the steps above, which report
    // kErrorStoreOpen. The caller can so tell a store made for another model from one that does
    // not open.
    if (!uuid) return fail(uuid.error().code, uuid.error().localizedDescription());
    store->uuid = uuid.value();
    store->token = fnv1a(store->uuid);
    // One entry per entity, found by the entity's index. Ranges are not carried over from an
    // earlier store, since its keys mean nothing in this one.
    store->keys.resize(model_->entities().size());
    store_ = std::move(store);
    return {};
}

// Works on files alone, without m_ or store_, so it does not close a store that is open at this
// path. It stops at the first file that cannot be removed and leaves the ones after it.
Result<void> PersistentStoreCoordinator::destroyStore(const std::filesystem::path& path) {
    // The side files have to go with the main one: a journal left behind could be taken for that
    // of a new database made under the same name.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::error_code ec;
        std::filesystem::remove(path.string() + suffix, ec);
        // A file that does not exist sets no error, so destroying a store that is not there
        // succeeds.
        if (ec)
            return persistenceError(kErrorStoreOpen, "Cannot remove " + path.string() + suffix + ": " + ec.message());
    }
    return {};
}

// Copies through two connections of its own and leaves the coordinator's store alone. The source
// is checked and opened before the destination is destroyed, so a missing or unreadable source
// leaves the old destination in place. After that point a failure leaves no store at the
// destination.
Result<void> PersistentStoreCoordinator::replaceStore(const std::filesystem::path& destination,
                                                      const std::filesystem::path& source) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec))
        return persistenceError(kErrorStoreOpen, "No store at " + source.string());
    auto from = sqlite::Connection::open(source.string(), sqlite::Connection::Mode::ReadOnly);
    if (!from) return persistenceError(kErrorStoreOpen, "Cannot open " + source.string());
    TRY(destroyStore(destination));
    auto to = sqlite::Connection::open(destination.string());
    if (!to) return persistenceError(kErrorStoreOpen, "Cannot create " + destination.string());
    ::chmod(destination.c_str(), 0600);
    auto copied = to.value()->copyFrom(*from.value());
    // Closes the new database first, so that no connection holds its files when a failed copy is
    // removed below.
    to.value().reset();
    if (!copied) {
        // What is left of the copy is of no use; the copy's error says what went wrong.
        (void)destroyStore(destination);
        return persistenceError(kErrorStoreOpen,
                                "Cannot copy " + source.string() + ": " + copied.error().localizedDescription());
    }
    return {};
}

// The text is the scheme, the store's uuid, the entity name and the key, joined by slashes; key 42
// of an entity Item ends in /Item/42. Without a store, or with an entity index outside the model,
// the result is an empty string.
std::string PersistentStoreCoordinator::uriForObjectID(const ObjectID& id) const {
    std::lock_guard lock(m_);
    auto e = model_->entityAt(id.entity);
    if (!store_ || !e) return {};
    return "trelmo-store://" + store_->uuid + "/" + e->name() + "/" + std::to_string(id.pk);
}

// Gives one entry per id in the order of the set. An id that has no URI gets an empty string
// instead of being left out, so positions in the array still match the set.
foundation::Array PersistentStoreCoordinator::urisForObjectIDs(const std::set<ObjectID>& ids) const {
    std::lock_guard lock(m_);
    foundation::Array out;
    out.reserve(ids.size());
    // Building the prefix once per entity leaves only the digits to be formatted for each id,
    // which counts when the set is large.
    std::vector<std::string> prefixes(model_->entities().size());  // per entity, made when first needed
    for (auto& id : ids) {
        auto e = model_->entityAt(id.entity);
        if (!store_ || !e) {
            out.emplace_back(std::string());
            continue;
        }
        auto& prefix = prefixes[static_cast<std::size_t>(e->index())];
        if (prefix.empty()) prefix = "trelmo-store://" + store_->uuid + "/" + e->name() + "/";
        // The longest 64-bit key, the most negative one, takes 20 characters, so to_chars cannot
        // run out of room and its error code needs no check.
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, id.pk).ptr;
        std::string uri;
        uri.reserve(prefix.size() + static_cast<std::size_t>(end - digits));
        uri.append(prefix).append(digits, end);
        out.emplace_back(std::move(uri));
    }
    return out;
}

// The reverse of uriForObjectID. It accepts only URIs with this store's uuid and an entity of the
// model, but does not look the record up, so the ObjectID it returns may name a record that does
// not exist.
std::optional<ObjectID> PersistentStoreCoordinator::objectIDForURI(std::string_view uri) const {
    std::lock_guard lock(m_);
    const std::string_view scheme = "trelmo-store://";
    if (!store_ || uri.substr(0, scheme.size()) != scheme) return std::nullopt;
    uri.remove_prefix(scheme.size());
    auto slash1 = uri.find('/');
    // The search for the second slash starts after the first one. With no first slash it starts at
    // 0 to avoid adding to npos, and the next line then rejects the URI.
    auto slash2 = uri.find('/', slash1 == std::string_view::npos ? 0 : slash1 + 1);
    if (slash1 == std::string_view::npos || slash2 == std::string_view::npos) return std::nullopt;
    if (uri.substr(0, slash1) != store_->uuid) return std::nullopt;
    auto e = model_->entityNamed(uri.substr(slash1 + 1, slash2 - slash1 - 1));
    std::string digits(uri.substr(slash2 + 1));
    std::int64_t pk = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pk);
    // from_chars alone would accept "-5" and would stop quietly inside "12x". The digit test
    // rejects the first, the end test the second, and ec catches a number too large for 64 bits.
    if (!e || digits.empty() || !std::isdigit(static_cast<unsigned char>(digits[0])) || ec != std::errc() ||
        end != digits.data() + digits.size())
        return std::nullopt;
    return ObjectID{e->index(), pk, store_->token};
}

// Hands out a key before the record is written, so that new objects can refer to each other at
// once. Keys taken but never saved leave gaps in the numbering. Without a store, or when the
// reservation fails, it returns a default ObjectID, which callers have to check for.
ObjectID PersistentStoreCoordinator::newObjectID(const EntityDescription& entity) {
    std::lock_guard lock(m_);
    if (!store_) return {};
    auto& keys = store_->keys[static_cast<std::size_t>(entity.index())];
    if (keys.next >= keys.end) {
        auto first = StoreSchema::reserveKeys(*store_->db, entity, keys.block);
        if (!first) return {};
        // If the store gives 1 as the first key of a block of 16, keys 1 to 16 are handed out. The
        // next call finds next and end both at 17 and reserves 64 more.
        keys.next = first.value();
        keys.end = keys.next + keys.block;
        keys.block = std::min(keys.block * 4, kLargestKeyBlock);
    }
    return ObjectID{entity.index(), keys.next++, store_->token};
}

// A record that is not in the store is an empty optional and not an error. Errors are kept for a
// wrong store, an unknown entity or a failing statement.
Result<std::optional<PersistentStoreCoordinator::Row>> PersistentStoreCoordinator::loadRow(const ObjectID& id) {
    std::lock_guard lock(m_);
    auto e = model_->entityAt(id.entity);
    // The key alone would not do: the same number can belong to a different record in another
    // store, so the token has to match before the table is read.
    if (!store_ || id.store != store_->token) return persistenceError(kErrorNoStore, "The record's store is not open");
    if (!e) return persistenceError(kErrorUnknownEntity, "Unknown entity");
    auto st = TRY(store_->db->prepare("SELECT " + rowColumns(*e, "") + " FROM " + tableName(*e) + " WHERE pk = ?"));
    TRY(st.bindInt64(1, id.pk));
    if (!TRY(st.step())) return std::optional<Row>();
    return std::optional<Row>(readRow(st, *e, store_->token));
}

// Returns the members in their stored order. An empty list can mean that the record has no members
// or that it does not exist; the two are not told apart here.
Result<std::vector<ObjectID>> PersistentStoreCoordinator::loadToMany(const ObjectID& id,
                                                                     const RelationshipDescription& rel) {
    std::lock_guard lock(m_);
    auto e = model_->entityAt(id.entity);
    if (!store_ || id.store != store_->token || !e)
        return persistenceError(kErrorNoStore, "The record's store is not open");
    auto st = TRY(store_->db->prepare("SELECT dst FROM " + joinTable(*e, rel) + " WHERE src = ? ORDER BY pos"));
    TRY(st.bindInt64(1, id.pk));
    std::vector<ObjectID> out;
    while (TRY(st.step())) out.push_back(ObjectID{rel.destination->index(), st.columnInt64(0), store_->token});
    return out;
}

namespace {

// Keys are read in chunks of this many bound values: full chunks share one statement.
constexpr std::size_t kKeyChunk = 256;

// Makes the placeholders for an IN clause: 3 gives "(?, ?, ?)".
std::string keyList(std::size_t n) {
    std::string list = "(";
    for (std::size_t i = 0; i < n; ++i) list += i ? ", ?" : "?";
    return list + ")";
}

}  // namespace

// Reads many rows of one entity with few statements. Keys without a row are missing from the map,
// so the result may be smaller than the list asked for.
Result<std::map<std::int64_t, PersistentStoreCoordinator::Row>> PersistentStoreCoordinator::loadRows(
    const EntityDescription& e, const std::vector<std::int64_t>& keys) {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    std::map<std::int64_t, Row> out;
    // 600 keys are read as 256, 256 and 88. The two full chunks have the same SQL text, and only
    // the last one needs a statement of its own.
    for (std::size_t first = 0; first < keys.size(); first += kKeyChunk) {
        auto n = std::min(kKeyChunk, keys.size() - first);
        auto st = TRY(store_->db->prepare("SELECT " + rowColumns(e, "") + " FROM " + tableName(e) + " WHERE pk IN " +
                                          keyList(n)));
        for (std::size_t i = 0; i < n; ++i) TRY(st.bindInt64(static_cast<int>(i + 1), keys[first + i]));
        while (TRY(st.step())) {
            auto row = readRow(st, e, store_->token);
            // emplace keeps the entry that is already there, so a key listed twice still gives one
            // row.
            out.emplace(row.id.pk, std::move(row));
        }
    }
    return out;
}

// The list form of loadToMany: each source key maps to its members in order of position. A source
// without members has no entry in the map, so callers have to read a missing key as an empty list.
Result<std::map<std::int64_t, std::vector<ObjectID>>> PersistentStoreCoordinator::loadToMany(
    const EntityDescription& e, const RelationshipDescription& rel, const std::vector<std::int64_t>& keys) {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    std::map<std::int64_t, std::vector<ObjectID>> out;
    for (std::size_t first = 0; first < keys.size(); first += kKeyChunk) {
        auto n = std::min(kKeyChunk, keys.size() - first);
        auto st = TRY(store_->db->prepare("SELECT src, dst FROM " + joinTable(e, rel) + " WHERE src IN " + keyList(n) +
                                          " ORDER BY src, pos"));
        for (std::size_t i = 0; i < n; ++i) TRY(st.bindInt64(static_cast<int>(i + 1), keys[first + i]));
        while (TRY(st.step()))
            out[st.columnInt64(0)].push_back(ObjectID{rel.destination->index(), st.columnInt64(1), store_->token});
    }
    return out;
}

// Writes the whole change set or nothing. An empty set succeeds without opening a transaction.
// Unlike the pending writes of a fetch, this one has version checks on: records that changed since
// they were read are collected in conflicts.
Result<void> PersistentStoreCoordinator::save(const ChangeSet& changes) {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    if (changes.empty()) return {};
    auto transaction = TRY(sqlite::Transaction::begin(*store_->db));
    std::vector<ObjectID> conflicts;
    TRY(RowWriter(*store_->db, *model_, store_->token).write(changes, true, conflicts));
    if (!conflicts.empty()) {
        // Nothing of the save is kept: the transaction rolls back.
        foundation::Array uris;
        // uriForObjectID locks m_ again on this thread, so this call depends on m_ being a
        // recursive mutex.
        for (auto& id : conflicts) uris.push_back(uriForObjectID(id));
        auto error =
            persistenceError(kErrorMergeConflict, "Could not merge changes: " + std::to_string(conflicts.size()) +
                                                      " record(s) changed in the store since this context read them");
        error.userInfo["conflictList"] = Value(std::move(uris));
        return error;
    }
    return transaction.commit();
}

// Returns full rows of the requested entity. The clauses are built before any pending changes are
// written, so a malformed predicate or unknown name fails without touching the store.
Result<std::vector<PersistentStoreCoordinator::Row>> PersistentStoreCoordinator::fetchRows(const FetchRequest& request,
                                                                                           const ChangeSet* pending) {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    auto e = model_->entityNamed(request.entityName);
    if (!e) return persistenceError(kErrorUnknownEntity, "Unknown entity " + request.entityName);
    QueryBuilder q(*e);
    auto where = TRY(q.where(request));
    auto order = TRY(q.orderBy(request));
    auto limit = TRY(q.limit(request));
    // The clauses come from one builder in the order they stand in the SQL, and that same builder
    // binds their values later. An added clause has to keep both the builder and the order.
    std::string sql = "SELECT " + rowColumns(*e, "t0") + q.from() + where + order + limit;
    return withPending(*store_->db, *model_, store_->token, pending, [&]() -> Result<std::vector<Row>> {
        auto st = TRY(store_->db->prepare(sql));
        TRY(q.bind(st));
        std::vector<Row> rows;
        while (TRY(st.step())) rows.push_back(readRow(st, *e, store_->token));
        return rows;
    });
}

// Returns chosen columns or aggregates instead of whole rows. select and columns grow together, so
// entry i of columns always describes column i of the result.
Result<std::vector<Dictionary>> PersistentStoreCoordinator::fetchDictionaries(const FetchRequest& request,
                                                                              const ChangeSet* pending) {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    auto e = model_->entityNamed(request.entityName);
    if (!e) return persistenceError(kErrorUnknownEntity, "Unknown entity " + request.entityName);
    QueryBuilder q(*e);
    std::string select;
    std::vector<std::pair<std::string, std::optional<AttributeType>>> columns;
    auto properties = request.propertiesToFetch;
    // With no properties named, every attribute is fetched under its own name.
    if (properties.empty())
        for (auto& a : e->attributes()) properties.push_back({a.name, a.name, {}, {}});
    for (auto& prop : properties) {
        auto col = TRY(q.column(splitKeyPath(prop.keyPath)));
        if (!col.attribute) return persistenceError(kErrorPredicate, "keypath " + prop.keyPath + " is no attribute");
        std::string expr = col.sql;
        // A result type given by the request wins. Otherwise count yields Integer64 and average
        // Double whatever the attribute's type, as their results need not be of that type, while
        // the remaining functions keep the type of the attribute.
        std::optional<AttributeType> type = prop.resultType ? prop.resultType : std::optional(col.attribute->type);
        if (!prop.function.empty()) {
            auto fn = aggregateSql(prop.function);
            if (!fn) return persistenceError(kErrorPredicate, "Unsupported function " + prop.function);
            expr = std::string(fn) + "(" + expr + ")";
            if (!prop.resultType)
                type = prop.function == "count"     ? std::optional(AttributeType::Integer64)
                       : prop.function == "average" ? std::optional(AttributeType::Double)
                                                    : type;
        }
        select += (select.empty() ? "SELECT " : ", ") + expr;
        columns.emplace_back(prop.name.empty() ? prop.keyPath : prop.name, type);
    }
    auto where = TRY(q.where(request));
    auto order = TRY(q.orderBy(request));
    auto limit = TRY(q.limit(request));
    std::string sql = select + q.from() + where + order + limit;
    return withPending(*store_->db, *model_, store_->token, pending, [&]() -> Result<std::vector<Dictionary>> {
        auto st = TRY(store_->db->prepare(sql));
        TRY(q.bind(st));
        std::vector<Dictionary> out;
        while (TRY(st.step())) {
            Dictionary d;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                Value v = readColumn(st, static_cast<int>(i), columns[i].second);
                // A null column is left out of the dictionary, so a missing name means null to the
                // caller.
                if (!v.isNull()) d[columns[i].first] = std::move(v);
            }
            out.push_back(std::move(d));
        }
        return out;
    });
}

Result<std::uint64_t> PersistentStoreCoordinator::count(const FetchRequest& request, const ChangeSet* pending) {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    auto e = model_->entityNamed(request.entityName);
    if (!e) return persistenceError(kErrorUnknownEntity, "Unknown entity " + request.entityName);
    QueryBuilder q(*e);
    auto where = TRY(q.where(request));
    auto limit = TRY(q.limit(request));
    // The limit has to act on the inner query, because count(*) itself yields a single row: 100
    // matches with a limit of 10 count as 10. Sort order is left out, as it cannot change how many
    // rows there are.
    std::string sql = "SELECT count(*) FROM (SELECT t0.pk" + q.from() + where + limit + ")";
    return withPending(*store_->db, *model_, store_->token, pending, [&]() -> Result<std::uint64_t> {
        auto st = TRY(store_->db->prepare(sql));
        TRY(q.bind(st));
        if (!TRY(st.step())) return store_->db->error("count");
        return static_cast<std::uint64_t>(st.columnInt64(0));
    });
}

// --- Copies inside the store --------------------------------------------------------------------
//
// Each entity of the walk gets a scratch table "trelmo_copy_<entity index>" (n: the copy's number
// in walk order, old: the source's key); the copies' keys are a block reserved for them, first + n
// - 1.  Rows are then copied table by table with INSERT ... SELECT, links rewritten through the
// scratch tables, and per-record values joined from "trelmo_copy_values_<entity index>".

namespace {

std::string scratch(int entity) { return "temp.trelmo_copy_" + std::to_string(entity); }
std::string scratchValues(int entity) { return "temp.trelmo_copy_values_" + std::to_string(entity); }

}  // namespace

// Copies the source records and all that the followed relationships reach, inside the store,
// without loading rows into memory. The walk numbers the records, each entity gets a block of
// keys, and rows, links and unsaved edits follow in that order. All of it is one transaction, so
// an error at any step leaves no partial copy. The walk reads stored links only: edited
// contributes attribute values, not changed relationships.
Result<std::map<ObjectID, ObjectID>> PersistentStoreCoordinator::copyRecords(const StoreCopy& copy,
                                                                             const std::vector<const Row*>& edited) {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    auto& db = *store_->db;
    const auto& entities = model_->entities();
    // Without a follows function every relationship is followed.
    auto follows = [&](const RelationshipDescription& rel) { return !copy.follows || copy.follows(rel); };
    auto attribute = [&](const EntityDescription& e, const std::string& name) -> Result<const AttributeDescription*> {
        auto a = e.attributeNamed(name);
        if (!a) return persistenceError(kErrorPredicate, "No attribute " + name + " in entity " + e.name());
        return a;
    };
    auto transaction = TRY(sqlite::Transaction::begin(db));
    for (auto& e : entities) {
        // The substr(5) drops the "temp." that scratch puts in front, as CREATE TEMP TABLE already
        // places the table there. The tables stay on the connection after a copy, which is why
        // they are emptied before use. An emptied table numbers from 1 again.
        TRY(db.exec("CREATE TEMP TABLE IF NOT EXISTS " + scratch(e->index()).substr(5) +
                    " (n INTEGER PRIMARY KEY, old INTEGER UNIQUE)"));
        TRY(db.exec("DELETE FROM " + scratch(e->index())));
    }
    // The sources, in order: their keys listed in one scratch table (one statement per block of
    // keys), then moved into their entities' tables in that order, each key once.
    TRY(db.exec("CREATE TEMP TABLE IF NOT EXISTS trelmo_copy_sources (n INTEGER PRIMARY KEY, entity, old)"));
    TRY(db.exec("DELETE FROM temp.trelmo_copy_sources"));
    std::vector<bool> sourced(entities.size(), false);
    // Each source takes two bound values, so a full block binds 500.
    constexpr std::size_t kBlock = 250;
    for (std::size_t at = 0; at < copy.sources.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, copy.sources.size() - at);
        std::string sql = "INSERT INTO temp.trelmo_copy_sources (entity, old) VALUES (?, ?)";
        for (std::size_t k = 1; k < n; ++k) sql += ", (?, ?)";
        auto st = TRY(db.prepare(std::move(sql)));
        for (std::size_t k = 0; k < n; ++k) {
            const auto& id = copy.sources[at + k];
            auto e = model_->entityAt(id.entity);
            if (!e || id.store != store_->token) return persistenceError(kErrorNoStore, "A record of another store");
            sourced[static_cast<std::size_t>(e->index())] = true;
            TRY(st.bindInt64(static_cast<int>(2 * k + 1), e->index()));
            TRY(st.bindInt64(static_cast<int>(2 * k + 2), id.pk));
        }
        TRY(st.run());
    }
    for (auto& e : entities) {
        if (!sourced[static_cast<std::size_t>(e->index())]) continue;
        // Checked before the walk, because a source that is gone would otherwise simply produce no
        // row in the joins below and vanish from the result without an error.
        auto missing = TRY(db.prepare("SELECT 1 FROM temp.trelmo_copy_sources s WHERE s.entity = ? AND NOT EXISTS "
                                      "(SELECT 1 FROM " + tableName(*e) + " r WHERE r.pk = s.old) LIMIT 1"));
        TRY(missing.bindInt64(1, e->index()));
        if (TRY(missing.step())) return persistenceError(kErrorObjectNotFound, "A record to copy is not in the store");
        // OR IGNORE together with the UNIQUE old column drops repeated sources. An ignored row
        // uses up no number, so n stays without gaps: sources 7, 9, 7 become n = 1 for 7 and n = 2
        // for 9.
        auto st = TRY(db.prepare("INSERT OR IGNORE INTO " + scratch(e->index()) +
                                 " (old) SELECT old FROM temp.trelmo_copy_sources WHERE entity = ? ORDER BY n"));
        TRY(st.bindInt64(1, e->index()));
        TRY(st.run());
    }
    // The walk, one level at a time: what the records added in the last round hold.
    std::vector<std::int64_t> done(entities.size(), 0), count(entities.size(), 0);
    // As n has no gaps, the highest n is also the number of records; an empty table gives 0.
    auto highest = [&](int entity) -> Result<std::int64_t> {
        auto st = TRY(db.prepare("SELECT coalesce(max(n), 0) FROM " + scratch(entity)));
        TRY(st.step());
        return st.columnInt64(0);
    };
    for (auto& e : entities) count[static_cast<std::size_t>(e->index())] = TRY(highest(e->index()));
    for (bool grew = true; grew;) {
        grew = false;
        // The round works from this snapshot. Records added while it runs have an n above before
        // and wait for the next round, so each record is expanded once. Say A starts with 2
        // records that hold 3 of B: round one expands A's 1 to 2 and adds the three, round two
        // skips A and expands B's 1 to 3. Cycles end because a known record is ignored and no
        // count grows.
        auto before = count;
        for (auto& e : entities) {
            auto i = static_cast<std::size_t>(e->index());
            if (before[i] == done[i]) continue;
            for (auto& rel : e->relationships()) {
                if (!follows(rel)) continue;
                std::string sql =
                    rel.toMany
                        ? "INSERT OR IGNORE INTO " + scratch(rel.destination->index()) + " (old) SELECT j.dst FROM " +
                              joinTable(*e, rel) + " j JOIN " + scratch(e->index()) +
                              " m ON j.src = m.old WHERE m.n > ? AND m.n <= ? ORDER BY m.n, j.pos"
                        : "INSERT OR IGNORE INTO " + scratch(rel.destination->index()) + " (old) SELECT r." +
                              relationshipColumn(rel) + " FROM " + tableName(*e) + " r JOIN " + scratch(e->index()) +
                              " m ON r.pk = m.old WHERE m.n > ? AND m.n <= ? AND r." + relationshipColumn(rel) +
                              " IS NOT NULL ORDER BY m.n";
                auto st = TRY(db.prepare(sql));
                TRY(st.bindInt64(1, done[i]));
                TRY(st.bindInt64(2, before[i]));
                TRY(st.run());
            }
            done[i] = before[i];
        }
        for (auto& e : entities) {
            auto i = static_cast<std::size_t>(e->index());
            count[i] = TRY(highest(e->index()));
            if (count[i] != before[i]) grew = true;
        }
    }
    // Keys for the copies, one block per entity.
    std::vector<std::int64_t> first(entities.size(), 0);
    for (auto& e : entities) {
        auto i = static_cast<std::size_t>(e->index());
        // Exactly count keys are taken, in the transaction already open. With first = 101, the
        // record with n = 3 gets key 103, so a copy's key can be worked out in SQL without another
        // lookup.
        if (count[i] > 0) first[i] = TRY(StoreSchema::reserveKeysInTransaction(db, *e, count[i]));
    }
    // Per-record values: a table per entity with a value and a flag per attribute that any record
    // of that entity sets.
    std::vector<std::vector<const AttributeDescription*>> recordAttributes(entities.size());
    for (auto& [id, values] : copy.recordValues) {
        auto e = model_->entityAt(id.entity);
        if (!e) continue;
        auto& list = recordAttributes[static_cast<std::size_t>(e->index())];
        for (auto& [name, value] : values) {
            auto a = TRY(attribute(*e, name));
            // The place of an attribute in this list is the k of its columns vk and hk, so the
            // list must not change order between here and the building of the select.
            if (std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
        }
    }
    for (auto& e : entities) {
        auto i = static_cast<std::size_t>(e->index());
        auto& list = recordAttributes[i];
        if (list.empty() || count[i] == 0) continue;
        std::string columns = "old INTEGER PRIMARY KEY", marks = "?";
        for (std::size_t k = 0; k < list.size(); ++k) {
            columns += ", v" + std::to_string(k) + ", h" + std::to_string(k);
            marks += ", ?, ?";
        }
        // Dropped and made anew instead of emptied, because the columns depend on which attributes
        // this copy sets.
        TRY(db.exec("DROP TABLE IF EXISTS " + scratchValues(e->index())));
        TRY(db.exec("CREATE TEMP TABLE " + scratchValues(e->index()).substr(5) + " (" + columns + ")"));
        auto st = TRY(db.prepare("INSERT INTO " + scratchValues(e->index()) + " VALUES (" + marks + ")"));
        for (auto& [id, values] : copy.recordValues) {
            if (id.entity != e->index()) continue;
            st.reset();
            TRY(st.bindInt64(1, id.pk));
            for (std::size_t k = 0; k < list.size(); ++k) {
                auto it = values.find(list[k]->name);
                // Parameter 1 is the source key, then come value and flag in pairs: attribute 0
                // uses 2 and 3, attribute 1 uses 4 and 5.
                int column = static_cast<int>(2 + 2 * k);
                if (it == values.end()) {
                    // The flag 0 means that the record does not set this attribute, and the value
                    // column is then not read. A separate flag is needed because a record may set
                    // an attribute to null on purpose.
                    TRY(st.bindInt64(column + 1, 0));
                    continue;
                }
                TRY(bindValue(st, column, it->second));
                TRY(st.bindInt64(column + 1, 1));
            }
            TRY(st.run());
        }
    }
    // The rows.
    for (auto& e : entities) {
        auto i = static_cast<std::size_t>(e->index());
        if (count[i] == 0) continue;
        std::vector<foundation::Value> binds;
        // Stores a value and returns its placeholder. Placeholders are matched by position, so
        // each returned "?" must go into the select exactly once and in the order of the calls; a
        // discarded one would shift every value after it.
        auto bind = [&](foundation::Value v) {
            binds.push_back(std::move(v));
            return std::string("?");
        };
        auto copied = copy.copiedValues.find(e->name());
        auto constant = copy.values.find(e->name());
        auto& list = recordAttributes[i];
        // The select list has to match the columns of rowColumns in the INSERT: key, version,
        // attributes, to-one links. Every copy starts at version 1, whatever version its source
        // has.
        std::string select = "m.n + " + bind(first[i] - 1) + ", 1";
        for (auto& a : e->attributes()) {
            // Later choices override earlier ones: the attribute's own column, then the column
            // named in copiedValues, then the constant in values, then the record's own value if
            // its flag is set.
            std::string expr = "e." + attributeColumn(a);
            if (copied != copy.copiedValues.end())
                if (auto from = copied->second.find(a.name); from != copied->second.end())
                    expr = "e." + attributeColumn(*TRY(attribute(*e, from->second)));
            if (constant != copy.values.end())
                if (auto v = constant->second.find(a.name); v != constant->second.end()) {
                    auto value = v->second;
                    // A boolean is bound as the number 1 or 0.
                    if (auto b = value.boolean()) value = foundation::Value(*b ? 1 : 0);
                    expr = bind(std::move(value));
                }
            for (std::size_t k = 0; k < list.size(); ++k)
                if (list[k] == &a)
                    expr = "CASE WHEN o.h" + std::to_string(k) + " THEN o.v" + std::to_string(k) + " ELSE " + expr +
                           " END";
            select += ", " + expr;
        }
        for (auto& r : e->relationships()) {
            if (r.toMany) continue;
            auto d = static_cast<std::size_t>(r.destination->index());
            // A link to a copied record is turned to the copy. When the target was not copied, the
            // subquery finds no row and the link becomes null, so copies never point to the
            // source's neighbours by a to-one link.
            select += ", (SELECT c.n + " + bind(first[d] - 1) + " FROM " + scratch(r.destination->index()) +
                      " c WHERE c.old = e." + relationshipColumn(r) + ")";
        }
        // The values table is joined with LEFT JOIN since not every copied record sets values of
        // its own. For one that does not, the flag is null and the CASE takes its ELSE branch.
        std::string sql = "INSERT INTO " + tableName(*e) + " (" + rowColumns(*e, "") + ") SELECT " + select + " FROM " +
                          scratch(e->index()) + " m JOIN " + tableName(*e) + " e ON e.pk = m.old" +
                          (list.empty() ? "" : " LEFT JOIN " + scratchValues(e->index()) + " o ON o.old = m.old") +
                          " ORDER BY m.n";
        auto st = TRY(db.prepare(sql));
        for (std::size_t k = 0; k < binds.size(); ++k) TRY(bindValue(st, static_cast<int>(k + 1), binds[k]));
        TRY(st.run());
        // To-many lists: the members that are copied, in order.  A followed list has every member
        // copied and keeps its positions; any other keeps the copied members, positions closed up.
        for (auto& r : e->relationships()) {
            if (!r.toMany) continue;
            auto d = static_cast<std::size_t>(r.destination->index());
            if (count[d] == 0) continue;
            // If a list that is not followed holds positions 0, 1 and 2 and only the members at 0
            // and 2 were copied, they get 0 and 1. The numbering counts just the rows that survive
            // the join with the copied targets.
            const std::string position =
                follows(r) ? "j.pos" : "row_number() OVER (PARTITION BY j.src ORDER BY j.pos) - 1";
            auto join = TRY(db.prepare("INSERT INTO " + joinTable(*e, r) + " (src, pos, dst) SELECT s.n + ?, " +
                                       position + ", t.n + ? FROM " + scratch(e->index()) + " s JOIN " +
                                       joinTable(*e, r) + " j ON j.src = s.old JOIN " +
                                       scratch(r.destination->index()) + " t ON t.old = j.dst"));
            TRY(join.bindInt64(1, first[i] - 1));
            TRY(join.bindInt64(2, first[d] - 1));
            TRY(join.run());
        }
    }
    // The answer: every copy by its source.
    std::map<ObjectID, ObjectID> copies;
    for (auto& e : entities) {
        auto i = static_cast<std::size_t>(e->index());
        if (count[i] == 0) continue;
        auto st = TRY(db.prepare("SELECT old, n FROM " + scratch(e->index())));
        while (TRY(st.step()))
            copies.emplace(ObjectID{e->index(), st.columnInt64(0), store_->token},
                           ObjectID{e->index(), st.columnInt64(1) + first[i] - 1, store_->token});
    }
    // Unsaved attribute changes of records in the walk: the copy takes the context's values, and
    // then the copy's own values as above.
    for (auto* row : edited) {
        auto it = copies.find(row->id);
        // An edited record that the walk did not reach has no copy to update.
        if (it == copies.end()) continue;
        auto e = model_->entityAt(row->id.entity);
        auto values = row->attributes;
        // copiedValues reads from this untouched list while values is being changed. If a takes
        // from b and b from a, the two are swapped; reading from values would give both the same
        // value.
        auto source = row->attributes;
        if (auto copied = copy.copiedValues.find(e->name()); copied != copy.copiedValues.end())
            for (auto& [to, from] : copied->second)
                values[static_cast<std::size_t>(TRY(attribute(*e, to))->index)] =
                    source[static_cast<std::size_t>(TRY(attribute(*e, from))->index)];
        if (auto constant = copy.values.find(e->name()); constant != copy.values.end())
            for (auto& [name, value] : constant->second)
                values[static_cast<std::size_t>(TRY(attribute(*e, name))->index)] = value;
        if (auto own = copy.recordValues.find(row->id); own != copy.recordValues.end())
            for (auto& [name, value] : own->second)
                values[static_cast<std::size_t>(TRY(attribute(*e, name))->index)] = value;
        // Writes all attributes in the model's order, which is also the order of values, and the
        // key last. The version is set to 1 again so that edited copies start like the others.
        std::string sql = "UPDATE " + tableName(*e) + " SET " + kVersionColumn + " = 1";
        for (auto& a : e->attributes()) sql += ", " + attributeColumn(a) + " = ?";
        auto st = TRY(db.prepare(sql + " WHERE pk = ?"));
        int k = 1;
        for (auto& v : values) TRY(bindValue(st, k++, v));
        TRY(st.bindInt64(k, it->second.pk));
        TRY(st.run());
    }
    TRY(transaction.commit());
    return copies;
}

Result<std::vector<ObjectID>> PersistentStoreCoordinator::batchDelete(const FetchRequest& request) {
    return batchDelete(std::vector<FetchRequest>{request});
}

// Selects the records, adds what they cascade to, and deletes them all in one transaction. The
// result lists every deleted record, the cascaded ones included, so that callers can drop them
// from memory.
Result<std::vector<ObjectID>> PersistentStoreCoordinator::batchDelete(const std::vector<FetchRequest>& requests) {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    auto& db = *store_->db;
    auto transaction = TRY(sqlite::Transaction::begin(db));
    ChangeSet changes;
    std::set<ObjectID> seen;
    // Keeps each record once, in the order it was found. Overlapping requests and cycles of
    // cascading relationships therefore add nothing twice.
    auto add = [&](const ObjectID& id) {
        if (seen.insert(id).second) changes.deleted.push_back(id);
    };
    // Every request selects before anything is deleted, so that a later request still finds
    // records through links the earlier ones would cut.
    for (auto& request : requests) {
        auto e = model_->entityNamed(request.entityName);
        if (!e) return persistenceError(kErrorUnknownEntity, "Unknown entity " + request.entityName);
        QueryBuilder q(*e);
        auto where = TRY(q.where(request));
        auto order = TRY(q.orderBy(request));
        auto limit = TRY(q.limit(request));
        auto st = TRY(db.prepare("SELECT t0.pk" + q.from() + where + order + limit));
        TRY(q.bind(st));
        while (TRY(st.step())) add(ObjectID{e->index(), st.columnInt64(0), store_->token});
    }
    // What the Cascade relationships of the deleted records hold goes with them.
    for (std::size_t next = 0; next < changes.deleted.size(); ++next) {
        // Copied and not held by reference, because add can grow the vector and move its elements
        // while id is still in use.
        auto id = changes.deleted[next];
        auto e = model_->entityAt(id.entity);
        for (auto& rel : e->relationships()) {
            if (rel.deleteRule != DeleteRule::Cascade) continue;
            auto sql = rel.toMany ? "SELECT dst FROM " + joinTable(*e, rel) + " WHERE src = ?"
                                  : "SELECT " + relationshipColumn(rel) + " FROM " + tableName(*e) +
                                        " WHERE pk = ? AND " + relationshipColumn(rel) + " IS NOT NULL";
            auto st = TRY(db.prepare(sql));
            TRY(st.bindInt64(1, id.pk));
            while (TRY(st.step())) add(ObjectID{rel.destination->index(), st.columnInt64(0), store_->token});
        }
    }
    std::vector<ObjectID> conflicts;
    // Version checks are off: a batch delete takes the records as the store has them now, with no
    // earlier read to compare against.
    TRY(RowWriter(db, *model_, store_->token).write(changes, false, conflicts));
    TRY(transaction.commit());
    return changes.deleted;
}

// Moves the write-ahead log into the main file and cuts the log to zero length. An in-memory store
// has no such file, so the call succeeds without doing anything.
Result<void> PersistentStoreCoordinator::checkpoint() {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    if (store_->type != StoreType::SQLite) return {};
    auto st = TRY(store_->db->prepare("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (!TRY(st.step())) return store_->db->error("wal_checkpoint");
    if (st.columnInt64(0) != 0) return persistenceError(kErrorSql, "The journal is in use: checkpoint not complete");
    return {};
}

// Returns the first line of SQLite's report, which is "ok" for a sound store. Damage is reported
// in that text and not as an error, so the caller has to compare the string; an error means the
// check itself could not run.
Result<std::string> PersistentStoreCoordinator::integrityCheck() {
    std::lock_guard lock(m_);
    if (!store_) return persistenceError(kErrorNoStore, "The coordinator has no store");
    auto st = TRY(store_->db->prepare("PRAGMA integrity_check"));
    if (!TRY(st.step())) return store_->db->error("integrity_check");
    return std::string(st.columnText(0));
}

}  // namespace platform::persistence
