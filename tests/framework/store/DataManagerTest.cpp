/*
 * Drives the DataManager singleton through its store life: choosing between an in-memory and a
 * SQLite store by free space, seeding or migrating the file, handing out contexts, saving, rolling
 * back and rebuilding. Tests that depend on free space set it first and then call resetInstance(),
 * so that the next store() call works under the new condition. Records are mostly made with the
 * fixture's helpers, saved, and then checked through the manager, the context or the file's mode
 * bits. Tests about threads also depend on the main queue, which has to be pumped before a
 * worker's save shows up in the main context.
 */
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "framework/runtime/Logging.h"
#include "platform/dispatch/Queue.h"

#include "platform/defaults/UserDefaults.h"
#include "tests/framework/store/StoreFixture.h"

namespace storetest {
namespace {

using platform::defaults::UserDefaults;

// Reads the counter from the defaults suite instead of asking the manager, because the count has
// to outlive resetInstance() to add up over several starts.
std::int64_t lowSpaceCount() {
    return UserDefaults::suite(DataManager::kLowSpaceSuite)->integer(DataManager::kLowSpaceKey);
}

class DataManagerTest : public StoreFixture {};

TEST_F(DataManagerTest, LowSpaceStartsUseAMemoryStoreAndAreCounted) {
    // The rows form one sequence and cannot be reordered: countAfter builds on the rows before it.
    // Three low-space starts give 1, 2 and 3 without exceeding the limit, the fourth sets
    // exceeded, and a start with enough space puts the count back to 0. The limit is 300 * 1024 *
    // 1024 = 314572800 bytes, and that exact value already counts as enough.
    struct Case {
        std::optional<std::int64_t> freeBytes;
        p::StoreType type;
        std::int64_t countAfter;
        bool exceeded;
    } cases[] = {
        {314572799, p::StoreType::InMemory, 1, false},  // just under 300 MiB
        {0, p::StoreType::InMemory, 2, false},          {100, p::StoreType::InMemory, 3, false},
        {314572799, p::StoreType::InMemory, 4, true},  // the fourth low-space start in a row
        {314572800, p::StoreType::SQLite, 0, false},  // exactly 300 MiB: back to the file
        {std::nullopt, p::StoreType::SQLite, 0, false},  // unreadable: treated as enough
    };
    for (auto& c : cases) {
        // The reading has to be in place before the reset, and dm is fetched after it, so the
        // checks look at the instance that started with this row's free space.
        setFreeBytes(c.freeBytes);
        DataManager::resetInstance();
        auto& dm = store();
        EXPECT_EQ(dm.outOfDiskSpace(), c.type == p::StoreType::InMemory);
        EXPECT_EQ(dm.persistentStoreCoordinator()->storeType(), c.type);
        EXPECT_EQ(lowSpaceCount(), c.countAfter);
        EXPECT_EQ(dm.exceededInMemoryStorageAttempts(), c.exceeded);
    }
}

TEST_F(DataManagerTest, InMemoryRecordsNeverReachTheStoreFile) {
    // 1024 bytes is far below the 300 MiB limit, so the save below goes to a memory store.
    setFreeBytes(1024);
    DataManager::resetInstance();
    api("volatile", "C", "1");
    store().save();
    // The memory-backed instance is dropped while space is still low. The second reset follows the
    // new reading of 1 TiB, so the last check runs against the file. The 64-bit type is needed
    // because shifting a plain int by 40 is undefined.
    DataManager::resetInstance();
    setFreeBytes(std::int64_t{1} << 40);
    DataManager::resetInstance();
    // A store without API records asks for a reload, so true here means that "volatile" was not
    // written to the file.
    EXPECT_TRUE(store().isDatabaseReloadNeeded());
}

TEST_F(DataManagerTest, AMissingStoreFileIsSeededFromTheResources) {
    {
        // A seed store with one catalogue record, as the build's seed tool makes it.
        auto model = p::ObjectModel::load(resources / DataManager::kModelFileName).value();
        // The seed is written with its own coordinator and context. The enclosing block releases
        // these local references before the test first calls store().
        auto c = std::make_shared<p::PersistentStoreCoordinator>(model);
        ASSERT_TRUE(c->addStore(p::StoreType::SQLite, resources / DataManager::kStoreFileName).ok());
        auto ctx = p::ManagedObjectContext::make(p::ConcurrencyType::PrivateQueue);
        ctx->setPersistentStoreCoordinator(c);
        ctx->insertNewObject(trelmo::API::kEntityName)->setValue(trelmo::API::kName, "seeded");
        ASSERT_TRUE(ctx->save().ok());
    }
    auto file = *store().applicationDocumentsDirectory() / DataManager::kStoreFileName;
    EXPECT_TRUE(std::filesystem::exists(file));
    // The seeded record is enough to make a reload unnecessary, in contrast to the empty store of
    // the next test.
    EXPECT_FALSE(store().isDatabaseReloadNeeded());
    auto apis = store().fetchAPIsWithPredicate(predicate("name = %@", {"seeded"}));
    ASSERT_TRUE(apis);
    EXPECT_EQ(apis->size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask 077 picks the permission bits of group and others, so zero means that only the
    // owner has access: 0600 & 077 is 0, while 0644 & 077 is 044.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(DataManagerTest, WithoutASeedAnEmptyStoreIsMade) {
    // The capture must exist before store() is called, or the message about the failed seed copy
    // would be missed.
    platform::oslog::LogCapture log;
    EXPECT_TRUE(store().isDatabaseReloadNeeded());
    EXPECT_TRUE(log.contains("Preseeded store copy error"));
    api("one", "C", "1");
    store().save();
    EXPECT_FALSE(store().isDatabaseReloadNeeded());
}

TEST_F(DataManagerTest, ContextRuleByThreadAndAppType) {
    testsupport::MainQueueThread mainThread;
    DataManager::ContextPtr onMain;
    // The main thread's context is taken once up front and serves as the reference for each app
    // type below.
    mainThread.runSync([&] { onMain = store().managedObjectContext(); });
    for (int appType : {0, 1, 2, 3}) {
        trelmo::DMGlobalData::sharedInstance().setAppType(appType);
        DataManager::ContextPtr onWorker;
        // Joining at once ensures that onWorker is written before it is compared and that the
        // captured locals outlive the thread.
        std::thread([&] { onWorker = store().managedObjectContext(); }).join();
        DataManager::ContextPtr mainAgain;
        mainThread.runSync([&] { mainAgain = store().managedObjectContext(); });
        EXPECT_EQ(mainAgain, onMain) << appType;
        // App types 1 and 2 give a worker the background context; 0 and 3 give it the same context
        // as the main thread.
        EXPECT_EQ(onWorker, (appType == 1 || appType == 2) ? store().backgroundManagedObjectContext() : onMain)
            << appType;
    }
    EXPECT_NE(store().backgroundManagedObjectContext(), onMain);
}

TEST_F(DataManagerTest, AWorkerSaveReachesTheMainContextThroughTheMainQueue) {
    // With type 2 the worker gets a context of its own. With type 0 or 3 it would share the main
    // context and there would be nothing to merge.
    trelmo::DMGlobalData::sharedInstance().setAppType(2);
    // The main context as the main thread sees it, with a record it has loaded.
    DataManager::ContextPtr main;
    std::shared_ptr<trelmo::API> existing;
    platform::dispatch::Queue::main()->async([&] {
        main = store().managedObjectContext();
        existing = api("before", "C", "1");
        store().save();
    });
    testsupport::pumpMainUntil([&] { return existing != nullptr; }, "main context");
    ASSERT_NE(main, store().backgroundManagedObjectContext());

    p::ObjectID addedID;
    std::thread([&] {
        // A managed object belongs to its context, so the worker looks the record up again by ID
        // instead of changing the main context's object.
        auto renamed = std::dynamic_pointer_cast<trelmo::API>(store().objectForID(existing->objectID()));
        renamed->setName("after");
        addedID = api("added", "C", "2")->objectID();
        store().save();
    }).join();
    // The worker has saved by now, but the main queue has not been pumped since. Both checks show
    // that the main context stays unchanged until its queue runs the merge.
    EXPECT_EQ(existing->name(), std::optional<std::string>("before"));
    EXPECT_EQ(main->objectRegisteredForID(addedID), nullptr);
    testsupport::pumpMainUntil([&] { return main->objectRegisteredForID(addedID) != nullptr; }, "merge");
    EXPECT_EQ(existing->name(), std::optional<std::string>("after"));
}

TEST_F(DataManagerTest, SaveIfNeededWaitsForFivePendingChangesOfOneKind) {
    std::vector<std::shared_ptr<trelmo::API>> saved;
    // These five are saved first so that later edits count as updates and not as inserts.
    for (int i = 0; i < 5; ++i) saved.push_back(api("a" + std::to_string(i), "C", "1"));
    store().save();
    // Four updates and four inserts make eight pending changes, yet neither kind reaches five, so
    // the first saveIfNeeded() leaves them pending. The fifth update below tips the balance.
    for (int i = 0; i < 4; ++i) saved[static_cast<std::size_t>(i)]->setUsage("changed");
    for (int i = 0; i < 4; ++i) api("new", "C", "1");
    store().saveIfNeeded();
    EXPECT_TRUE(context()->hasChanges());
    saved[4]->setUsage("changed");
    store().saveIfNeeded();
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(DataManagerTest, RollbackAndRefreshDropUnsavedChanges) {
    auto h = header("kept", 0);
    auto r = insert<trelmo::TestResult>();
    r->setResult(0);
    h->test()->addResultsObject(r);
    store().save();

    // Both the header and a result below its test are changed, because refreshing the header must
    // also restore the results that hang on it.
    h->setName("changed");
    r->setResult(1);
    store().refreshTestHeader(h);
    EXPECT_EQ(h->name(), std::optional<std::string>("kept"));
    EXPECT_EQ(r->result(), std::optional<std::int64_t>(0));

    // This header is never saved, so after the rollback the fetch with the true predicate finds
    // only "kept".
    header("unsaved");
    store().rollback();
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_EQ(store().fetchTestHeadersWithPredicate(p::Predicate::truePredicate())->size(), 1u);
}

TEST_F(DataManagerTest, FreeContextMemoryAndResetStoreRebuildTheStack) {
    api("one", "C", "1");
    store().save();
    auto before = context();
    store().freeContextMemory();
    EXPECT_NE(context(), before);
    EXPECT_FALSE(store().isDatabaseReloadNeeded());

    // After a reset the store is the seed again (none here: empty), and saves still merge.
    trelmo::initializeTrelmoAppLogging();  // the facility handles of the system log
    platform::oslog::LogCapture log;
    store().resetStore();
    // Both outcomes are written to the system log at error level, with "(null)" when all went well.
    for (const char* line : {"Error when destroying store: (null)", "Error when replacing store: "}) {
        bool found = false;
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // second prefix stops before the outcome, so it accepts whatever the replacement reported.
        for (auto& record : log.records())
            if (record.message.rfind(line, 0) == 0 && record.type == platform::oslog::LogType::Error) found = true;
        EXPECT_TRUE(found) << line << "\n" << log.text();
    }
    EXPECT_TRUE(store().isDatabaseReloadNeeded());
    // Both contexts are fetched after the reset, since the rebuilt stack is the one whose merging
    // is under test.
    auto main = context();
    auto background = store().backgroundManagedObjectContext();
    auto added = store().addNewEntity("API", background);
    // The save runs on the background context's own queue and blocks until done. An ASSERT inside
    // the lambda leaves only the lambda, not the test.
    background->performAndWait([&] { ASSERT_TRUE(background->save().ok()); });
    EXPECT_NE(main->objectRegisteredForID(added->objectID()), nullptr);
}

}  // namespace
}  // namespace storetest

namespace storetest {
namespace {

class StoreOpeningTest : public StoreFixture {};

TEST_F(StoreOpeningTest, AnOlderStoreIsOpenedWithMigrationAndMadePrivate) {
    // A store file of an earlier model: API without "usage".
    auto file = *store().applicationDocumentsDirectory() / DataManager::kStoreFileName;
    // Asking for the directory brought up a manager. It is dropped here so that a separate
    // coordinator can write the file with the older model.
    DataManager::resetInstance();
    {
        std::ifstream in(resources / DataManager::kModelFileName);
        std::stringstream text;
        text << in.rdbuf();
        std::string older = text.str();
        auto at = older.find("\"name\": \"usage\"");
        ASSERT_NE(at, std::string::npos);
        // Swaps the whole attribute entry, from the nearest opening brace before the match to the
        // first closing brace after it; the + 1 includes that closing brace. This works only while
        // the entry contains no nested braces.
        older.replace(older.rfind('{', at), older.find('}', at) - older.rfind('{', at) + 1,
                      R"({"name": "usage2", "type": "String"})");
        auto model = p::ObjectModel::fromJson(older).value();
        auto c = std::make_shared<p::PersistentStoreCoordinator>(model);
        ASSERT_TRUE(c->addStore(p::StoreType::SQLite, file).ok());
        auto ctx = p::ManagedObjectContext::make(p::ConcurrencyType::PrivateQueue);
        ctx->setPersistentStoreCoordinator(c);
        ctx->insertNewObject(trelmo::API::kEntityName)->setValue(trelmo::API::kName, "from before");
        ASSERT_TRUE(ctx->save().ok());
    }
    ::chmod(file.c_str(), 0644);
    // The mode was widened to 0644 just before this call opens the store, so the final check
    // proves that opening removes the access of group and others.
    auto apis = store().fetchAPIsWithPredicate(predicate("name = %@", {"from before"}));
    ASSERT_TRUE(apis);
    ASSERT_EQ(apis->size(), 1u);
    // The older model had no "usage", so storing a value in it shows that the file now follows the
    // current model.
    apis->front()->setUsage(std::string("now stored"));
    store().save();
    EXPECT_FALSE(context()->hasChanges());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(StoreOpeningTest, BuilderFieldsStartAsCreatedAndAreKeptAsSet) {
    auto& dm = store();
    EXPECT_EQ(dm.persistThreshold(), 0u);  // the unset setting replaces the 10 of creation
    EXPECT_FALSE(dm.returnsManagedObjects());
    EXPECT_TRUE(dm.shouldRefreshRefetchedObjects());
    EXPECT_FALSE(dm.predicate());
    EXPECT_TRUE(dm.sortDescriptors().empty());
    EXPECT_FALSE(dm.databaseSizeValidation());
    // Setting this flag does not change what the getter returns, unlike the fetch limit and sort
    // descriptors below.
    dm.setDatabaseSizeValidation(true);
    EXPECT_FALSE(dm.databaseSizeValidation());
    dm.setFetchLimit(7);
    dm.setSortDescriptors({{"index", false}});
    EXPECT_EQ(dm.fetchLimit(), 7u);
    EXPECT_EQ(dm.sortDescriptors().size(), 1u);
    EXPECT_EQ(dm.dataQueue()->label(), "com.norvale.Trelmo.DataManager");
}

}  // namespace
}  // namespace storetest
