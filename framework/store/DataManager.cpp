/*
 * Runs the test database: it opens the store, hands out contexts and saves, fetches, copies and
 * deletes records. The model, the coordinator and the contexts are made on first use, each from
 * the one before, and most calls work on the context that managedObjectContext() picks by thread
 * and application type. An observer merges the saves of other contexts into the picked one.
 * gInstanceMutex guards the instance, m_ the stack, and resultsMutex_ the fetch settings and the
 * last result list. Getters call each other while holding m_, so it must stay re-entrant.
 */
#include "framework/store/DataManager.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "framework/runtime/DMGlobalData.h"
#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/Logging.h"
#include "framework/store/API.h"
#include "framework/store/APICategory.h"
#include "framework/store/APIParameter.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/Domora.h"
#include "framework/store/Logging.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Technology.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestResult.h"
#include "framework/store/Vexil.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/foundation/Text.h"
#include "platform/oslog/LogHandle.h"

namespace trelmo {

namespace fs = std::filesystem;
namespace persistence = platform::persistence;
using persistence::Predicate;
using platform::foundation::Error;
using platform::foundation::Value;
using record_values::asList;

namespace {

// Recursive because sharedInstance() runs the constructor under it, and the constructor takes it
// again in availableDiskSpaceOnDevice().
std::recursive_mutex gInstanceMutex;  // held for the whole of sharedInstance() and resetInstance()
DataManager* gInstance = nullptr;
platform::foundation::ProcessWide<std::vector<DataManager*>> gRetired;  // forgotten instances, kept valid
std::function<std::optional<std::int64_t>(const fs::path&)> gFreeSpaceProvider;
// Read when the main context is made; changing it later does not affect a context that already
// exists.
std::atomic<bool> gMainContextUsesMainQueue{false};

// The console log: the process's own lines.
void console(const std::string& line) {
    static const auto handle = platform::oslog::LogHandle::make(kTrelmoLogSubsystem, "console");
    platform::oslog::write(handle, platform::oslog::LogType::Default, line);
}

void generalError(const std::string& line) {
    platform::oslog::write(OSLogFromFacility(kLogFacilityGeneral), platform::oslog::LogType::Error, line);
}

// Gives "(null)" for no error, which is how resetStore() logs a step that succeeded.
std::string describe(const std::optional<Error>& e) { return e ? e->localizedDescription() : "(null)"; }

// The error of a store operation, or nothing when it succeeded.
std::optional<Error> errorOf(platform::foundation::Result<void> result) {
    // Turns a Result into an optional whose presence means failure, so callers can write `if (auto
    // e = errorOf(...))`.
    if (result) return std::nullopt;
    return result.error();
}

// Ties an entity's name to the C++ class that represents its records, through a factory that makes
// an empty object of that class.
template <typename Factory>
void registerClass(persistence::ObjectModel& model, const char* entity) {
    model.setClassFactory(entity, [] { return std::make_shared<Factory>(); });
}

}  // namespace

// --- Instance ---------------------------------------------------------------------------------

DataManager& DataManager::sharedInstance() {
    std::lock_guard lock(gInstanceMutex);
    if (!gInstance) gInstance = new DataManager();  // lives to the end of the process
    return *gInstance;
}

void DataManager::resetInstance() {
    std::lock_guard lock(gInstanceMutex);
    if (!gInstance) return;
    // Comes before the contexts are dropped, because it still saves the background context.
    gInstance->teardown();
    {
        // Its store is closed; references handed out stay valid (and would open it anew).
        std::lock_guard stackLock(gInstance->m_);
        // The contexts go before the coordinator they work on. The model stays and is used again
        // if a kept reference opens the stack anew.
        gInstance->main_.reset();
        gInstance->secondary_.reset();
        gInstance->background_.reset();
        gInstance->child_.reset();
        gInstance->coordinator_.reset();
    }
    // Retired rather than deleted, since callers may still hold the reference that
    // sharedInstance() returned.
    gRetired->push_back(gInstance);
    gInstance = nullptr;
}

void DataManager::setFreeSpaceProviderForTesting(std::function<std::optional<std::int64_t>(const fs::path&)> provider) {
    std::lock_guard lock(gInstanceMutex);
    gFreeSpaceProvider = std::move(provider);
}

void DataManager::setMainContextUsesMainQueue(bool on) { gMainContextUsesMainQueue = on; }

DataManager::DataManager() {
    // On a first start the store begins as a copy of the seed. This precedes any coordinator, so
    // the file is not open while it is written; a failure is only logged, and
    // persistentStoreCoordinator() tries the copy again if the file is missing.
    if (auto store = storePath(); store && !fs::exists(*store)) {
        if (auto e = errorOf(persistence::PersistentStoreCoordinator::replaceStore(*store, seedStorePath())))
            console("Preseeded store copy error " + e->localizedDescription());
    }
    // Decided before the first coordinator is made, because the flag selects between an in-memory
    // and an on-disk store. The persistent counter grows with each start short of space and
    // returns to 0 at a start with enough.
    if (isOutOfDiskSpace()) {
        outOfDiskSpace_ = true;
        updateOutOfDiskSpaceInstances();
    } else {
        outOfDiskSpace_ = false;
        resetOutOfDiskSpaceInstances();
    }
    // Must exist before the first queued save, which enters it.
    contextWorkGroup_ = platform::dispatch::Group::make();
    persistThreshold_ = 10;
    persistThreshold_ = GlobalSettings::sharedSettings().databasePersistThreshold();
    setDatabaseSizeValidation(GlobalSettings::sharedSettings().databaseSizeLimit());
    dataQueue_ = platform::dispatch::Queue::serial("com.norvale.Trelmo.DataManager");
    // Comes last: a notification may arrive as soon as the observer is registered, and its handler
    // uses this object.
    startObserving();
}

DataManager::~DataManager() { teardown(); }

// Reads the field instead of calling the getter, so shutting down does not open a store just to
// save an empty context.
void DataManager::teardown() {
    ContextPtr background;
    {
        std::lock_guard lock(m_);
        background = background_;
    }
    // Done without m_ held: the save raises a notification whose handler may need m_ on another
    // thread, while this one waits for the save.
    if (background) saveContextAndWait(background);
    // Removed after the last save, so that save can still be merged, and before the object goes,
    // because the observer's lambda uses `this`.
    didSaveObserver_.reset();
    std::lock_guard lock(resultsMutex_);
    sortDescriptors_.clear();
    expressions_.clear();
}

// Assigning a new token replaces the previous one. The same method serves the constructor and
// resetStore(), which drops the observer for a while.
void DataManager::startObserving() {
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    didSaveObserver_ = platform::foundation::ObserverToken(
        center, center.addObserver(
                    persistence::kContextDidSaveNotification, nullptr,
                    [this](const platform::foundation::Notification& n) { mergeChangesFromDidSaveNotification(n); }));
}

// --- Stack ------------------------------------------------------------------------------------

std::optional<fs::path> DataManager::applicationDocumentsDirectory() {
    auto dir = platform::foundation::Folders::documents();
    std::error_code ec;
    // An error while looking is treated like a missing directory, and creation is tried.
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) console("Error while fetching URLForDirectory:NSDocumentDirectory and creating dir " + ec.message());
    }
    // The path is returned even when creation failed; the failure then shows when the path is
    // used.
    return dir;
}

