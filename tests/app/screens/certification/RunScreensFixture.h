#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/run/DMTestManager.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "platform/foundation/Text.h"
#include "platform/persistence/Predicate.h"
#include "tests/app/screens/certification/CertificationFixture.h"

namespace certificationtest {

using HeaderPtr = std::shared_ptr<trelmo::TestHeader>;

// The service-test screen with its hand-over to the test-run manager watched: every scheduled
// root is recorded with the state of its record at that moment, and is handed on to the real
// manager only when the test asks for it.
class WatchedScreen : public vetrix::DMTestViewController {
public:
    struct Scheduled {
        std::string rootIdentifier;
        std::optional<std::int64_t> status;
        std::optional<std::int64_t> failCount;
        std::size_t results = 0;
    };
    void scheduleRun(const std::string& rootIdentifier) override {
        auto root = getRootTestHeader();
        auto test = root ? root->test() : nullptr;
        scheduled.push_back({rootIdentifier, test ? test->result() : std::nullopt, root ? root->failCount() : std::nullopt,
                             test ? test->results().size() : 0});
        if (!passToManager) return;
        if (executor && dmTestManager) dmTestManager->setStepExecutor(executor);
        DMTestViewController::scheduleRun(rootIdentifier);
    }
    std::vector<Scheduled> scheduled;
    bool passToManager = false;
    vetrix::DMTestManager::StepExecutor executor;
};

// The watched screen shown in a window with the disclaimer accepted, and stored test trees.
class RunScreensFixture : public CertificationFixture {
public:
    void TearDown() override {
        onMain([&] { screen.reset(); });
        CertificationFixture::TearDown();
    }
    void showScreen() {
        onMain([&] {
            screen = vetrix::TestViewController::initWithToolboxController<WatchedScreen>(nullptr);
            window = show(screen);
        });
        drain();
        ASSERT_TRUE(tapAlert("Accept"));
    }

    static trelmo::DataManager& store() { return trelmo::DataManager::sharedInstance(); }
    template <typename T>
    static std::shared_ptr<T> insert() {
        return std::dynamic_pointer_cast<T>(store().addNewEntity(T::kEntityName, store().managedObjectContext()));
    }
    // A node of `parent`'s tree (a root when there is none), type 9 for a root or group, 10 for a
    // step, whose test shows `status`.
    static HeaderPtr node(const std::string& name, std::int64_t index, const HeaderPtr& parent, std::int64_t type,
                          std::int64_t status = 2) {
        auto h = insert<trelmo::TestHeader>();
        const auto id = platform::foundation::text::uuidString();
        h->setIdentifier(id);
        h->setName(name);
        h->setIndex(index);
        h->setType(type);
        h->setIterations(1);
        h->setVersion(1000);
        h->setRootIdentifier(parent ? parent->rootIdentifier() : std::optional<std::string>(id));
        if (parent) h->setParentid(parent->identifier());
        auto t = insert<trelmo::Test>();
        t->setResult(status);
        h->setTest(t);
        return h;
    }
    // The API "api.pair" with one required text parameter "Accessory Name".
    static void storeApi() {
        auto api = insert<trelmo::API>();
        api->setIdentifier(std::string("api.pair"));
        api->setName(std::string("pair"));
        api->setDisplay(std::string("Pair"));
        auto p = insert<trelmo::APIParameter>();
        p->setName(std::string("accessoryName"));
        p->setDisplay(std::string("Accessory Name"));
        p->setType(std::string("NSString"));
        p->setOptional(false);
        p->setIndex(0);
        api->addParametersObject(p);
    }
    // A step of "api.pair" whose parameter holds `value` ("argument-is-nil": unset).
    static HeaderPtr step(const std::string& name, std::int64_t index, const HeaderPtr& parent,
                          const std::string& value, std::int64_t status = 2) {
        auto h = node(name, index, parent, 10, status);
        h->test()->setApiIdentifier(std::string("api.pair"));
        h->test()->setApiName(std::string("pair"));
        h->test()->setVerificationDisabled(true);
        auto p = insert<trelmo::TestAPIParameter>();
        p->setName(std::string("accessoryName"));
        p->setValue(value);
        h->test()->addTestAPIParametersObject(p);
        return h;
    }
    // Root, group and `steps` steps (their parameter set unless `unset`), stored; the root's
    // test shows `status`.
    HeaderPtr storeTree(std::int64_t status, bool unset = false, int steps = 1) {
        HeaderPtr root;
        onMain([&] {
            storeApi();
            root = node("Root", 0, nullptr, 9, status);
            auto group = node("TCH001", 1, root, 9);
            for (int i = 0; i < steps; ++i)
                step("Step " + std::to_string(i + 1), 2 + i, group, unset ? "argument-is-nil" : "Lamp");
            store().save();
        });
        return root;
    }
    void open(const HeaderPtr& root) {
        onMain([&] { screen->openTestWithIdentifier(*root->rootIdentifier()); });
    }
    // The root of that identifier as the main context holds it now.
    static HeaderPtr rootNamed(const std::string& rootIdentifier) {
        auto predicate = platform::persistence::Predicate::parse("identifier = %@",
                                                                 {platform::foundation::Value(rootIdentifier)});
        auto list = store().fetchTestHeadersWithPredicate(predicate.value());
        return list && !list->empty() ? list->front() : nullptr;
    }
    static std::optional<std::int64_t> statusOf(const HeaderPtr& h) {
        auto t = h ? h->test() : nullptr;
        return t ? t->result() : std::nullopt;
    }
    // Accessory name, setup code, home name and time-out set (or the setup code empty).
    static void configureGlobals(bool complete) {
        auto& global = trelmo::DMGlobalData::sharedInstance();
        global.setGlobalAccessory(std::string("Vetrix Lightbulb"));
        global.setGlobalPassword(complete ? std::string("10293847") : std::string());
        global.setGlobalHomeName(std::string("ZOV Test Home"));
        global.setGlobalTimeout(platform::foundation::Value(std::int64_t{180}));
    }
    bool settingsUsable() {
        bool usable = false;
        onMain([&] { usable = screen->headerView->settingsButton->isUserInteractionEnabled(); });
        return usable;
    }
    std::optional<std::string> shownAlertTitle() {
        std::optional<std::string> title;
        onMain([&] {
            if (auto alert = alertOn(screen)) title = alert->alertTitle();
        });
        return title;
    }
    std::optional<std::string> shownAlertMessage() {
        std::optional<std::string> message;
        onMain([&] {
            if (auto alert = alertOn(screen)) message = alert->message();
        });
        return message;
    }

    std::shared_ptr<WatchedScreen> screen;
};

}  // namespace certificationtest
