#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Formatters.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/persistence/FetchRequest.h"
#include "platform/persistence/ManagedObjectContext.h"
#include "platform/persistence/PersistentStoreCoordinator.h"

namespace trelmo {

class API;
class APIParameterEnum;
class Logging;
class TestHeader;
class TestResult;

// The test database: the store file (seeded from the copy installed with the framework's
// resources), the model, the coordinator and four contexts, which context a caller gets, the
// merge of every save into the main context, and the record operations on top.
class DataManager {
public:
    using ObjectPtr = std::shared_ptr<platform::persistence::ManagedObject>;
    using ObjectList = std::vector<ObjectPtr>;
    using ContextPtr = std::shared_ptr<platform::persistence::ManagedObjectContext>;
    using CopiedCache = std::map<platform::persistence::ObjectID, ObjectPtr>;

    static constexpr const char* kStoreFileName = "Trelmo.sqlite";
    static constexpr const char* kModelFileName = "TrelmoDataModel.json";
    static constexpr const char* kLowSpaceSuite = "com.Trelmo2.norvale";
    static constexpr const char* kLowSpaceKey = "outOfDiskSpaceInstances";
    static constexpr std::uint64_t kLowSpaceLimitMiB = 300;

    static DataManager& sharedInstance();
    // Forgets the instance (it stops observing saves); the next sharedInstance() makes a new one.
    // References to the old one stay valid.
    static void resetInstance();

    // Tests: the free-space reading (bytes, or nothing when unreadable) used from the next
    // creation on; an empty function restores the file system's answer.
    static void setFreeSpaceProviderForTesting(
        std::function<std::optional<std::int64_t>(const std::filesystem::path&)> provider);
    // The application that runs the main run loop binds the main context to the main queue;
    // elsewhere (tools, tests) it has a private queue.
    static void setMainContextUsesMainQueue(bool on);

    ~DataManager();
    DataManager(const DataManager&) = delete;
    DataManager& operator=(const DataManager&) = delete;

    // --- Stack ----------------------------------------------------------------------------------
    std::optional<std::filesystem::path> applicationDocumentsDirectory();
    std::shared_ptr<platform::persistence::ObjectModel> managedObjectModel();
    std::shared_ptr<platform::persistence::PersistentStoreCoordinator> persistentStoreCoordinator();
    // The context rule: the main thread gets the main context; other threads the background
    // context when appType is 1 or 2, else the main context.
    ContextPtr managedObjectContext();
    ContextPtr secondaryManagedObjectContext();
    ContextPtr backgroundManagedObjectContext();
    ContextPtr childManagedObjectContext();
    // A new private-queue context on the store, for one piece of work off the main queue (an
    // import that saves once); its saves merge into the main context like any other's.
    ContextPtr newBackgroundContext();

    std::optional<std::int64_t> availableDiskSpaceOnDevice();
    bool isOutOfDiskSpace();
    bool outOfDiskSpace() const { return outOfDiskSpace_; }
    void resetOutOfDiskSpaceInstances();
    void updateOutOfDiskSpaceInstances();
    bool exceededInMemoryStorageAttempts();
    bool databaseSizeValidation() const { return false; }
    void setDatabaseSizeValidation(bool) {}
    platform::foundation::Value reloadStore(std::int64_t) { return {}; }

    // --- Saving and housekeeping ----------------------------------------------------------------
    void save() { saveContext(); }
    void saveContext();
    void saveIfNeeded();
    void saveContext(const ContextPtr& context);  // asynchronous on the context's queue
    void saveContextAndWait(const ContextPtr& context);  // waits
    void saveContextAndWait();  // the background context
    void rollback();
    void resetContext(const ContextPtr& context);
    void refreshTestHeader(const std::shared_ptr<TestHeader>& header);
    void refreshTestResult(const std::shared_ptr<TestResult>& result);
    void freeContextMemory();
    void resetStore();
    // Moves the journal's commits into the store file and empties the journal (the end of a run,
    // a clean exit).  Nothing when the store is not open; a failure is logged.
    void checkpointStore();
    void mergeChangesFromDidSaveNotification(const platform::foundation::Notification& notification);

    std::shared_ptr<platform::dispatch::Queue> dataQueue() const { return dataQueue_; }
    std::shared_ptr<platform::dispatch::Group> contextWorkGroup() const { return contextWorkGroup_; }
    std::uint64_t persistThreshold() const;
    void setPersistThreshold(std::uint64_t value);

