// A characteristic picked in the home toolbox becomes a step of the open test: its node, test and
// configuration record, the APIs that may serve it, and the fields that make it editable and
// runnable like every other new step.
#include "tests/app/screens/editor/EditorFixture.h"

#include "app/screens/editor/DomoraToolboxViewController.h"
#include "framework/store/Domora.h"
#include "framework/store/TestUtilities.h"
#include "platform/foundation/Archive.h"
#include "platform/persistence/Predicate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

namespace {

using editortest::EditorFixture;
using editortest::HeaderPtr;
using platform::foundation::Value;

// Starts with the screen shown but no test open. Tests that need one store a root and open it
// themselves; the one that needs none relies on this state.
class CharacteristicStepTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        showScreen();
    }
    // Uses the name as display text too, and does not save, so the caller has to save once its
    // entries are in.
    void catalogueAPI(const std::string& identifier, const std::string& name) {
        auto a = insert<trelmo::API>();
        a->setIdentifier(identifier);
        a->setName(name);
        a->setDisplay(name);
    }
    // The identifiers archived in a configuration record, or nothing.
    static std::optional<std::vector<std::string>> possibleAPIs(const trelmo::Domora& domora) {
        // Three outcomes are kept apart: no value when the property is unset, an empty list when
        // the bytes don't decode to an array, and "?" for an element that is not text. A damaged
        // archive can therefore not pass for an unset one.
        auto data = domora.possibleAPIIdentifiers();
        if (!data) return std::nullopt;
        // The bytes are viewed in place as characters, without a copy, so data must outlive the
        // decoding. The limits admit property list kinds and nothing richer.
        auto decoded = platform::foundation::unarchive(
            std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
            platform::foundation::UnarchiveLimits::propertyListKinds());
        std::vector<std::string> out;
        if (!decoded || !decoded->array()) return out;
        for (const auto& v : *decoded->array()) out.push_back(v.text() ? *v.text() : "?");
        return out;
    }
    // The last listed row, which is where these tests expect a newly added step; null when nothing
    // is listed.
    HeaderPtr lastStep() {
        auto listed = screen->listedHeaders();
        return listed.empty() ? nullptr : listed.back();
    }
};

TEST_F(CharacteristicStepTest, BrightnessOfLightInHomeBecomesAnEditableRunnableStepWithItsPossibleAPIs) {
    HeaderPtr root;
    onMain([&] {
        // Sorted by name: only names holding the pattern and beginning "write" or "value" count.
        catalogueAPI("id.write", "writeCharacteristicServiceAccessoryHome:value:");
        catalogueAPI("id.value", "valueCharacteristicServiceAccessoryHome:");
        // Holds the pattern but begins with neither accepted word, while the next one begins with
        // "write" but lacks the pattern. Between them they show that both conditions are needed.
        catalogueAPI("id.read", "readCharacteristicServiceAccessoryHome:");
        catalogueAPI("id.other", "writeSomethingElse:");
        root = node("Lights", 0, nullptr, 9);
        save();
    });
    open(root);
    onMain([&] { screen->addTestForDomoraCharacteristic("Brightness", "Light", "Lamp", "Home", true); });
    ASSERT_EQ(listedNames(), (std::vector<std::string>{"Lights", "Test Brightness"}));
    auto step = lastStep();
    // Compared to the letter, including the two spaces before "in". The accessory name "Lamp" has
    // no place in this text and is checked on the configuration record below.
    EXPECT_EQ(step->desc(), "Tests Brightness characteristic for Light  in 'Home'");
    EXPECT_EQ(step->parentid(), root->identifier());
    // The step hangs directly under the root and also shares its root identifier, the key by which
    // tests are opened. Its index 1 follows the root's 0.
    EXPECT_EQ(step->rootIdentifier(), root->rootIdentifier());
    EXPECT_EQ(step->index(), 1);
    EXPECT_EQ(step->type(), 10);
    EXPECT_EQ(step->stopOnFail(), true);
    EXPECT_EQ(step->iterations(), 1);
    EXPECT_EQ(step->runIf(), "kRunIfAlways");
    // As every other new step: editable, runnable once, of this version and zone.
    EXPECT_EQ(step->remainingIterations(), 1);
    EXPECT_EQ(step->version(), 2.0);
    EXPECT_EQ(step->timeZone(), trelmo::TestUtilities::currentTimeZoneText());
    EXPECT_TRUE(trelmo::TestUtilities::testHeaderCanBeEdited(step));

    auto test = step->test();
    ASSERT_TRUE(test);
    EXPECT_EQ(test->result(), 2);
    EXPECT_EQ(test->display(), "Test Brightness");
    EXPECT_EQ(test->icon(), "domora");
    EXPECT_EQ(test->apiClass(), "Domora");
    // No API is bound to the new step. The candidates are stored in the configuration record, so
    // the name and identifier stay unset here.
    EXPECT_FALSE(test->apiName());
    EXPECT_FALSE(test->apiIdentifier());
    EXPECT_EQ(test->verificationDisabled(), true);
    EXPECT_EQ(test->inReport(), true);
    EXPECT_TRUE(test->testAPIParameters().empty());
    EXPECT_FALSE(test->expected());
    auto domora = test->domoraConfig();
    ASSERT_TRUE(domora);
    EXPECT_EQ(domora->characteristicName(), "Brightness");
    EXPECT_EQ(domora->serviceName(), "Light");
    EXPECT_EQ(domora->accessoryName(), "Lamp");
    EXPECT_EQ(domora->homeName(), "Home");
    EXPECT_FALSE(domora->readWrite());
    // "id.write" was catalogued first, yet "id.value" leads, because "value…" sorts before
    // "write…".
    EXPECT_EQ(possibleAPIs(*domora), (std::vector<std::string>{"id.value", "id.write"}));
    EXPECT_FALSE(store().managedObjectContext()->hasChanges()) << "saved";
}