std::optional<fs::path> DataManager::storePath() {
    auto dir = applicationDocumentsDirectory();
    if (!dir) return std::nullopt;
    return *dir / kStoreFileName;
}

// The source of the initial data for the constructor, for a missing store file and for
// resetStore().
fs::path DataManager::seedStorePath() const { return platform::foundation::Folders::resources() / kStoreFileName; }

std::shared_ptr<persistence::ObjectModel> DataManager::managedObjectModel() {
    std::lock_guard lock(m_);
    // The model is loaded once and survives resets of the rest of the stack.
    if (model_) return model_;
    auto loaded = persistence::ObjectModel::load(platform::foundation::Folders::resources() / kModelFileName);
    if (!loaded) return nullptr;  // tried again at the next call
    // The classes are registered before the model is published in model_, so no context can create
    // records from a model that lacks its factories. A new entity class needs a line here.
    auto& model = *loaded.value();
    registerClass<TestHeader>(model, TestHeader::kEntityName);
    registerClass<Test>(model, Test::kEntityName);
    registerClass<TestResult>(model, TestResult::kEntityName);
    registerClass<TestAPIParameter>(model, TestAPIParameter::kEntityName);
    registerClass<Domora>(model, Domora::kEntityName);
    registerClass<API>(model, API::kEntityName);
    registerClass<APIParameter>(model, APIParameter::kEntityName);
    registerClass<APICategory>(model, APICategory::kEntityName);
    registerClass<Technology>(model, Technology::kEntityName);
    registerClass<APIParameterEnum>(model, APIParameterEnum::kEntityName);
    registerClass<APIParameterEnumValue>(model, APIParameterEnumValue::kEntityName);
    registerClass<Logging>(model, Logging::kEntityName);
    registerClass<Vexil>(model, Vexil::kEntityName);
    // Set last, and so marks a model that is fully prepared.
    model_ = loaded.value();
    return model_;
}

