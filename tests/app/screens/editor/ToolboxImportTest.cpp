// The first opening of the toolbox under application type 2, as the program runs it (main context
// on the main run loop, a store file): the catalogue goes into the test database in one
// transaction off the main queue, the table shows progress meanwhile, and the categories come
// once the records are merged into the main context.  On the virtual clock.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "app/screens/editor/EditorInterfaces.h"
#include "app/screens/editor/GizmarToolboxViewController.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/DataManager.h"
#include "framework/store/TestHeader.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/VirtualClock.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/persistence/ManagedObjectContext.h"
#include "platform/persistence/Predicate.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/support/MainQueueFixture.h"

namespace {

namespace fs = std::filesystem;
using trelmo::DataManager;
using vetrix::GizmarToolboxViewController;

// Fixture that gives each test its own resources folder, a store whose main context works on the
// main queue, and a virtual clock. Nothing opens the toolbox until the test builds the
// controllers, so records and a catalogue can be put in place first.
class ToolboxImportTest : public ::testing::Test {
protected:
    // The staged folder is asked for before VETRIX_RESOURCES_DIR is set, because the model file
    // has to be copied out of it into the folder the variable will name. The flag for the main
    // context is set before the reset, so the store instance made afterwards starts out with it.
    void SetUp() override {
        const auto staged = platform::foundation::Folders::resources();
        resources_ = dataRoot.path() / "resources";
        fs::create_directories(resources_);
        // Only the model file is copied. The catalogue is absent until a test calls
        // writeCatalogue.
        fs::copy_file(staged / DataManager::kModelFileName, resources_ / DataManager::kModelFileName);
        ::setenv("VETRIX_RESOURCES_DIR", resources_.c_str(), 1);
        DataManager::setMainContextUsesMainQueue(true);
        DataManager::resetInstance();
        trelmo::DMGlobalData::sharedInstance().setAppType(2);
        mainQueue.runSync([] { vetrix::registerEditorInterfaceDescriptions(); });
    }
    void TearDown() override {
        // The screen objects are released on the main queue, where they were made, and before the
        // store instance is reset, so no controller outlives the store it was showing.
        mainQueue.runSync([&] {
            window.reset();
            navigation.reset();
            toolbox.reset();
        });
        DataManager::resetInstance();
        // The flag and the application type belong to the whole process, so they are put back for
        // the tests that run after this one.
        DataManager::setMainContextUsesMainQueue(false);
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
        ::unsetenv("VETRIX_RESOURCES_DIR");
    }

