#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/screens/editor/EditorInterfaces.h"
#include "app/screens/editor/TestViewController.h"
#include "app/screens/editor/ToolboxLink.h"
#include "framework/runtime/DMGlobalData.h"
#include "framework/runtime/GlobalSettings.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Text.h"
#include "tests/support/UiTestSupport.h"

namespace editortest {

using platform::foundation::Value;
using platform::ui::IndexPath;
using trelmo::DataManager;
using trelmo::TestHeader;
using HeaderPtr = std::shared_ptr<TestHeader>;

// The screen as a concrete subclass sees it: it supplies plain cells, and records the table
// updates and the hooks it is sent, in order.
class TreeScreen : public vetrix::TestViewController {
public:
    std::string className() const override { return "TreeScreen"; }

    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(platform::ui::TableView&,
                                                                                const IndexPath&) override {
        return std::make_shared<platform::ui::TableViewCell>();
    }
    void runTest(const std::shared_ptr<void>&) override { calls.push_back("runTest"); }
    void updateUserInterface() override { calls.push_back("updateUserInterface"); }
    void resetUserInterface() override { calls.push_back("resetUserInterface"); }
    void createNewTest() override { calls.push_back("createNewTest"); }
    bool headerIsExpanded(const HeaderPtr& h) const override {
        return h && h->identifier() && expanded.count(*h->identifier());
    }

    std::vector<std::string> calls;
    std::set<std::string> expanded;

protected:
    void updateTableRows(platform::ui::TableView& table, RowUpdate kind, const std::vector<IndexPath>& rows,
                         platform::ui::TableViewRowAnimation animation) override {
        static const char* kinds[] = {"insert", "delete", "reload"};
        std::string line = kinds[static_cast<int>(kind)];
        for (auto& r : rows) line += " " + std::to_string(r.row);
        line += animation == platform::ui::TableViewRowAnimation::Fade   ? " fade"
                : animation == platform::ui::TableViewRowAnimation::None ? " none"
                                                                         : " other";
        calls.push_back(line);
        TestViewController::updateTableRows(table, kind, rows, animation);
    }
    void reloadTable() override {
        calls.push_back("reloadData");
        TestViewController::reloadTable();
    }
};

// The screen in the toolbox panel: it hears who its delegate is and when its search bar goes.
class ToolboxStandIn : public platform::ui::ViewController, public vetrix::ToolboxLink, public vetrix::SearchBarDismissal {
public:
    std::string className() const override { return "ToolboxStandIn"; }
    void setDelegate(std::weak_ptr<vetrix::TMTestDelegate> d) override { delegate = std::move(d); }
    void dismissSearchBar() override { ++searchBarDismissals; }
    std::weak_ptr<vetrix::TMTestDelegate> delegate;
    int searchBarDismissals = 0;
};

// A memory store, the screen's descriptions, and the screen shown in a window.  Everything runs
// on the test thread, which is the main queue's thread.
class EditorFixture : public uitest::UiTest {
public:
    void SetUp() override {
        DataManager::setFreeSpaceProviderForTesting([](const std::filesystem::path&) {
            return std::optional<std::int64_t>(std::int64_t{1} << 20);  // little room: the store is in memory
        });
        // As in the program: the main context belongs to the main queue.
        DataManager::setMainContextUsesMainQueue(true);
        DataManager::resetInstance();
        trelmo::DMGlobalData::sharedInstance().setAppType(2);
        setInternal(false);
        onMain([&] { vetrix::registerEditorInterfaceDescriptions(); });
    }
    void TearDown() override {
        onMain([&] {
            window.reset();
            screen.reset();
        });
        uitest::UiTest::TearDown();
        DataManager::resetInstance();
        DataManager::setMainContextUsesMainQueue(false);
        DataManager::setFreeSpaceProviderForTesting({});
        trelmo::DMGlobalData::sharedInstance().setAppType(0);
    }
    // Makes and shows the screen (after the screen size, when a test sets one).
    void showScreen() {
        onMain([&] {
            toolbox = std::make_shared<ToolboxStandIn>();
            screen = vetrix::TestViewController::initWithToolboxController<TreeScreen>(toolbox);
            window = show(screen);
            screen->calls.clear();
        });
    }
    static void setInternal(bool on) {
        trelmo::GlobalSettings::sharedSettings().setDefaultsValue(Value(on), "isInternalInstall");
    }