std::shared_ptr<persistence::PersistentStoreCoordinator> DataManager::persistentStoreCoordinator() {
    std::lock_guard lock(m_);
    // One coordinator serves all contexts. The lock is held until it is stored, so two threads
    // cannot open the file twice.
    if (coordinator_) return coordinator_;
    auto location = storePath();
    if (!location) return nullptr;
    // The store may hold setup codes: it is readable by its owner only.
    struct stat st {};
    // The mask 077 selects the permission bits of group and others: 0644 gives 044 and is changed
    // to 0600, while 0600 gives 0 and is left alone. A missing file is only logged here and is
    // copied from the seed below.
    if (::stat(location->c_str(), &st) != 0)
        console("Error " + std::string(std::strerror(errno)));
    else if (st.st_mode & 077)
        ::chmod(location->c_str(), 0600);

    auto model = managedObjectModel();
    if (!model) return nullptr;
    auto coordinator = std::make_shared<persistence::PersistentStoreCoordinator>(model);
    std::optional<Error> pending;
    // Covers a file that went away after the constructor ran. The error is kept, to be logged
    // below unless a later step replaces or clears it.
    if (!fs::exists(*location))
        pending = errorOf(persistence::PersistentStoreCoordinator::replaceStore(*location, seedStorePath()));
    auto type = outOfDiskSpace_ ? persistence::StoreType::InMemory : persistence::StoreType::SQLite;
    // Two attempts: first with the default options, then with both option flags set. Success of
    // the second clears the pending error, including one from the seed copy; if both fail, the
    // second error is the one reported.
    if (auto first = errorOf(coordinator->addStore(type, *location))) {
        pending = first;
        if (auto second = errorOf(coordinator->addStore(type, *location, {true, true}))) {
            if (type == persistence::StoreType::SQLite)
                console("Unable to load store: " + second->localizedDescription());
            pending = second;
        } else {
            pending.reset();
        }
    }
    if (pending) console("Error = " + pending->localizedDescription());
    // Kept even when no store could be added, so later calls get the same coordinator. Code that
    // needs an open store asks hasStore() first, as checkpointStore() does.
    coordinator_ = coordinator;
    return coordinator_;
}

// Gives null when there is no coordinator. The getters then leave their field empty, and so the
// next call tries again.
DataManager::ContextPtr DataManager::makeContext(persistence::ConcurrencyType type, const char* label) {
    auto coordinator = persistentStoreCoordinator();
    if (!coordinator) return nullptr;
    auto context = persistence::ManagedObjectContext::make(type, label);
    context->setPersistentStoreCoordinator(coordinator);
    context->setStalenessInterval(0);
    return context;
}

DataManager::ContextPtr DataManager::mainContext() {
    std::lock_guard lock(m_);
    // The queue type is fixed at this moment: with the main-queue setting off, the main context
    // runs on a private queue of its own.
    if (!main_)
        main_ = makeContext(gMainContextUsesMainQueue ? persistence::ConcurrencyType::MainQueue
                                                      : persistence::ConcurrencyType::PrivateQueue,
                            "com.norvale.Trelmo.DataManager.main");
    return main_;
}

DataManager::ContextPtr DataManager::secondaryManagedObjectContext() {
    std::lock_guard lock(m_);
    if (!secondary_)
        secondary_ = makeContext(persistence::ConcurrencyType::MainQueue, "com.norvale.Trelmo.DataManager.secondary");
    return secondary_;
}

DataManager::ContextPtr DataManager::backgroundManagedObjectContext() {
    std::lock_guard lock(m_);
    if (!background_)
        background_ =
            makeContext(persistence::ConcurrencyType::PrivateQueue, "com.norvale.Trelmo.DataManager.background");
    return background_;
}

DataManager::ContextPtr DataManager::childManagedObjectContext() {
    std::lock_guard lock(m_);
    // The coordinator is checked first so that no child is made when its parent would be null.
    if (!child_ && persistentStoreCoordinator()) {
        // Reads and saves go through its parent, the asking thread's context.
        child_ = persistence::ManagedObjectContext::make(persistence::ConcurrencyType::PrivateQueue,
                                                         "com.norvale.Trelmo.DataManager.child");
        // The parent is chosen once, by the thread that asks first. Later callers on other threads
        // share the same child and the same parent.
        child_->setParentContext(managedObjectContext());
        child_->setStalenessInterval(0);
    }
    return child_;
}

// Makes a new context at each call and keeps no reference to it: the caller owns it and must save
// it.
DataManager::ContextPtr DataManager::newBackgroundContext() {
    return makeContext(persistence::ConcurrencyType::PrivateQueue, "com.norvale.Trelmo.DataManager.import");
}

bool DataManager::isMainThread() const {
    // A thread that is running a run loop counts as the main thread too, even when it is not on
    // the main queue.
    return platform::dispatch::Queue::isMainQueue() || platform::dispatch::RunLoop::isRunningOnThisThread();
}

DataManager::ContextPtr DataManager::managedObjectContext() {
    if (isMainThread()) return mainContext();
    // Off the main thread, types 1 and 2 work on the background context, and other types share the
    // main one. A worker thread with type 0 thus gets the main context, and its work must go
    // through performAndWait or perform.
    auto appType = DMGlobalData::sharedInstance().appType();
    if (appType == 1 || appType == 2) return backgroundManagedObjectContext();
    return mainContext();
}

// --- Free space -------------------------------------------------------------------------------

