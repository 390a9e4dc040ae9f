/*
 * Builds catalogue records for the store tests: APIs with parameters, categories, technologies and
 * value enumerations, plus helpers that encode and decode expected values. A test describes what
 * it wants with plain values; the helpers insert the records through StoreFixture, link them and
 * hand back shared pointers for further changes. The builders make no call to save, so a test
 * whose code reads from another context has to save the store itself.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/store/APICategory.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/Technology.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Formatters.h"
#include "tests/framework/store/StoreFixture.h"

namespace storetest {

using platform::foundation::Data;
using trelmo::TestUtilities;

// A catalogue parameter to make: name, type, default value, enumeration name, index (by default
// its position), optional.
struct Param {
    std::string name;
    std::optional<std::string> type = std::nullopt;
    std::optional<std::string> defaultValue = std::nullopt;
    std::optional<std::string> allowed = std::nullopt;
    // An explicit index does not shift the others: with 7 on the first parameter, the second still
    // gets 1.
    std::optional<std::int64_t> index = std::nullopt;
    bool optional = false;
};

// A store with catalogue records made to measure: APIs with their parameters, categories,
// technologies and value enumerations.  Locale en_US and zone Asia/Tokyo (no daylight saving).
class CatalogueFixture : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // The locale decides how number text is read: under en_US the comma in 1,500.5 is a
        // grouping mark and the value is 1500.5.
        platform::foundation::locale::setLocaleOverride(std::string("en_US"));
        platform::foundation::locale::setTimeZoneOverride(std::string("Asia/Tokyo"));
    }

    // Gives data that expectedOf can decode; plain below gives the bare characters, for cases that
    // need raw or undecodable input.
    static Data archived(const Value& value) { return trelmo::test_utilities::archiveValue(value); }
    static Data plain(const std::string& text) { return Data(text.begin(), text.end()); }
    // The decoded expected value of a step's test, or nothing.
    static std::optional<Value> expectedOf(const std::shared_ptr<trelmo::TestHeader>& header) {
        // A missing header, test or expected value and data that does not decode all come back as
        // nothing, so a check for nothing cannot tell them apart.
        auto test = header ? header->test() : nullptr;
        if (!test || !test->expected()) return std::nullopt;
        return platform::foundation::unarchive(
            std::string_view(reinterpret_cast<const char*>(test->expected()->data()), test->expected()->size()),
            platform::foundation::UnarchiveLimits::allKinds());
    }

    struct EnumValue {
        std::string name, display;
        // Left empty for a value that carries no data, a case the picker tests need.
        std::optional<Data> value;
    };
    std::shared_ptr<trelmo::APIParameterEnum> enumeration(const std::string& name, const std::vector<EnumValue>& values) {
        auto e = insert<trelmo::APIParameterEnum>();
        e->setName(name);
        for (auto& v : values) {
            auto x = insert<trelmo::APIParameterEnumValue>();
            x->setName(v.name);
            x->setDisplay(v.display);
            x->setValue(v.value);
            e->addEnumvaluesObject(x);
        }
        return e;
    }

    // An API with a display and usage; its parameters carry their position as `index` unless the
    // case gives one.
    std::shared_ptr<trelmo::API> catalogueAPI(const std::string& identifier, const std::string& name,
                                              const std::string& apiClass, const std::vector<Param>& params = {},
                                              std::optional<std::string> expectedType = std::nullopt,
                                              std::optional<std::string> expectedAllowed = std::nullopt) {
        // api takes the name first and this method the identifier first; all are strings, so a
        // mix-up would still compile.
        auto a = api(name, apiClass, identifier);
        // Tests rely on this form: the API configure gets the display text configure display.
        a->setDisplay(name + " display");
        a->setUsage(name + " usage");
        a->setExpectedType(expectedType);
        a->setExpectedAllowedValues(expectedAllowed);
        std::int64_t position = 0;
        for (auto& p : params) {
            auto ap = insert<trelmo::APIParameter>();
            ap->setName(p.name);
            ap->setType(p.type);
            ap->setDefaultValue(p.defaultValue);
            ap->setExpectedAllowedValues(p.allowed);
            ap->setIndex(p.index ? *p.index : position);
            ap->setOptional(p.optional);
            a->addParametersObject(ap);
            ++position;
        }
        return a;
    }
    std::shared_ptr<trelmo::Technology> technology(const std::shared_ptr<trelmo::API>& a, const std::string& name,
                                                   std::optional<std::string> icon) {
        auto category = a->category();
        // A category already on the API is kept, so two calls for one API put both technologies
        // into the same category.
        if (!category) {
            category = insert<trelmo::APICategory>();
            category->setName(std::string("Category"));
            a->setCategory(category);
        }
        auto t = insert<trelmo::Technology>();
        t->setName(name);
        t->setIcon(icon);
        category->addTechnologyObject(t);
        return t;
    }
    // Records of an entity as the store's current context sees them.
    std::size_t countOf(const char* entity) {
        auto list = store().fetchEntities(entity, std::nullopt, "");
        // A fetch that fails counts as 0, just like an entity without records.
        return list ? list->size() : 0;
    }
};

}  // namespace storetest