    // Fields of the fetch builder of the record dictionaries, read and written as they are.
    // They are shared by every caller; a lock keeps each read and write whole.
    bool returnsManagedObjects() const;
    void setReturnsManagedObjects(bool value);
    bool shouldRefreshRefetchedObjects() const;
    void setShouldRefreshRefetchedObjects(bool value);
    std::uint64_t fetchLimit() const;
    void setFetchLimit(std::uint64_t value);
    std::uint64_t fetchOffset() const;
    void setFetchOffset(std::uint64_t value);
    std::uint64_t fetchBatchSize() const;
    void setFetchBatchSize(std::uint64_t value);
    std::optional<platform::persistence::Predicate> predicate() const;
    void setPredicate(std::optional<platform::persistence::Predicate> value);
    std::vector<platform::persistence::SortDescriptor> sortDescriptors() const;
    void setSortDescriptors(std::vector<platform::persistence::SortDescriptor> value);
    std::vector<platform::persistence::PropertyDescription> expressions() const;
    void setExpressions(std::vector<platform::persistence::PropertyDescription> value);
    std::optional<platform::foundation::Dictionary> keyPathsForTimestamps() const;
    void setKeyPathsForTimestamps(std::optional<platform::foundation::Dictionary> value);

    // --- Record operations ----------------------------------------------------------------------
    // List fetches in the rule's context: nothing on failure.
    std::optional<ObjectList> fetchEntities(const std::string& entity,
                                            const std::optional<platform::persistence::Predicate>& predicate,
                                            const std::string& sortKey);
    std::optional<std::vector<std::shared_ptr<API>>> fetchAPIsWithPredicate(
        const platform::persistence::Predicate& predicate);
    std::optional<std::vector<std::shared_ptr<TestHeader>>> fetchTestHeadersWithPredicate(
        const platform::persistence::Predicate& predicate);
    std::optional<std::vector<std::shared_ptr<TestResult>>> fetchTestResultWithPredicate(
        const platform::persistence::Predicate& predicate);
    std::optional<std::vector<std::shared_ptr<APIParameterEnum>>> fetchAPIParameterEnumEntitiesWithName(
        const std::string& name);
    std::optional<std::vector<std::shared_ptr<Logging>>> fetchLoggingEntitiesForTechnology(const std::string& apiClass);
    std::optional<std::vector<std::shared_ptr<TestHeader>>> fetchTestHeadersForRootIdentifier(
        const std::string& rootIdentifier);
    std::optional<std::vector<std::shared_ptr<TestHeader>>> fetchChildrenForParent(const std::string& parentIdentifier);
    std::optional<std::vector<std::shared_ptr<TestHeader>>> fetchTestHeadersForResult(std::uint64_t status);
    // Roots whose test is running, scheduled, stopping or paused.
    std::optional<std::vector<std::shared_ptr<TestHeader>>> fetchTestHeadersForCleaning();

    // Single-entity fetch; on success the list is also kept as fetchedResults().
    bool fetchRecordFromEntity(const std::string& entity, const std::optional<std::string>& sortAttribute,
                               const std::optional<platform::persistence::Predicate>& predicate,
                               const ContextPtr& context);
    bool fetchRecordFromEntity(const std::string& entity, const std::optional<std::string>& sortAttribute,
                               const std::optional<platform::persistence::Predicate>& predicate);
    ObjectList fetchedResults() const;

    // Fetch-or-insert: the matching records (sets *existing to true when there are some), else a
    // new unsaved record when `create`, else nothing.  Each call answers its own fetch.
    std::optional<ObjectList> addOrFetchEntity(const std::string& entity,
                                               const std::optional<platform::persistence::Predicate>& predicate,
                                               const std::optional<std::string>& sortAttribute, bool* existing,
                                               bool create, const ContextPtr& context);
    std::optional<ObjectList> addOrFetchEntity(const std::string& entity,
                                               const std::optional<platform::persistence::Predicate>& predicate,
                                               const std::optional<std::string>& sortAttribute, bool* existing,
                                               bool create);

    ObjectPtr addNewEntity(const std::string& entity, const ContextPtr& context);
    ObjectPtr objectForID(const platform::persistence::ObjectID& id);