std::optional<std::int64_t> DataManager::availableDiskSpaceOnDevice() {
    auto dir = applicationDocumentsDirectory();
    if (!dir) return std::nullopt;
    // Copied under the lock and called after this block, so the call works on its own copy if the
    // provider is replaced meanwhile.
    std::function<std::optional<std::int64_t>(const fs::path&)> provider;
    {
        std::lock_guard lock(gInstanceMutex);
        provider = gFreeSpaceProvider;
    }
    if (provider) return provider(*dir);
    struct statvfs fsInfo {};
    if (::statvfs(dir->c_str(), &fsInfo) != 0) {
        console("Error = [" + std::string(std::strerror(errno)) + "]");
        return std::nullopt;
    }
    // Counts the blocks open to ordinary users, not those reserved for root. Both factors are
    // widened before multiplying: 25600 blocks of 4096 bytes give 104857600 bytes, which is 100
    // MiB.
    return static_cast<std::int64_t>(fsInfo.f_bavail) * static_cast<std::int64_t>(fsInfo.f_frsize);
}

bool DataManager::isOutOfDiskSpace() {
    auto bytes = availableDiskSpaceOnDevice();
    // An unknown amount counts as enough space. The division rounds down, so 104857599 bytes count
    // as 99 MiB, and an amount exactly at the limit is not low.
    return bytes && *bytes / 1048576 < static_cast<std::int64_t>(kLowSpaceLimitMiB);
}

// Ends a run of starts short of space; without the shared defaults suite nothing is recorded.
void DataManager::resetOutOfDiskSpaceInstances() {
    auto suite = platform::defaults::UserDefaults::suite(kLowSpaceSuite);
    if (!suite) return;
    suite->set(kLowSpaceKey, Value(std::uint64_t{0}));
    suite->synchronize();
}

void DataManager::updateOutOfDiskSpaceInstances() {
    auto suite = platform::defaults::UserDefaults::suite(kLowSpaceSuite);
    if (!suite) return;
    // A negative stored number is read as 0, because it would become a huge count when made
    // unsigned. The log shows the count before this start is added: the first one logs 0 and
    // stores 1.
    auto count = static_cast<std::uint64_t>(std::max<std::int64_t>(0, suite->integer(kLowSpaceKey)));
    console("outOfDiskSpaceInstances = " + std::to_string(count));
    suite->set(kLowSpaceKey, Value(count + 1));
    suite->synchronize();
}

bool DataManager::exceededInMemoryStorageAttempts() {
    auto suite = platform::defaults::UserDefaults::suite(kLowSpaceSuite);
    // True from the fourth start in a row that was short of space, when the counter has reached 4.
    // A missing suite answers false.
    return suite && suite->integer(kLowSpaceKey) > 3;
}

// --- Saving and housekeeping ------------------------------------------------------------------

void DataManager::saveContext() {
    auto context = managedObjectContext();
    if (!context || !context->hasChanges()) return;
    std::optional<Error> error;
    // Runs on the context's own queue. The lambda may capture `error` by reference because the
    // call returns after it has finished.
    context->performAndWait([&] { error = errorOf(context->save()); });
    if (error) console("Unresolved error:" + error->localizedDescription());
}

void DataManager::saveIfNeeded() {
    auto context = managedObjectContext();
    if (!context) return;
    // The two counts are tested separately: 4 updated and 4 inserted records do not trigger a
    // save, 5 of either do. Deletions alone do not count.
    if (context->updatedObjects().size() >= 5 || context->insertedObjects().size() >= 5) saveContext();
}

namespace {

// The shared body of the waiting and the non-waiting save. A null context is logged and skipped
// before the group is touched, so enter and leave stay paired.
void saveOnQueue(const DataManager::ContextPtr& context, const std::shared_ptr<platform::dispatch::Group>& group,
                 bool wait) {
    console("Saving database context: " +
            (context ? std::to_string(reinterpret_cast<std::uintptr_t>(context.get())) : "(null)"));
    if (!context) {
        console("managedObjectContext is nil");
        return;
    }
    // Entered before the work is queued, so a wait on the group also covers a save that has not
    // started. The matching leave comes after the save, whether it succeeded or not.
    group->enter();
    // Captures by value: with `perform` the work may run after this function has returned, and the
    // copies keep the context and the group alive.
    auto work = [context, group] {
        if (context->hasChanges()) {
            if (auto error = errorOf(context->save()))
                console("Unresolved error " + error->localizedDescription() + ", " +
                        Value(error->userInfo).description());
        }
        group->leave();
    };
    if (wait)
        context->performAndWait(work);
    else
        context->perform(work);
}

}  // namespace

// Returns without waiting, so an error appears only in the log, as with the waiting form.
void DataManager::saveContext(const ContextPtr& context) { saveOnQueue(context, contextWorkGroup_, false); }
void DataManager::saveContextAndWait(const ContextPtr& context) { saveOnQueue(context, contextWorkGroup_, true); }
// Makes the background context if it does not exist yet.
void DataManager::saveContextAndWait() { saveContextAndWait(backgroundManagedObjectContext()); }

// Affects only the context picked for the calling thread; changes pending in other contexts stay.
void DataManager::rollback() {
    if (auto context = managedObjectContext()) context->rollback();
}

void DataManager::resetContext(const ContextPtr& context) {
    if (context) context->performAndWait([&] { context->reset(); });
}