TEST_F(CharacteristicStepTest, WithoutATestOpenAnUnnamedTestIsMadeAndWithoutMatchingAPIsTheListStaysUnset) {
    // Called without open(), so the screen has to make a root first. That root is the empty name
    // in the list below, with the step after it.
    onMain([&] { screen->addTestForDomoraCharacteristic("Hue", "Light", "Lamp", "Home", false); });
    EXPECT_FALSE(screen->presentedViewController()) << "no prompt";
    ASSERT_EQ(listedNames(), (std::vector<std::string>{"", "Test Hue"}));
    auto domora = lastStep()->test()->domoraConfig();
    ASSERT_TRUE(domora);
    // The catalogue is empty in this test. The property must stay unset, which differs from an
    // archive holding an empty list.
    EXPECT_FALSE(domora->possibleAPIIdentifiers());
}

TEST_F(CharacteristicStepTest, AResultCopyShownTakesTheStepItself) {
    HeaderPtr copy;
    onMain([&] {
        node("Run Me", 0, nullptr, 9);  // the editable test of that name
        copy = node("Run Me", 0, nullptr, 9, 0);  // a finished run of it
        save();
    });
    open(copy);
    onMain([&] { screen->addTestForDomoraCharacteristic("On", "Switch", "Plug", "Home", false); });
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Run Me", "Test On"}));
    // Both stored roots are called "Run Me", so the names above can't tell which one took the
    // step. The root identifier shows that the screen stayed on the copy.
    EXPECT_EQ(screen->rootIdentifier(), copy->rootIdentifier());
}

TEST_F(CharacteristicStepTest, TheMenusHomesPresentsTheHomesScreenWithThisScreenAsItsTestDelegate) {
    platform::ui::Driver driver(window);
    onMain([&] {
        auto homes = screen->menuHomesButton.lock();
        ASSERT_TRUE(homes);
        EXPECT_TRUE(homes->isEnabled());
        // The action is sent straight to the button, without opening the menu panel first, so this
        // test doesn't depend on the panel being within reach.
        homes->sendActionsForControlEvents(platform::ui::ControlEvent::TouchUpInside);
    });
    auto navigation = std::dynamic_pointer_cast<platform::ui::NavigationController>(screen->presentedViewController());
    ASSERT_TRUE(navigation);
    auto homes = std::dynamic_pointer_cast<vetrix::DomoraToolboxViewController>(navigation->topViewController());
    ASSERT_TRUE(homes);
    // Compares object identity: the delegate must be this very screen, seen through its
    // TMTestDelegate interface.
    EXPECT_EQ(homes->testDelegate(), std::static_pointer_cast<vetrix::TMTestDelegate>(screen));
    onMain([&] {
        auto done = homes->navigationItem()->rightBarButtonItem();
        ASSERT_TRUE(done);
        // Done is tapped through the driver, and the queue is drained before the presentation is
        // checked, so work still queued by the dismissal is finished.
        EXPECT_TRUE(driver.tap(done));
    });
    drain();
    EXPECT_FALSE(screen->presentedViewController());
}

}  // namespace