    // Deep copy into the rule's context, following every relationship; `cache` maps source
    // identifiers to their copies; `newAttributes` replace the values of attributes of that name.
    ObjectPtr cloneManagedObject(const ObjectPtr& source, CopiedCache& cache,
                                 const std::optional<platform::foundation::Dictionary>& newAttributes);
    ObjectPtr cloneManagedObject(const ObjectPtr& source,
                                 const std::optional<platform::foundation::Dictionary>& newAttributes);
    ObjectPtr cloneManagedObject(const ObjectPtr& source);

    // Deletes and saves in the rule's context: success, or the error of the delete or its save.
    [[nodiscard]] platform::foundation::Result<void> deleteManagedObject(const ObjectPtr& record);
    // Delete from each record's own context, without saving.
    void deleteObjects(const ObjectList& records);
    void deleteObject(const ObjectPtr& record);

    std::vector<std::shared_ptr<TestHeader>> filterHeadersFromArray(
        const std::vector<std::shared_ptr<TestHeader>>& headers, bool isZyk);
    platform::foundation::Value cleanRunningTestsAndIncludeZyk(bool) { return {}; }
    bool isDatabaseReloadNeeded();

    // --- Record dictionaries (any object model) ------------------------------------------------
    // A relationship's capitalised name (first letter upper case, the rest lower case) names the
    // related entity and the key of the related record's dictionary.  Names that reach a fetch
    // or a record are checked against the model.
    using Dictionary = platform::foundation::Dictionary;
    using KeyPaths = std::optional<std::vector<std::string>>;
    static std::string capitalizedName(const std::string& name);

    bool isEntity(const std::string& name);
    std::optional<std::vector<std::string>> attributeNamesForEntity(const std::string& entity);
    // The first entity, in model order, with an attribute of that name.
    std::optional<std::string> entityNameForAttribute(const std::string& attribute);
    bool isToManyRelationship(const std::string& capitalizedName);

    // The schema of an entity: attribute → "", capitalised relationship → nested schema (to-one)
    // or a list of one (to-many); flat: a to-one relationship's entries beside the entity's own.
    // A relationship back to an entity already on the walk is not followed.
    Dictionary quorrelSchemaForEntity(const std::string& entity, const std::vector<std::string>& excluding = {});
    void visitEntity(const std::optional<std::string>& entity, const std::vector<std::string>& excluding,
                     Dictionary& fill, bool flat = false);
    // The dotted key path of a property in a schema, or nothing.
    static std::optional<std::string> keyPathForProperty(const std::string& property, const Dictionary& schema);

    // A record as a dictionary: its attributes (absent ones null) and, for each relationship on a
    // key path of `keyPaths` (all when none), the related records' dictionaries.
    Dictionary quorrelFromManagedObject(const ObjectPtr& record, bool flat, const KeyPaths& keyPaths);
    Dictionary flatQuorrelFromManagedObject(const ObjectPtr& record, const KeyPaths& keyPaths);

    // {entity name: record dictionary} made into a record in the rule's context; saved when
    // forced, or when persistThreshold is not 0 and the context's pending changes reach it.
    ObjectPtr saveRecord(const Dictionary& record, bool flat, bool saveToPersistentStore);
    ObjectPtr saveRecord(const Dictionary& record, bool flat);
    ObjectPtr saveFlatRecord(const Dictionary& record);
    ObjectPtr saveFlatRecord(const Dictionary& record, bool saveToPersistentStore);
    // A new unsaved record from a dictionary naming its entity under "ManagedObjectName".
    ObjectPtr managedObjectFromQuorrel(const Dictionary& quorrel, const ContextPtr& context, bool flat);
    // Sets the record's attributes from the dictionary, by plain or "<entity>_<attribute>" key,
    // converted by the attribute's type; null clears.  A value the attribute cannot hold, and a
    // location given for byte data (no file is read for a dictionary), leave it unset (logged).
    void safeSetValues(const ObjectPtr& record, const Dictionary& values,
                       const std::optional<platform::foundation::DateFormatter>& formatter);

