/*
 * Checks the texts and picker rows that TestUtilities derives from the stored catalogue. The
 * fixture makes one enumeration and two API records, one tied to that enumeration by its name and
 * one without any. The tests run tables of cases through the display functions, which look up the
 * enumeration and fall back to the value's own text when nothing matches. The last part drives a
 * function template with small fake views, so it needs no real toolkit.
 */
#include <gtest/gtest.h>

#include "tests/framework/store/CatalogueFixture.h"

namespace storetest {
namespace {

using trelmo::APIParameterEnumValue;
using trelmo::TestAPIParameter;
using trelmo::TestResult;

// The enumeration "Levels": an archived number, a number written as text, a number written with
// grouping, and an archived text.
class ExpectedValueDisplay : public CatalogueFixture {
protected:
    void SetUp() override {
        CatalogueFixture::SetUp();
        // The list order is part of the fixture: the picker tests expect Low at row 0, Medium at
        // 1, High at 2 and Wordy at 3. The last value holds the bytes FF FE, which are not valid
        // UTF-8, so a search that goes through all values also has to get past text it cannot
        // read.
        levels = enumeration("Levels", {{"low", "Low", archived(Value(1))},
                                        {"mid", "Medium", plain("2")},
                                        {"high", "High", plain("1,000")},
                                        {"word", "Wordy", archived(Value("on"))},
                                        {"broken", "Broken", plain("\xff\xfe")}});
        picker = catalogueAPI("api-picker", "choose", "Lighting", {}, std::string("UIPickerView"),
                              std::string("Levels"));
        plainAPI = catalogueAPI("api-plain", "count", "Lighting", {}, std::string("NSNumber"));
    }
    std::shared_ptr<trelmo::APIParameterEnum> levels;
    std::shared_ptr<trelmo::API> picker, plainAPI;
};

struct DisplayCase {
    const char* label;
    Value value;
    bool withEnumeration;
    std::string display;
};

TEST_F(ExpectedValueDisplay, ExpectedValues) {
    // Numbers are compared by value, so 1000 finds the plain text "1,000". Text is compared with a
    // value's name or plain text, but not with an archived text: "word" gives Wordy while "on"
    // comes back as it is. The placeholder turns into N/A with or without an enumeration.
    const std::vector<DisplayCase> cases = {
        {"archived number", Value(1), true, "Low"},
        {"archived number, as unsigned", Value(1u), true, "Low"},
        {"boolean against an archived 1", Value(true), true, "Low"},
        {"plain-text number", Value(2), true, "Medium"},
        {"plain-text number read in decimal style", Value(1000), true, "High"},
        {"name match", Value("mid"), true, "Medium"},
        {"text equal to the plain text", Value("2"), true, "Medium"},
        {"archived text is no plain text", Value("on"), true, "on"},
        {"name of an archived text", Value("word"), true, "Wordy"},
        {"no value has it", Value("other"), true, "other"},
        {"number no value has", Value(42), true, "42"},
        {"placeholder", Value("argument-is-nil"), true, "N/A"},
        {"placeholder without enumeration", Value("argument-is-nil"), false, "N/A"},
        {"false", Value(false), false, "False"},
        {"true", Value(true), false, "True"},
        {"number", Value(42), false, "42"},
        {"fraction", Value(2.5), false, "2.5"},
        {"null", Value(), false, "(null)"},
        {"null against the enumeration", Value(), true, "(null)"},
        {"text", Value("hello"), false, "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(TestUtilities::displayForExpectedValue(c.value, c.withEnumeration ? picker : plainAPI), c.display);
        EXPECT_EQ(TestUtilities::displayForExpectedValueApiIdentifier(
                      c.value, std::string(c.withEnumeration ? "api-picker" : "api-plain")),
                  c.display);
    }
    // With no API to lead to an enumeration, 1 shows as its own text and not as Low. An unknown
    // identifier counts the same as an absent one.
    EXPECT_EQ(TestUtilities::displayForExpectedValue(Value(1), nullptr), "1");
    EXPECT_EQ(TestUtilities::displayForExpectedValueApiIdentifier(Value(1), std::nullopt), "1");
    EXPECT_EQ(TestUtilities::displayForExpectedValueApiIdentifier(Value(1), std::string("api-none")), "1");
}

TEST_F(ExpectedValueDisplay, TheLastEnumerationOfANameIsUsed) {
    // SetUp has already made a "Levels", so two enumerations now share the name. The API refers to
    // it by name, hence the new one takes effect even for an API made earlier: 1 changes from Low
    // to Lowest.
    enumeration("Levels", {{"low", "Lowest", archived(Value(1))}});
    EXPECT_EQ(TestUtilities::fetchAPIParameterEnumHavingName("Levels")->enumvalues().front()->display(),
              std::optional<std::string>("Lowest"));
    EXPECT_EQ(TestUtilities::displayForExpectedValue(Value(1), picker), "Lowest");
    EXPECT_FALSE(TestUtilities::fetchAPIParameterEnumHavingName("Nothing"));
}

struct ErrorCase {
    std::optional<std::int64_t> code;
    std::optional<std::string> api, domain;
    std::string line;
};

TEST_F(ExpectedValueDisplay, ErrorLineOfAResult) {
    // An absent part leaves its place empty but keeps both separating spaces, so -7 without an API
    // has two spaces before the domain. A code of 0 is printed and not taken as absent.
    const std::vector<ErrorCase> cases = {
        {1, "readValue", "DomoraCert", "1 readValue DomoraCert"},
        {std::nullopt, std::nullopt, std::nullopt, "  "},
        {-7, std::nullopt, "DomoraCert", "-7  DomoraCert"},
        {0, "write", std::nullopt, "0 write "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto result = insert<TestResult>();
        result->setErrorCode(c.code);
        result->setErrorAPI(c.api);
        result->setErrorDomain(c.domain);
        EXPECT_EQ(TestUtilities::displayForErrorFromTestResult(result), c.line);
    }
}

struct ParameterDisplayCase {
    const char* label;
    std::optional<std::string> allowed;
    std::string value;
    std::string display;
};

TEST_F(ExpectedValueDisplay, ParameterValues) {
    // The allowed values are the name of an enumeration, and the given text is looked up among the
    // names of its values. If either is not found, the given text is the result.
    const std::vector<ParameterDisplayCase> cases = {
        {"name of a value", "Levels", "high", "High"},
        {"no value has the name", "Levels", "top", "top"},
        {"display is not a name", "Levels", "High", "High"},
        {"no allowed values", std::nullopt, "high", "high"},
        {"missing enumeration", "Nothing", "high", "high"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto parameter = insert<TestAPIParameter>();
        parameter->setAllowedValues(c.allowed);
        EXPECT_EQ(TestUtilities::displayForParameterValue(c.value, parameter), c.display);
    }
    EXPECT_EQ(TestUtilities::displayForParameterValue("x", nullptr), "x");
}

struct RowCase {
    std::optional<std::string> title;
    std::uint64_t row;
};

TEST_F(ExpectedValueDisplay, PickerRowsByDisplayedTitle) {
    // Titles are matched with the display text, so "mid", a name, does not find row 1. Row 0
    // stands both for the first value and for no match; the result alone does not tell them apart.
    const std::vector<RowCase> cases = {
        {"Low", 0}, {"Medium", 1}, {"Wordy", 3}, {"mid", 0}, {"Unknown", 0}, {std::nullopt, 0},
    };
    const auto values = levels->enumvalues();
    // Of five values Medium is at index 1, so in the reversed list it is at 5 - 1 - 1 = 3.
    const std::vector<std::shared_ptr<APIParameterEnumValue>> reversed(values.rbegin(), values.rend());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.value_or("(absent)"));
        EXPECT_EQ(TestUtilities::pickupViewRowFromSource(levels, c.title), c.row);
        EXPECT_EQ(TestUtilities::pickupViewRowFromSource(values, c.title), c.row);
    }
    // A list source is taken in its own order.
    EXPECT_EQ(TestUtilities::pickupViewRowFromSource(reversed, "Medium"), 3u);
    EXPECT_EQ(TestUtilities::pickupViewRowFromSource(std::shared_ptr<trelmo::APIParameterEnum>(), "Medium"), 0u);
}

// Stand-ins of the toolkit's text field and picker, enough for the picker preselection.
struct FakeView {
    // The virtual destructor makes the type polymorphic, which a run-time cast from view to picker
    // requires.
    virtual ~FakeView() = default;
};
struct FakePicker : FakeView {
    void selectRow(std::int64_t row, std::int64_t component, bool animated) {
        // The flag is stored as 1 or 0 so that a whole call fits one list of integers: {2, 0, 0}
        // is row 2, component 0, not animated.
        selections.push_back({row, component, animated ? 1 : 0});
    }
    std::vector<std::vector<std::int64_t>> selections;
};
struct FakeField {
    std::string text() const { return title; }
    std::shared_ptr<FakeView> inputView() const { return input; }
    std::string title;
    std::shared_ptr<FakeView> input;
};

TEST_F(ExpectedValueDisplay, PickerPreselectionFollowsTheFieldsText) {
    auto field = std::make_shared<FakeField>();
    auto chooser = std::make_shared<FakePicker>();
    field->title = "High";
    field->input = chooser;
    TestUtilities::matchInitialPickerViewValueWithTextField<FakePicker>(field, levels);
    TestUtilities::matchInitialPickerViewValueWithTextField<FakePicker>(field, levels->enumvalues());
    EXPECT_EQ(chooser->selections, (std::vector<std::vector<std::int64_t>>{{2, 0, 0}, {2, 0, 0}}));

    // Without a source, or with an input view that is no picker, nothing is selected.
    chooser->selections.clear();
    // Without the clear above, the two earlier selections would fail the final check. The calls
    // from here on each lack one thing: the source, then the picker, then the field itself.
    TestUtilities::matchInitialPickerViewValueWithTextField<FakePicker>(field, std::shared_ptr<trelmo::APIParameterEnum>());
    field->input = std::make_shared<FakeView>();
    TestUtilities::matchInitialPickerViewValueWithTextField<FakePicker>(field, levels);
    TestUtilities::matchInitialPickerViewValueWithTextField<FakePicker>(std::shared_ptr<FakeField>(), levels);
    EXPECT_TRUE(chooser->selections.empty());
}

}  // namespace
}  // namespace storetest