    DataManager& store() { return DataManager::sharedInstance(); }
    template <typename T>
    std::shared_ptr<T> insert() {
        return std::dynamic_pointer_cast<T>(store().addNewEntity(T::kEntityName, store().managedObjectContext()));
    }
    // A node of `parent`'s tree (a root when there is none): `type` 9 for a root or group, 10 for
    // a step; its test has status `result`.
    HeaderPtr node(const std::string& name, std::int64_t index, const HeaderPtr& parent, std::int64_t type = 10,
                   std::int64_t result = 2) {
        auto h = insert<TestHeader>();
        auto id = platform::foundation::text::uuidString();
        h->setIdentifier(id);
        h->setName(name);
        h->setIndex(index);
        h->setType(type);
        h->setIterations(1);
        if (parent) {
            h->setParentid(parent->identifier());
            h->setRootIdentifier(parent->rootIdentifier());
        } else {
            h->setRootIdentifier(id);
        }
        auto t = insert<trelmo::Test>();
        t->setResult(result);
        t->setInReport(false);
        h->setTest(t);
        return h;
    }
    HeaderPtr group(const std::string& name, std::int64_t index, const HeaderPtr& parent, std::int64_t result = 2) {
        return node(name, index, parent, 9, result);
    }
    // The nodes of a tree written as an outline, made in list order with indexes 0, 1, … and by
    // name: names apart by spaces, a group's children in brackets after its name.  The first name
    // is the root: "R[A G[g1 g2] C]" is the root R with the step A, the group G of g1 and g2, and
    // the step C; "G[]" is an empty group.
    using Nodes = std::map<std::string, HeaderPtr>;
    Nodes tree(const std::string& outline) {
        Nodes made;
        std::vector<HeaderPtr> groups;
        std::int64_t index = 0;
        for (std::size_t i = 0; i < outline.size();) {
            if (outline[i] == ' ') {
                ++i;
            } else if (outline[i] == ']') {
                groups.pop_back();
                ++i;
            } else {
                const std::size_t end = std::min(outline.find_first_of(" []", i), outline.size());
                const std::string name = outline.substr(i, end - i);
                const bool isGroup = end < outline.size() && outline[end] == '[';
                auto h = node(name, index++, groups.empty() ? nullptr : groups.back(), isGroup ? 9 : 10);
                made[name] = h;
                treeNodeMade(name, h);
                if (isGroup) groups.push_back(h);
                i = isGroup ? end + 1 : end;
            }
        }
        return made;
    }
    // What a fixture learns of each node tree() makes, as it is made.
    virtual void treeNodeMade(const std::string& /*name*/, const HeaderPtr& /*node*/) {}
    // The tree of `outline` saved and opened on the screen (open()).
    Nodes openTree(const std::string& outline) {
        auto made = tree(outline);
        save();
        open(made.at(outline.substr(0, outline.find('['))));
        return made;
    }
    void save() { store().save(); }
    // Opens the tree of `root` on the screen and forgets the calls that made.
    void open(const HeaderPtr& root) {
        onMain([&] {
            screen->openTestWithIdentifier(*root->rootIdentifier());
            screen->calls.clear();
        });
    }
    std::vector<std::string> listedNames() const {
        std::vector<std::string> out;
        for (auto& h : screen->listedHeaders()) out.push_back(h->name().value_or("?"));
        return out;
    }
    std::shared_ptr<platform::ui::TableView> table() const { return screen->testTableView.lock(); }
    static platform::foundation::Data archived(const Value& v) { return trelmo::test_utilities::archiveValue(v); }

    std::shared_ptr<ToolboxStandIn> toolbox;
    std::shared_ptr<TreeScreen> screen;
    std::shared_ptr<platform::ui::Window> window;
    testsupport::TempDataRoot dataRoot;
};

}  // namespace editortest