    // API records of the catalogue's class, saved through the main context.
    void apis(std::initializer_list<const char*> names) {
        // The inserts and the save run in one block on the main queue, since they use the main
        // context. The single save after the loop covers every record of the call.
        mainQueue.runSync([&] {
            auto& store = DataManager::sharedInstance();
            auto context = store.managedObjectContext();
            for (const char* name : names) {
                auto api =
                    std::dynamic_pointer_cast<trelmo::API>(store.addNewEntity(trelmo::API::kEntityName, context));
                api->setName(std::string(name));
                api->setApiClass(std::string("DomoraTestCase"));
                // For the name "A1" the identifier is "DomoraTestCase.A1" and the display text
                // "Step A1". Its one parameter is also named "A1", with index 0.
                api->setIdentifier("DomoraTestCase." + std::string(name));
                api->setDisplay("Step " + std::string(name));
                auto parameter = std::dynamic_pointer_cast<trelmo::APIParameter>(
                    store.addNewEntity(trelmo::APIParameter::kEntityName, context));
                parameter->setName(std::string(name));
                parameter->setType(std::string("NSString"));
                parameter->setIndex(0);
                api->setParameters({parameter});
            }
            store.save();
        });
    }
    // Each test case has one step, of the API of its own name.
    void writeCatalogue(const std::vector<std::pair<std::string, std::vector<std::string>>>& categories) {
        // The stream closes when the function returns, so the file is complete before any toolbox
        // can read it. Names are written as they are, so they must hold no XML markup characters.
        std::ofstream xml(resources_ / "DMTestCase.plist");
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
        for (const auto& [category, tests] : categories) {
            xml << "<key>" << category << "</key><dict><key>Tests</key><array>";
            // The "T" keeps test-case names apart from API names: "A1" gives a test case "TA1"
            // whose only step names the API "A1".
            for (const auto& t : tests)
                xml << "<dict><key>testName</key><string>T" << t << "</string><key>usage</key><string>usage</string>"
                    << "<key>steps</key><array><dict><key>apiName</key><string>" << t
                    << "</string></dict></array></dict>";
            xml << "</array></dict>";
        }
        xml << "</dict></plist>\n";
    }
    // Main queue only.
    std::vector<std::string> rowTexts() const {
        std::vector<std::string> out;
        // The toolbox must exist, but its table may not: the weak pointer then locks to null, the
        // loop condition fails at once and the result is empty.
        auto table = toolbox->technologiesTableView.lock();
        for (std::int64_t r = 0; table && r < table->numberOfRowsInSection(0); ++r)
            out.push_back(table->cellForRowAtIndexPath({0, r})->textLabel()->text());
        return out;
    }
    // The spinning indicator in the table's header, or nothing.  Main queue only.
    std::shared_ptr<platform::ui::ActivityIndicatorView> progress() const {
        // Gives null at each missing link: no table, no header, or no subview with the identifier.
        // A view with that identifier but of another class also gives null, through the cast.
        auto table = toolbox->technologiesTableView.lock();
        auto header = table ? table->tableHeaderView() : nullptr;
        if (!header) return nullptr;
        for (const auto& view : header->subviews())
            if (view->accessibilityIdentifier() == "toolbox.progress")
                return std::dynamic_pointer_cast<platform::ui::ActivityIndicatorView>(view);
        return nullptr;
    }