namespace {

void refresh(const std::shared_ptr<persistence::ManagedObject>& o) {
    // Passes over null pointers and records that have no context, so callers need not check the
    // links they follow.
    if (!o) return;
    if (auto context = o->managedObjectContext()) context->refreshObject(o, false);
}

}  // namespace

void DataManager::refreshTestHeader(const std::shared_ptr<TestHeader>& header) {
    if (!header) return;
    // The links are followed from header to test to results before the records that hold them are
    // refreshed: results first, then the test, then the header.
    auto test = header->test();
    if (test)
        for (auto& result : test->results()) refresh(result);
    refresh(test);
    refresh(header);
}

void DataManager::refreshTestResult(const std::shared_ptr<TestResult>& result) {
    if (!result) return;
    // The test is fetched first and its header read from it before either is refreshed, for the
    // same reason as in refreshTestHeader().
    auto test = result->test();
    refresh(test ? test->header() : nullptr);
    refresh(test);
    refresh(result);
}

void DataManager::freeContextMemory() {
    // The getters make contexts that do not exist yet. On a worker thread with type 1 or 2 the
    // first and the last entry are the same context, which is then handled twice.
    for (auto context : {managedObjectContext(), secondaryManagedObjectContext(), backgroundManagedObjectContext()}) {
        if (!context) continue;
        for (auto& o : context->registeredObjects()) context->refreshObject(o, false);
        context->reset();
    }
    // Dropping the whole stack makes the next getter build a new coordinator and open the store
    // again. Records and contexts still held by callers belong to the old stack.
    std::lock_guard lock(m_);
    coordinator_.reset();
    main_.reset();
    background_.reset();
    child_.reset();
    secondary_.reset();
    // Taken while m_ is held. Code that needs both locks must use this order, or two threads could
    // block each other.
    std::lock_guard resultsLock(resultsMutex_);
    fetchedResults_.clear();
}

void DataManager::resetStore() {
    // The observer goes first, so the save on the next line is not merged into contexts that are
    // about to be dropped.
    didSaveObserver_.reset();
    saveContext();
    std::optional<Error> pending;
    {
        std::lock_guard lock(m_);
        // The store is detached from its coordinator before its file is destroyed below. With no
        // coordinator there is nothing to detach, and none is made for it.
        if (coordinator_ && coordinator_->hasStore()) pending = errorOf(coordinator_->removeStore());
    }
    auto location = storePath();
    if (location) {
        // An error here replaces one from the removal, so the log shows the later of the two.
        if (auto e = errorOf(persistence::PersistentStoreCoordinator::destroyStore(*location))) pending = e;
    }
    generalError("Error when destroying store: " + describe(pending));
    // Cleared so that the next line of the log reports the replacement alone.
    pending.reset();
    if (location) pending = errorOf(persistence::PersistentStoreCoordinator::replaceStore(*location, seedStorePath()));
    generalError("Error when replacing store: " + describe(pending));
    {
        std::lock_guard lock(m_);
        // The old coordinator no longer has a store, so it and the contexts built on it must be
        // dropped before new ones are made.
        coordinator_.reset();
        main_.reset();
        background_.reset();
    }
    // Builds the new stack at once: the first call opens the fresh copy of the seed, and the
    // second adds the background context to the same coordinator.
    mainContext();
    backgroundManagedObjectContext();
    // Saves of the new contexts must reach the main context as before the reset.
    startObserving();
    saveContext();
}

void DataManager::checkpointStore() {
    // Works on a copy of the pointer, so m_ is not held during the checkpoint. The field is read
    // directly: a stack that was never opened is not opened for this.
    std::shared_ptr<persistence::PersistentStoreCoordinator> coordinator;
    {
        std::lock_guard lock(m_);
        coordinator = coordinator_;
    }
    if (!coordinator || !coordinator->hasStore()) return;
    if (auto e = errorOf(coordinator->checkpoint())) generalError("Store checkpoint: " + describe(e));
}

void DataManager::mergeChangesFromDidSaveNotification(const platform::foundation::Notification& notification) {
    auto appType = DMGlobalData::sharedInstance().appType();
    ContextPtr target;
    // Type 2 aims at the main context whatever thread the notification arrives on, and reads the
    // field so that none is created. Other types use the context of the arriving thread.
    if (appType == 2) {
        std::lock_guard lock(m_);
        target = main_;
    } else {
        target = managedObjectContext();
    }
    // A context already has its own saved changes, so its own notification is ignored.
    if (!target || notification.sender == target.get()) return;
    if (appType == 2 && !isMainThread()) {
        // The merge is moved to the main queue and runs later. The lambda holds copies of the
        // context and the notification, so both outlive this call.
        platform::dispatch::Queue::main()->async(
            [target, notification] { target->mergeChangesFromContextDidSaveNotification(notification); });
        return;
    }
    target->mergeChangesFromContextDidSaveNotification(notification);
}

// Shares resultsMutex_ with the fetch settings below.
std::uint64_t DataManager::persistThreshold() const {
    std::lock_guard lock(resultsMutex_);
    return persistThreshold_;
}

void DataManager::setPersistThreshold(std::uint64_t value) {
    std::lock_guard lock(resultsMutex_);
    persistThreshold_ = value;
}

