/*
 * Builds the records a service-test screen works from and drives that screen up to the point where
 * test cases can be added. A test first writes its catalogue with api() and enumeration(), which
 * wrap the static makers in onMain, then calls openAccepted() and passes the screen to add() and
 * records(). The makers share the one DataManager instance and save before they return, so a
 * screen opened afterwards starts from records already written. Test cases made by testCase()
 * refer to an API by its name alone, so the names given to both must match.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run/TMTestCase.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "tests/app/screens/certification/CertificationFixture.h"

namespace certificationtest {

using HeaderPtr = std::shared_ptr<trelmo::TestHeader>;

// The service-test screen opened from the menu with the disclaimer accepted, over a memory store
// that holds the API catalogue records a test writes with api() and enumeration().
class CatalogueFixture : public CertificationFixture {
protected:
    // One parameter of an API to be written. An absent type or allowed value is handed on to the
    // record as absent, not as an empty string.
    struct Parameter {
        std::string name;
        std::optional<std::string> type;
        // Given by the test and stored as it stands; makeApi does not derive it from the position
        // in the vector, so two parameters left at the default both get 0.
        std::int64_t index = 0;
        std::optional<std::string> allowed = std::nullopt;
    };

    // The menu has to be shown first, because the screen is opened by tapping a row in its window.
    // The two expectations do not stop the helper, so a caller can still receive null and has to
    // check the result.
    std::shared_ptr<vetrix::DMTestViewController> openAccepted() {
        showMenu();
        auto screen = openServiceScreen();
        EXPECT_TRUE(screen);
        EXPECT_TRUE(tapAlert("Accept"));
        return screen;
    }

    static trelmo::DataManager& store() { return trelmo::DataManager::sharedInstance(); }
    template <typename T>
    static std::shared_ptr<T> insert() {
        // The store returns a general object for the entity name, and the cast makes it a T. The
        // makers use the result without a check, so T::kEntityName must name an entity whose
        // objects really are of class T.
        return std::dynamic_pointer_cast<T>(store().addNewEntity(T::kEntityName, store().managedObjectContext()));
    }
    // An API of the catalogue's class "DomoraTestCase" (or `apiClass`).
    // Main queue only, as every use of the store's main context.
    std::shared_ptr<trelmo::API> api(const std::string& name, std::optional<std::string> expectedType = std::nullopt,
                                     std::optional<std::string> expectedAllowed = std::nullopt,
                                     const std::vector<Parameter>& parameters = {},
                                     const std::string& apiClass = "DomoraTestCase") {
        std::shared_ptr<trelmo::API> made;
        // The lambda fills a local by reference and the local is returned on the next line, so
        // this relies on onMain having run the block by the time it returns.
        onMain([&] { made = makeApi(name, expectedType, expectedAllowed, parameters, apiClass); });
        return made;
    }
    void enumeration(const std::string& name, const std::vector<std::string>& values) {
        onMain([&] { makeEnumeration(name, values); });
    }
    static std::shared_ptr<trelmo::API> makeApi(const std::string& name, std::optional<std::string> expectedType,
                                                std::optional<std::string> expectedAllowed,
                                                const std::vector<Parameter>& parameters, const std::string& apiClass) {
        auto a = insert<trelmo::API>();
        a->setName(name);
        a->setDisplay(name);
        // For example, the name "readValue" with the default class gives the identifier
        // "DomoraTestCase.readValue", the icon "icon_readValue" and the usage "usage of
        // readValue".
        a->setIdentifier(apiClass + "." + name);
        a->setApiClass(apiClass);
        a->setIcon(std::string("icon_" + name));
        a->setUsage("usage of " + name);
        a->setExpectedType(expectedType);
        a->setExpectedAllowedValues(expectedAllowed);
        std::vector<std::shared_ptr<trelmo::APIParameter>> list;
        for (const auto& p : parameters) {
            auto record = insert<trelmo::APIParameter>();
            record->setName(p.name);
            record->setType(p.type);
            record->setIndex(p.index);
            record->setExpectedAllowedValues(p.allowed);
            list.push_back(record);
        }
        // The parameters are attached in one go after the loop, in the order of the argument; an
        // empty argument attaches an empty list.
        a->setParameters(list);
        store().save();
        return a;
    }
    static void makeEnumeration(const std::string& name, const std::vector<std::string>& values) {
        auto e = insert<trelmo::APIParameterEnum>();
        e->setName(name);
        std::vector<std::shared_ptr<trelmo::APIParameterEnumValue>> list;
        for (const auto& v : values) {
            auto value = insert<trelmo::APIParameterEnumValue>();
            value->setName(v);
            // Display differs from the name on purpose of telling them apart: "on" is shown as
            // "shown on", so a test can see which of the two a screen used.
            value->setDisplay("shown " + v);
            list.push_back(value);
        }
        e->setEnumvalues(list);
        store().save();
    }
    static std::shared_ptr<vetrix::TMTestCase> testCase(const std::string& name, const std::vector<std::string>& apis) {
        platform::foundation::Array steps;
        // Each step carries only its API's name and no parameter values. A name listed twice gives
        // two steps.
        for (const auto& a : apis) steps.push_back(platform::foundation::Value::dictionary({{"apiName", a}}));
        return vetrix::TMTestCase::initWithName(name, name, "domora", "usage of " + name, "Cat", steps);
    }
    void add(const std::shared_ptr<vetrix::DMTestViewController>& screen,
             const std::shared_ptr<vetrix::TMTestCase>& tc) {
        onMain([&] { screen->addTMTestCase(tc, nullptr); });
        // Lets work that adding the test case put on the main queue finish before the test looks
        // at the screen.
        drain();
    }
    std::vector<HeaderPtr> records(const std::shared_ptr<vetrix::DMTestViewController>& screen) {
        std::vector<HeaderPtr> list;
        onMain([&] { list = screen->listedHeaders(); });
        return list;
    }
};

}  // namespace certificationtest
