/*
 * Stores steps in the test store and opens them in the step editor, so that tests can work its
 * rows and compare them with the stored values. A test first calls storeStep, which writes an API,
 * a root and a step below it and saves them; present then takes the returned header, makes an
 * editor from its identifier and shows it over the screen that SetUp opened. The lookups for
 * alerts and presented controllers start from that same screen. The cell helpers go through the
 * editor's table, while storedIterations reads the header back through a separate context.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/screens/editor/TestDetailsTableViewController.h"
#include "framework/store/Domora.h"
#include "framework/store/TestUtilities.h"
#include "platform/persistence/Predicate.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "tests/app/screens/editor/EditorFixture.h"

namespace editortest {

using vetrix::TestDetailsTableViewController;
using EditorPtr = std::shared_ptr<TestDetailsTableViewController>;
using Parameters = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Steps of API "api.pair" under a root, opened in the step editor over the tree screen.
class StepEditorFixture : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        showScreen();
    }
    void TearDown() override {
        // The flag sits in a shared instance that outlives the test, so it is put back to true
        // here whatever the test did with it.
        trelmo::DMGlobalData::sharedInstance().setGlobalSettingsEnabled(true);
        EditorFixture::TearDown();
    }

    // The defaults give a step and a root that both have status 2, with no parameters and no
    // expected value; a test sets just the fields it is about.
    struct StepShape {
        std::int64_t status = 2;
        Parameters parameters;
        bool expected = false;
        std::int64_t rootStatus = 2;
        bool typed = true;  // the API's parameters have a type
        double version = 2.0;
        std::int64_t iterations = 3;
    };
    // Stored in the main context and saved.
    HeaderPtr storeStep(const StepShape& shape) {
        HeaderPtr h;
        onMain([&] {
            auto api = insert<trelmo::API>();
            api->setIdentifier(std::string("api.pair"));
            api->setName(std::string("pair"));
            // Indexes count up from 0 in list order, the same order in which the step's own
            // parameters are added below.
            std::int64_t position = 0;
            for (const auto& [name, value] : shape.parameters) {
                auto ap = insert<trelmo::APIParameter>();
                ap->setName(name);
                ap->setDisplay(name == "password" ? std::string("Password") : name);
                if (shape.typed) ap->setType(std::string("NSString"));
                ap->setIndex(position++);
                api->addParametersObject(ap);
            }
            auto root = node("Root", 0, nullptr, 9, shape.rootStatus);
            h = node("Pair", 1, root, 10, shape.status);
            h->setIterations(shape.iterations);
            h->setVersion(shape.version);
            // The step is tied to its API by this identifier alone, so it must equal the one set
            // on the API above.
            h->test()->setApiIdentifier(std::string("api.pair"));
            // False leaves the expected value unset, which is different from storing an archived
            // false.
            if (shape.expected) h->test()->setExpected(archived(Value(true)));
            for (const auto& [name, value] : shape.parameters) {
                auto p = insert<trelmo::TestAPIParameter>();
                p->setName(name);
                p->setValue(value);
                h->test()->addTestAPIParametersObject(p);
            }
            save();
        });
        return h;
    }
    // Shorthand for the common fields: storeStep(2, {}, true, 3) gives a step of status 2
    // expecting true under a root of status 3, with type, version and iterations at their
    // defaults.
    HeaderPtr storeStep(std::int64_t status, const Parameters& parameters = {}, bool expected = false,
                        std::int64_t rootStatus = 2) {
        StepShape shape;
        shape.status = status;
        shape.parameters = parameters;
        shape.expected = expected;
        shape.rootStatus = rootStatus;
        return storeStep(shape);
    }
    // The editor for the step, presented in a navigation container over the tree screen; as the
    // openers do, its controls are enabled while the root is finished or not scheduled.
    EditorPtr present(const HeaderPtr& step, TestDetailsTableViewController::Enums testEnums = {}) {
        // Stays null when make yields no editor; nothing is presented then, and the caller has to
        // check.
        EditorPtr editor;
        onMain([&] {
            editor = TestDetailsTableViewController::make(TestDetailsTableViewController::kDescriptionName,
                                                          step->identifier(), std::move(testEnums));
            if (editor)
                editor->setIsTestCompleteOrNotScheduled(
                    trelmo::TestUtilities::isTestHeaderCompleteOrNotScheduled(editor->rootHeader()));
            if (editor)
                screen->presentViewController(std::make_shared<platform::ui::NavigationController>(editor), false,
                                              nullptr);
        });
        return editor;
    }
    // What is presented last over the tree screen (nothing when nothing is).
    std::shared_ptr<platform::ui::ViewController> topPresented() const {
        std::shared_ptr<platform::ui::ViewController> top;
        // With an alert over the editor's container the walk passes the container and ends on the
        // alert; top is set before each advance, so the closing null is not kept.
        for (auto next = screen->presentedViewController(); next; next = next->presentedViewController()) top = next;
        return top;
    }
    // The title and message of the alert on top, or nothing.
    std::optional<std::pair<std::string, std::string>> shownAlert() const {
        auto alert = std::dynamic_pointer_cast<platform::ui::AlertController>(topPresented());
        if (!alert) return std::nullopt;
        return std::make_pair(alert->alertTitle().value_or(""), alert->message().value_or(""));
    }
    bool editorOpen() const { return screen->presentedViewController() != nullptr; }
    // The step's header as the store holds it (read in a context of its own).
    std::optional<std::int64_t> storedIterations(const HeaderPtr& step) {
        auto context = store().newBackgroundContext();
        std::optional<std::int64_t> out;
        context->performAndWait([&] {
            auto predicate = platform::persistence::Predicate::parse("identifier = %@", {Value(*step->identifier())});
            platform::persistence::FetchRequest request(TestHeader::kEntityName);
            request.predicate = predicate.value();
            auto found = context->executeFetchRequest(request);
            // A failed or empty fetch leaves the result as nothing; with several matches the last
            // one is read.
            if (found && !found->empty())
                out = trelmo::record_values::as<TestHeader>(found->back())->iterations();
        });
        return out;
    }
    template <typename View>
    static std::shared_ptr<View> firstOf(platform::ui::TableViewCell& cell) {
        // Looks at the direct subviews of the content view, in their order, and not at views
        // nested deeper.
        for (const auto& v : cell.contentView()->subviews())
            if (auto found = std::dynamic_pointer_cast<View>(v)) return found;
        return nullptr;
    }
    std::shared_ptr<platform::ui::TableViewCell> cellAt(const EditorPtr& editor, std::int64_t section,
                                                        std::int64_t row) {
        return editor->tableView()->cellForRowAtIndexPath(IndexPath{section, row});
    }
    std::shared_ptr<platform::ui::Stepper> iterationsStepper(const EditorPtr& editor) {
        auto cell = cellAt(editor, TestDetailsTableViewController::kGeneralSection, 3);
        return cell ? firstOf<platform::ui::Stepper>(*cell) : nullptr;
    }
};

}  // namespace editortest