// Defines a getter and a setter that each lock for one access. The getter returns a copy, so a
// caller can use it without the lock, but reading two settings in a row is not one atomic step.
#define TRELMO_BUILDER_FIELD(Type, getter, setter, field) \
    Type DataManager::getter() const {                    \
        std::lock_guard lock(resultsMutex_);              \
        return field;                                     \
    }                                                     \
    void DataManager::setter(Type value) {                \
        std::lock_guard lock(resultsMutex_);              \
        field = std::move(value);                         \
    }
TRELMO_BUILDER_FIELD(bool, returnsManagedObjects, setReturnsManagedObjects, returnsManagedObjects_)
TRELMO_BUILDER_FIELD(bool, shouldRefreshRefetchedObjects, setShouldRefreshRefetchedObjects,
                     shouldRefreshRefetchedObjects_)
TRELMO_BUILDER_FIELD(std::uint64_t, fetchLimit, setFetchLimit, fetchLimit_)
TRELMO_BUILDER_FIELD(std::uint64_t, fetchOffset, setFetchOffset, fetchOffset_)
TRELMO_BUILDER_FIELD(std::uint64_t, fetchBatchSize, setFetchBatchSize, fetchBatchSize_)
TRELMO_BUILDER_FIELD(std::optional<Predicate>, predicate, setPredicate, predicate_)
TRELMO_BUILDER_FIELD(std::vector<persistence::SortDescriptor>, sortDescriptors, setSortDescriptors, sortDescriptors_)
TRELMO_BUILDER_FIELD(std::vector<persistence::PropertyDescription>, expressions, setExpressions, expressions_)
TRELMO_BUILDER_FIELD(std::optional<platform::foundation::Dictionary>, keyPathsForTimestamps, setKeyPathsForTimestamps,
                     keyPathsForTimestamps_)
#undef TRELMO_BUILDER_FIELD

// --- Fetches ----------------------------------------------------------------------------------

std::optional<DataManager::ObjectList> DataManager::fetchRecords(const std::string& entity,
                                                                 const std::optional<std::string>& sortAttribute,
                                                                 const std::optional<Predicate>& predicate,
                                                                 const ContextPtr& context) {
    // An empty optional means that the fetch could not be done: no context, an unknown entity or a
    // failed request. A fetch that finds nothing gives an empty list instead, and callers rely on
    // the difference.
    if (!context) return std::nullopt;
    auto model = context->model();
    // The entity's name is checked against the model before a request is built from it.
    if (!model || !model->entityNamed(entity)) return std::nullopt;
    persistence::FetchRequest request(entity);
    request.predicate = predicate;
    // An absent and an empty attribute both leave the request without a sort order.
    if (sortAttribute && !sortAttribute->empty()) request.sortDescriptors = {{*sortAttribute, true}};
    std::optional<ObjectList> out;
    // The request runs on the context's queue; the captured references stay valid because this
    // thread waits.
    context->performAndWait([&] {
        auto result = context->executeFetchRequest(request);
        if (result) out = std::move(result.value());
    });
    return out;
}

std::optional<DataManager::ObjectList> DataManager::fetchEntities(const std::string& entity,
                                                                  const std::optional<Predicate>& predicate,
                                                                  const std::string& sortKey) {
    // Works on the calling thread's context, so the returned records belong to that context and
    // its queue.
    return fetchRecords(entity, sortKey, predicate, managedObjectContext());
}

namespace {

template <typename T>
std::optional<std::vector<std::shared_ptr<T>>> typed(const std::optional<DataManager::ObjectList>& list) {
    // Keeps a failed fetch apart from an empty one while converting the records to their class.
    if (!list) return std::nullopt;
    return asList<T>(*list);
}

// For formats fixed in this file, which must parse, since the result is taken without a test.
// Texts from callers go in as arguments and so are not read as part of the format.
Predicate must(const char* format, std::vector<Value> args) {
    return Predicate::parse(format, std::move(args)).value();
}

}  // namespace

std::optional<std::vector<std::shared_ptr<API>>> DataManager::fetchAPIsWithPredicate(const Predicate& predicate) {
    // The predicate comes from the caller; the order by name is fixed here.
    return typed<API>(fetchEntities(API::kEntityName, predicate, API::kName));
}

std::optional<std::vector<std::shared_ptr<TestHeader>>> DataManager::fetchTestHeadersWithPredicate(
    const Predicate& predicate) {
    return typed<TestHeader>(fetchEntities(TestHeader::kEntityName, predicate, TestHeader::kIndex));
}

std::optional<std::vector<std::shared_ptr<TestResult>>> DataManager::fetchTestResultWithPredicate(
    const Predicate& predicate) {
    return typed<TestResult>(fetchEntities(TestResult::kEntityName, predicate, TestResult::kResult));
}

std::optional<std::vector<std::shared_ptr<APIParameterEnum>>> DataManager::fetchAPIParameterEnumEntitiesWithName(
    const std::string& name) {
    // %K takes the attribute's name and %@ the value compared with it.
    return typed<APIParameterEnum>(fetchEntities(
        APIParameterEnum::kEntityName, must("%K = %@", {APIParameterEnum::kName, name}), APIParameterEnum::kName));
}