    // Members are destroyed in reverse order of declaration. The controllers go first, then the
    // main queue's thread, then the clock, and the data folder last, once nothing declared after
    // it is left to use it.
    testsupport::TempDataRoot dataRoot;
    platform::dispatch::VirtualClockScope clock;
    testsupport::MainQueueThread mainQueue;
    fs::path resources_;
    std::shared_ptr<GizmarToolboxViewController> toolbox;
    std::shared_ptr<platform::ui::NavigationController> navigation;
    std::shared_ptr<platform::ui::Window> window;
};

// The test saves its records, starts watching, opens the toolbox in one main-queue block, runs the
// clock until nothing is left, and only then checks the counters and the rows.
TEST_F(ToolboxImportTest, TheImportCommitsOnceOffTheMainQueueAndTheCategoriesFollowItsMerge) {
    // These records are saved before the observer below is added, so their commit is not part of
    // the count.
    apis({"A1", "A2", "A3"});
    writeCatalogue({{"Locks", {"A3"}}, {"Lights", {"A1", "A2"}}});

    // Every commit of the store from here on.  One made off the main queue asks the main queue to
    // run a task meanwhile: it must not be busy with the import.
    struct Commits {
        // The observer may run on another thread than the test body, so each access to the
        // counters holds this mutex.
        std::mutex m;
        int count = 0, onMain = 0, mainRanMeanwhile = 0;
    };
    // The observer captures the shared pointer by value, so the counters live as long as the
    // observer does.
    auto commits = std::make_shared<Commits>();
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    platform::foundation::ObserverToken watching(
        center, center.addObserver(platform::persistence::kContextDidSaveNotification, nullptr,
                                   [commits](const platform::foundation::Notification&) {
                                       const bool onMain = platform::dispatch::Queue::isMainQueue();
                                       {
                                           // The inner block ends the lock before the wait further
                                           // down; otherwise the mutex would be held for up to ten
                                           // seconds.
                                           std::lock_guard lock(commits->m);
                                           ++commits->count;
                                           if (onMain) ++commits->onMain;
                                       }
                                       // A commit on the main queue stops here. Waiting there for
                                       // a task of that same queue could only run into the
                                       // timeout.
                                       if (onMain) return;
                                       // The task shares ownership of the semaphore, so it can
                                       // still signal it after the wait has given up.
                                       auto ran = platform::dispatch::Semaphore::make();
                                       platform::dispatch::Queue::main()->async([ran] { ran->signal(); });
                                       // The wait is bounded: if the main queue is blocked by the
                                       // import, the count stays short and the expectation below
                                       // fails instead of the test hanging.
                                       if (ran->waitFor(std::chrono::seconds(10))) {
                                           std::lock_guard lock(commits->m);
                                           ++commits->mainRanMeanwhile;
                                       }
                                   }));

    // The merge reaches the main context before the categories show.
    std::atomic<int> merges{0}, mergesAfterCategories{0};
    std::uint64_t observer = 0;
    std::shared_ptr<platform::persistence::ManagedObjectContext> mainContext;

    bool spinningAtLoad = false;
    std::vector<std::string> rowsAtLoad;
    mainQueue.runSync([&] {
        mainContext = DataManager::sharedInstance().managedObjectContext();
        // The toolbox is null until it is built below, hence the check before reading rows. A
        // change that arrives while rows are already there means the categories came too early.
        observer = mainContext->addObjectsDidChangeObserver([&] {
            ++merges;
            if (toolbox && !rowTexts().empty()) ++mergesAfterCategories;
        });
        toolbox = std::make_shared<GizmarToolboxViewController>();
        navigation = std::make_shared<platform::ui::NavigationController>(toolbox);
        window = std::make_shared<platform::ui::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // Spinner and rows are read in the same block that opens the window, so no other
        // main-queue task, such as the end of the import, can come between.
        auto spinner = progress();
        spinningAtLoad = spinner && spinner->isAnimating() && !spinner->isHidden();
        rowsAtLoad = rowTexts();
    });
    EXPECT_TRUE(spinningAtLoad) << "progress shows while the import runs";
    EXPECT_TRUE(rowsAtLoad.empty()) << "no categories before the import is in";

    ASSERT_TRUE(clock->runUntilIdle()) << clock->lastProblem();
    {
        std::lock_guard lock(commits->m);
        EXPECT_EQ(commits->count, 1) << "one transaction for the whole catalogue";
        EXPECT_EQ(commits->onMain, 0) << "commits on the main queue";
        // Commits off the main queue are the total less those on it, here 1 - 0 = 1, and during
        // each of them the main queue must have run its task.
        EXPECT_EQ(commits->mainRanMeanwhile, commits->count - commits->onMain)
            << "the main queue was busy while the import committed";
    }

    std::vector<std::string> rows;
    bool progressShown = true;
    std::size_t roots = 0, steps = 0;
    mainQueue.runSync([&] {
        // The observer refers to locals of this test, so it is removed before they go out of
        // scope.
        mainContext->removeObjectsDidChangeObserver(observer);
        rows = rowTexts();
        progressShown = progress() != nullptr;
        // The main context holds the import: two master roots, three test-case roots, and each
        // step under its root and under its category's master root.
        auto& store = DataManager::sharedInstance();
        auto top =
            store.fetchTestHeadersWithPredicate(platform::persistence::Predicate::parse("parentid = nil").value());
        auto below =
            store.fetchTestHeadersWithPredicate(platform::persistence::Predicate::parse("parentid != nil").value());
        // A fetch without a result counts as 0, which fails the expected numbers below.
        roots = top ? top->size() : 0;
        steps = below ? below->size() : 0;
    });
    EXPECT_EQ(rows, (std::vector<std::string>{"Lights", "Locks"}));
    EXPECT_FALSE(progressShown) << "the progress goes with the categories";
    // Locks and Lights make two roots, and TA1, TA2 and TA3 three more.
    EXPECT_EQ(roots, 5u);
    // Three steps, each stored twice: 3 * 2 = 6.
    EXPECT_EQ(steps, 6u);
    // At least one merge is required, as the next check would hold trivially if the main context
    // never changed.
    EXPECT_GE(merges.load(), 1) << "the main context took the import in";
    EXPECT_EQ(mergesAfterCategories.load(), 0) << "the categories showed before the main context had the records";
}

}  // namespace