    // The fetch builder.
    void resetFetchComponents();
    void addSortDescriptorForKey(const std::string& key, bool ascending);
    // Both ends included.
    void setPredicateForKeyPath(const std::string& keyPath, platform::foundation::Date from,
                                platform::foundation::Date to);
    // Adds an aggregate ("count", "sum", "min", "max", "average"; a trailing ":" is allowed) over
    // the key path; answers its result name (function and key path run together), or nothing.
    std::optional<std::string> addExpressionForKeyPath(const std::optional<std::string>& keyPath,
                                                       const std::string& function,
                                                       std::optional<platform::persistence::AttributeType> resultType);
    // Records, or the first result dictionary when the builder holds expressions; nothing when
    // the fetch fails or finds nothing.  The builder is kept.
    using BuilderFetch = std::variant<ObjectList, Dictionary>;
    std::optional<BuilderFetch> fetch(const std::string& entity);
    std::optional<BuilderFetch> fetch(const std::string& entity, const ContextPtr& context);
    // One aggregate over the builder's predicate, limit and offset; the builder is reset after.
    std::optional<platform::foundation::Value> aggregateOperation(
        const std::string& function, const std::string& attribute, const std::string& entity,
        std::optional<platform::persistence::AttributeType> resultType);
    // Flat record dictionaries (the records themselves when returnsManagedObjects is set); the
    // builder is reset after.
    using RecordFetch = std::variant<std::vector<Dictionary>, ObjectList>;
    RecordFetch fetchRecordsForEntity(const std::string& entity, const KeyPaths& keyPaths = std::nullopt);
    // Restricted to the entity's time stamps in the range (up to now); nothing, logged, for an
    // entity without a time-stamp key path.
    std::optional<RecordFetch> fetchRecordsForEntity(const std::string& entity, platform::foundation::Date since,
                                                     const KeyPaths& keyPaths = std::nullopt);
    std::optional<RecordFetch> fetchRecordsForEntity(const std::string& entity, platform::foundation::Date from,
                                                     platform::foundation::Date to,
                                                     const KeyPaths& keyPaths = std::nullopt);
    // Fills keyPathsForTimestamps: each entity reachable from "Info" → its path to "info_timestamp".
    void determineKeyPathsForTimestamps(const platform::persistence::EntityDescription* entity,
                                        std::vector<std::string> keyPath);

    // --- Database forms of dictionaries -------------------------------------------------------
    // Plain keys prefixed "<entity>_", relationship keys (their own capitalised form) converted
    // under the related entity's name; the place becomes {entity: record}.  No place: nothing.
    static void normalDictToDatabaseDict(Dictionary* place, const std::string& entity);
    static void processDictToDatabaseDict(Dictionary* place);
    // The place becomes {"Test": {"test_startDate", "test_stopDate", "test_timeZone",
    // "test_version", "test_author" (null when absent), "Results": {"results_data": archive}}}.
    static void testDictToDatabaseDict(Dictionary* place);
    // An exported test dictionary with prefixed keys; its nested item dictionaries are changed in
    // place (item numbers, names, verification entries).
    static Dictionary testDictToDatabaseDictWithPrefix(Dictionary& dictionary, const std::string& prefix);

private:
    DataManager();
    void teardown();
    void startObserving();
    ContextPtr mainContext();
    ContextPtr makeContext(platform::persistence::ConcurrencyType type, const char* label);
    bool isMainThread() const;
    std::filesystem::path seedStorePath() const;
    std::optional<std::filesystem::path> storePath();
    std::optional<ObjectList> fetchRecords(const std::string& entity, const std::optional<std::string>& sortAttribute,
                                           const std::optional<platform::persistence::Predicate>& predicate,
                                           const ContextPtr& context);

    mutable std::recursive_mutex m_;  // the stack's lazily made parts
    std::shared_ptr<platform::persistence::ObjectModel> model_;
    std::shared_ptr<platform::persistence::PersistentStoreCoordinator> coordinator_;
    ContextPtr main_, secondary_, background_, child_;
    bool outOfDiskSpace_ = false;
    std::shared_ptr<platform::dispatch::Group> contextWorkGroup_;
    std::shared_ptr<platform::dispatch::Queue> dataQueue_;
    platform::foundation::ObserverToken didSaveObserver_;

    mutable std::mutex resultsMutex_;  // fetchedResults_ and the builder fields
    ObjectList fetchedResults_;
    std::uint64_t persistThreshold_ = 10;
    bool returnsManagedObjects_ = false;
    bool shouldRefreshRefetchedObjects_ = true;
    std::uint64_t fetchLimit_ = 0;
    std::uint64_t fetchOffset_ = 0;
    std::uint64_t fetchBatchSize_ = 0;
    std::optional<platform::persistence::Predicate> predicate_;
    std::vector<platform::persistence::SortDescriptor> sortDescriptors_;
    std::vector<platform::persistence::PropertyDescription> expressions_;
    std::optional<platform::foundation::Dictionary> keyPathsForTimestamps_;
};

}  // namespace trelmo