std::optional<std::vector<std::shared_ptr<Logging>>> DataManager::fetchLoggingEntitiesForTechnology(
    const std::string& apiClass) {
    return typed<Logging>(
        fetchEntities(Logging::kEntityName, must("%K = %@", {Logging::kApiClass, apiClass}), Logging::kApiClass));
}

std::optional<std::vector<std::shared_ptr<TestHeader>>> DataManager::fetchTestHeadersForRootIdentifier(
    const std::string& rootIdentifier) {
    return typed<TestHeader>(fetchEntities(
        TestHeader::kEntityName, must("%K = %@", {TestHeader::kRootIdentifier, rootIdentifier}), TestHeader::kIndex));
}

std::optional<std::vector<std::shared_ptr<TestHeader>>> DataManager::fetchChildrenForParent(
    const std::string& parentIdentifier) {
    // Finds direct children only; deeper levels need a call for each child.
    return typed<TestHeader>(fetchEntities(
        TestHeader::kEntityName, must("%K = %@", {TestHeader::kParentid, parentIdentifier}), TestHeader::kIndex));
}

std::optional<std::vector<std::shared_ptr<TestHeader>>> DataManager::fetchTestHeadersForResult(std::uint64_t status) {
    // The key path leads from the header through its test to the result, so the status is compared
    // on the related record.
    return typed<TestHeader>(
        fetchEntities(TestHeader::kEntityName, must("test.result == %@", {status}), TestHeader::kIndex));
}

std::optional<std::vector<std::shared_ptr<TestHeader>>> DataManager::fetchTestHeadersForCleaning() {
    // Only headers without a parent qualify. The parentheses matter: && binds tighter than ||, so
    // without them a child header with one of the last three results would match as well.
    auto predicate =
        must("parentid = nil && (test.result == %@ || test.result == %@ || test.result == %@ || test.result == %@)",
             {4, 3, 17, 5});
    return typed<TestHeader>(fetchEntities(TestHeader::kEntityName, predicate, TestHeader::kIndex));
}

bool DataManager::fetchRecordFromEntity(const std::string& entity, const std::optional<std::string>& sortAttribute,
                                        const std::optional<Predicate>& predicate, const ContextPtr& context) {
    auto list = fetchRecords(entity, sortAttribute, predicate, context);
    // A failed fetch leaves the list of the previous one in place, so read fetchedResults() only
    // after true.
    if (!list) return false;
    std::lock_guard lock(resultsMutex_);
    fetchedResults_ = std::move(*list);
    return true;
}

bool DataManager::fetchRecordFromEntity(const std::string& entity, const std::optional<std::string>& sortAttribute,
                                        const std::optional<Predicate>& predicate) {
    return fetchRecordFromEntity(entity, sortAttribute, predicate, managedObjectContext());
}

DataManager::ObjectList DataManager::fetchedResults() const {
    // Returns a copy. Another thread may fetch between a caller's own fetch and this call, and the
    // list is then that thread's.
    std::lock_guard lock(resultsMutex_);
    return fetchedResults_;
}

std::optional<DataManager::ObjectList> DataManager::addOrFetchEntity(const std::string& entity,
                                                                     const std::optional<Predicate>& predicate,
                                                                     const std::optional<std::string>& sortAttribute,
                                                                     bool* existing, bool create,
                                                                     const ContextPtr& context) {
    // The answer is this call's own fetch, never a list another thread fetched meanwhile.
    auto list = fetchRecords(entity, sortAttribute, predicate, context);
    if (!list) return std::nullopt;
    {
        // The list is also stored for fetchedResults(), even when it is empty.
        std::lock_guard lock(resultsMutex_);
        fetchedResults_ = *list;
    }
    if (!list->empty()) {
        // Set only when a record was found and never to false, so the caller must initialize the
        // flag.
        if (existing) *existing = true;
        return list;
    }
    // With `create` off, finding nothing gives the same empty optional as a failed fetch.
    if (!create) return std::nullopt;
    // The predicate is not applied to the new record: the caller must fill in the attributes it
    // searched for, or the next call will not find it.
    auto record = addNewEntity(entity, context);
    if (!record) return std::nullopt;
    return ObjectList{record};
}

std::optional<DataManager::ObjectList> DataManager::addOrFetchEntity(const std::string& entity,
                                                                     const std::optional<Predicate>& predicate,
                                                                     const std::optional<std::string>& sortAttribute,
                                                                     bool* existing, bool create) {
    return addOrFetchEntity(entity, predicate, sortAttribute, existing, create, managedObjectContext());
}

DataManager::ObjectPtr DataManager::addNewEntity(const std::string& entity, const ContextPtr& context) {
    if (!context) return nullptr;
    auto model = context->model();
    if (!model || !model->entityNamed(entity)) return nullptr;
    ObjectPtr record;
    // The record is inserted but not saved; the caller saves the context.
    context->performAndWait([&] { record = context->insertNewObject(entity); });
    return record;
}

