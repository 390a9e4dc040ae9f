// The test tree screen and the home toolbox: the menu's way to the homes screen, and the step a
// characteristic picked there becomes.

#include "app/screens/editor/TestViewController.h"

#include "app/screens/editor/DomoraToolboxViewController.h"
#include "framework/store/API.h"
#include "framework/store/DataManager.h"
#include "framework/store/Domora.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Text.h"
#include "platform/persistence/Predicate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

namespace vetrix {

using namespace platform::ui;
using platform::foundation::Value;
using trelmo::DataManager;

namespace {

constexpr std::int64_t kTypeStep = 10;
constexpr std::int64_t kStatusNotScheduled = 2;

// The identifiers of the APIs that may serve a characteristic step, by name: those whose name
// holds "CharacteristicServiceAccessoryHome" and begins with "write" or "value".
std::vector<std::string> possibleCharacteristicAPIs() {
    std::vector<std::string> identifiers;
    // The asterisks at both ends let the text stand anywhere in the name, so the fetch is wider
    // than the result; how the name begins is tested in the loop below.
    auto predicate = platform::persistence::Predicate::parse("name LIKE %@", {Value("*CharacteristicServiceAccessoryHome*")});
    // A predicate that does not parse and a fetch that fails both end in an empty list, which the
    // caller cannot tell from "no match": it then makes the step without candidates.
    if (!predicate) return identifiers;
    auto& store = DataManager::sharedInstance();
    auto found = store.addOrFetchEntity(trelmo::API::kEntityName, predicate.value(), std::string(trelmo::API::kName),
                                        nullptr, false, store.managedObjectContext());
    if (!found) return identifiers;
    for (const auto& object : *found) {
        auto api = trelmo::record_values::as<trelmo::API>(object);
        const auto name = api ? api->name() : std::nullopt;
        const auto identifier = api ? api->identifier() : std::nullopt;
        if (!name || !identifier) continue;
        // A backward search from position 0 can only match at the very start, so this is a prefix
        // test: "writeCharacteristicServiceAccessoryHome" passes,
        // "readCharacteristicServiceAccessoryHome" fails both halves and is dropped.
        if (name->rfind("write", 0) == 0 || name->rfind("value", 0) == 0) identifiers.push_back(*identifier);
    }
    return identifiers;
}

}  // namespace

void TestViewController::showHomes() {
    auto homes = std::make_shared<DomoraToolboxViewController>();
    homes->setTestDelegate(std::static_pointer_cast<TMTestDelegate>(self()));
    auto navigation = std::make_shared<NavigationController>(homes);
    std::weak_ptr<NavigationController> weakNavigation = navigation;
    auto done = BarButtonItem::withSystemItem(BarButtonSystemItem::Done);
    done->setAccessibilityIdentifier("homes.done");
    // The action holds the navigation controller weakly. That controller holds the homes screen,
    // whose navigation item holds this button, so a strong capture would close a ring and keep all
    // of them alive after the dismissal.
    done->setAction("dismissHomes", [weakNavigation](const auto&) {
        if (auto shown = weakNavigation.lock()) shown->dismissViewControllerAnimated(true);
    });
    homes->navigationItem()->setRightBarButtonItem(done, false);
    presentViewController(navigation, true, nullptr);
}

void TestViewController::addTestForDomoraCharacteristic(const std::string& characteristic, const std::string& service,
                                                        const std::string& accessory, const std::string& home,
                                                        bool /*isWritable*/) {
    // No continuation is passed here, unlike in insertTestWithHeader, so the root that exists when
    // it is looked up below decides whether the step is added.
    if (lastIndex() == 0) addNewRootTestHeaderWithTestNamePrompt(false, nullptr);
    const auto identifiers = possibleCharacteristicAPIs();
    // A characteristic step goes into whatever test is open, a result copy too.
    auto root = getRootTestHeader();
    if (!root || !rootIdentifier_) {
        log("No test is open: the step for the characteristic \"" + characteristic + "\" is not added");
        return;
    }
    auto& store = DataManager::sharedInstance();
    auto context = store.managedObjectContext();
    auto header = trelmo::record_values::as<trelmo::TestHeader>(store.addNewEntity(trelmo::TestHeader::kEntityName, context));
    auto test = trelmo::record_values::as<trelmo::Test>(store.addNewEntity(trelmo::Test::kEntityName, context));
    auto domora = trelmo::record_values::as<trelmo::Domora>(store.addNewEntity(trelmo::Domora::kEntityName, context));
    if (!header || !test || !domora) {
        log("The records of the step for the characteristic \"" + characteristic + "\" could not be made");
        return;
    }
    // Read only now, after a root may have been added, because the value tested at the top can be
    // out of date by this point.
    const auto index = lastIndex();
    header->setIdentifier(platform::foundation::text::uuidString());
    header->setRootIdentifier(rootIdentifier_);
    // The parent is the root itself, so the step lands at the top level of the test and not inside
    // a group.
    header->setParentid(root->identifier());
    header->setIndex(index);
    header->setType(kTypeStep);
    header->setName("Test " + characteristic);
    // The accessory is not part of this text; its name is kept only on the Domora record below.
    header->setDesc("Tests " + characteristic + " characteristic for " + service + "  in '" + home + "'");
    header->setIterations(1);
    header->setStopOnFail(true);
    header->setStopOnFailCount(0);
    header->setAutoLogging(false);
    header->setDumpLogOnFail(false);
    header->setDisabled(false);
    header->setDumpLogFrequency(std::string("kLogDumpFrequencyNone"));
    header->setHandleFailureAs(std::string("kHandleFailureAsFailure"));
    header->setRunIf(std::string("kRunIfAlways"));
    // Left unset as first designed, the step could neither be edited nor run and showed a status
    // it never had: it gets what every other new step gets.
    header->setRemainingIterations(1);
    header->setVersion(2.0);
    header->setTimeZone(trelmo::TestUtilities::currentTimeZoneText());
    test->setResult(kStatusNotScheduled);

    // Joins the test to its place in the tree. No API identifier is set on it here, and while it
    // has none apiForStep returns null for this step; the candidates go onto the Domora record
    // instead.
    test->setHeader(header);
    test->setDisplay("Test " + characteristic);
    test->setIcon(std::string("domora"));
    test->setApiClass(std::string("Domora"));
    test->setInReport(true);
    test->setItemNumber(1);
    test->setVerificationDisabled(true);

    domora->setCharacteristicName(characteristic);
    domora->setServiceName(service);
    domora->setAccessoryName(accessory);
    domora->setHomeName(home);
    // With no candidates the attribute stays unset, so a reader has to expect a missing value and
    // not an archived empty array.
    if (!identifiers.empty()) {
        platform::foundation::Array list;
        for (const auto& identifier : identifiers) list.emplace_back(identifier);
        const auto bytes = platform::foundation::archive(Value(std::move(list)));
        domora->setPossibleAPIIdentifiers(platform::foundation::Data(bytes.begin(), bytes.end()));
    }
    test->setDomoraConfig(domora);
    // One save at the end stores the three records together with the links between them.
    store.save();
}

}  // namespace vetrix