DataManager::ObjectPtr DataManager::objectForID(const persistence::ObjectID& id) {
    auto context = managedObjectContext();
    return context ? context->objectWithID(id) : nullptr;
}

// --- Copies and deletion ----------------------------------------------------------------------

DataManager::ObjectPtr DataManager::cloneManagedObject(
    const ObjectPtr& source, CopiedCache& cache, const std::optional<platform::foundation::Dictionary>& newAttributes) {
    if (!source) return nullptr;
    // A record met before returns its existing copy. This ends cycles and keeps shared records
    // shared in the copy.
    if (auto it = cache.find(source->objectID()); it != cache.end()) return it->second;
    auto context = managedObjectContext();
    if (!context) return nullptr;
    auto copy = context->insertNewObject(source->entity().name());
    if (!copy) return nullptr;
    // Stored before the relationships are followed. If H links to T and T back to H, copying T
    // finds the copy of H here; stored later, the two would copy each other without end.
    cache[source->objectID()] = copy;
    for (auto& attribute : source->entity().attributes()) {
        // The replacements apply to each record copied in this run that has an attribute of that
        // name, not only to the first. The other branch merely supplies an iterator of the right
        // type, which is not compared when there is no dictionary.
        auto replacement = newAttributes ? newAttributes->find(attribute.name) : decltype(newAttributes->end()){};
        if (newAttributes && replacement != newAttributes->end())
            copy->setValue(attribute.name, replacement->second);
        else
            copy->setValue(attribute.name, source->value(attribute.name));
    }
    // Follows each relationship of the entity, so the copy takes in everything reachable from the
    // source, including owners reached through links back.
    for (auto& rel : source->entity().relationships()) {
        if (!rel.toMany) {
            if (auto related = source->object(rel.name))
                copy->setObject(rel.name, cloneManagedObject(related, cache, newAttributes));
        } else {
            for (auto& member : source->objects(rel.name))
                copy->addObject(rel.name, cloneManagedObject(member, cache, newAttributes));
        }
    }
    return copy;
}

DataManager::ObjectPtr DataManager::cloneManagedObject(
    const ObjectPtr& source, const std::optional<platform::foundation::Dictionary>& newAttributes) {
    // A new cache for each outer call: two calls with the same source give two separate copies.
    CopiedCache cache;
    return cloneManagedObject(source, cache, newAttributes);
}

DataManager::ObjectPtr DataManager::cloneManagedObject(const ObjectPtr& source) {
    return cloneManagedObject(source, std::nullopt);
}

platform::foundation::Result<void> DataManager::deleteManagedObject(const ObjectPtr& record) {
    auto context = managedObjectContext();
    // Without a context the call reports success and does nothing.
    if (!context) return {};
    if (!record || record->managedObjectContext() != context) {
        // Nothing can be deleted: say so rather than report success.  The record is named by its
        // entity and identifier only: its values may hold a setup code or a password.
        std::string what = record ? record->identity() : "(null)";
        std::string reason = "the record does not belong to the current context";
        console("Exception while deleting a Managed Object: [" + what + "] reason [" + reason + "]");
        return Error::withDescription("com.norvale.Trelmo", 1, "Cannot delete " + what + ": " + reason);
    }
    context->deleteObject(record);
    // Saves the whole context, so other pending changes in it are written together with the
    // deletion.
    return context->save();
}

// Only marks the records as deleted; unlike deleteManagedObject(), it leaves the save to the
// caller.
void DataManager::deleteObjects(const ObjectList& records) {
    for (auto& record : records) deleteObject(record);
}

void DataManager::deleteObject(const ObjectPtr& record) {
    if (!record) return;
    // Uses the record's own context, so records of any context are accepted; one that has no
    // context is passed over.
    if (auto context = record->managedObjectContext()) context->deleteObject(record);
}

std::vector<std::shared_ptr<TestHeader>> DataManager::filterHeadersFromArray(
    const std::vector<std::shared_ptr<TestHeader>>& headers, bool isZyk) {
    std::vector<std::shared_ptr<TestHeader>> kept;
    for (auto& header : headers) {
        if (!header) continue;
        // The two kinds are told apart by form alone: a root identifier that is not a UUID makes
        // the header of the kind `isZyk` asks for. The order of the input is kept and null entries
        // are dropped.
        bool zyk = !platform::foundation::text::isUuid(header->rootIdentifier().value_or(""));
        if (zyk == isZyk) kept.push_back(header);
    }
    return kept;
}

bool DataManager::isDatabaseReloadNeeded() {
    auto context = managedObjectContext();
    auto model = context ? context->model() : nullptr;
    // A missing context or model takes this branch too and answers false, so no reload is asked
    // for.
    if (!model || !model->entityNamed("API")) {
        generalError("The entity API is missing from the model of the test database");
        return false;
    }
    auto list = fetchRecords("API", std::nullopt, std::nullopt, context);
    // A failed fetch counts like an empty table: both ask for a reload.
    return !list || list->empty();
}

}  // namespace trelmo
