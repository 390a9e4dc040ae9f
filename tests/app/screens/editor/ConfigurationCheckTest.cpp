/*
 * Checks how the test tree screen finds steps that still need a value before a run. The fixture
 * stores one API with three parameter definitions, and step() builds steps whose values are filled
 * or left at the unset marker. Each test saves its tree, opens the root and asks the screen, which
 * answers with a name for the whole test or with yes or no for one group. Steps have to be saved
 * and the root opened before the question is asked.
 */
#include <functional>

#include "tests/app/screens/editor/EditorFixture.h"

namespace editortest {
namespace {

// The text a parameter or an expected value holds while nobody has filled it in. It is an ordinary
// string, so a value counts as unset by comparison with it, not by being absent.
const char* kUnset = "argument-is-nil";

// An API "api.cfg" (display "Configure") with a typed required parameter "target", a typed
// optional one "note" and an untyped one "raw".
class ConfigurationCheckTest : public EditorFixture {
public:
    void SetUp() override {
        EditorFixture::SetUp();
        showScreen();
        onMain([&] {
            auto api = insert<trelmo::API>();
            api->setIdentifier(std::string("api.cfg"));
            api->setName(std::string("configure"));
            api->setDisplay(std::string("Configure"));
            struct Definition {
                const char* name;
                std::optional<std::string> type;
                bool optional;
            };
            // Each definition covers one side of the rule: "target" is typed and required, so
            // leaving it unset counts; "note" is excused by being optional and "raw" by having no
            // type.
            const Definition definitions[] = {
                {"target", std::string("NSString"), false}, {"note", std::string("NSString"), true}, {"raw", {}, false}};
            std::int64_t position = 0;
            for (auto& d : definitions) {
                auto p = insert<trelmo::APIParameter>();
                p->setName(std::string(d.name));
                p->setType(d.type);
                p->setOptional(d.optional);
                // Indices run 0, 1, 2 in table order, giving the definitions a fixed order
                // whatever order the store returns them in.
                p->setIndex(position++);
                api->addParametersObject(p);
            }
            root = node("R", 0, nullptr, 9);
            save();
        });
    }
    // A step of "api.cfg" (or of no API) whose parameters hold `values` under `names`.
    HeaderPtr step(const std::string& name, std::int64_t index, const HeaderPtr& parent,
                   const std::vector<std::string>& values,
                   const std::vector<std::string>& names = {"target", "note", "raw"},
                   std::optional<std::string> api = std::string("api.cfg")) {
        // Adds to the store without saving. Passing no API leaves the identifier unset, which
        // gives a step with no definitions to check against.
        auto h = node(name, index, parent);
        h->test()->setApiIdentifier(api);
        // Off by default, so that parameter values alone decide the answer. A case about the
        // expected value has to turn verification on again.
        h->test()->setVerificationDisabled(true);
        // Runs over the values, so names must be at least as long. A shorter list of values leaves
        // the later definitions without a parameter: {"a"} fills "target" and creates nothing for
        // "note" or "raw".
        for (std::size_t i = 0; i < values.size(); ++i) {
            auto p = insert<trelmo::TestAPIParameter>();
            p->setName(names[i]);
            p->setValue(values[i]);
            h->test()->addTestAPIParametersObject(p);
        }
        return h;
    }
    HeaderPtr root;
};

TEST_F(ConfigurationCheckTest, StepRuleNamesTheStepThatNeedsAValue) {
    struct Case {
        const char* what;
        // The builders reach step() through a reference to the fixture class, which is why its
        // members are public: protected ones could not be called that way from the derived test
        // class.
        std::function<void(ConfigurationCheckTest&, const HeaderPtr&)> make;
        std::optional<std::string> answer;
    };
    // An answer is the display text of the step's API if it is found, here "Configure", else the
    // step's name, else its test's API name. Parameters are matched to definitions by name: an
    // unset value called "other" matches none and is ignored, though it stands first, where
    // "target" would be.
    const std::vector<Case> cases = {
        {"every value filled", [](auto& t, auto& r) { t.step("s", 1, r, {"a", "b", "c"}); }, std::nullopt},
        {"required value unset", [](auto& t, auto& r) { t.step("s", 1, r, {kUnset, "b", "c"}); },
         std::string("Configure")},
        {"optional value unset", [](auto& t, auto& r) { t.step("s", 1, r, {"a", kUnset, "c"}); }, std::nullopt},
        {"untyped value unset", [](auto& t, auto& r) { t.step("s", 1, r, {"a", "b", kUnset}); }, std::nullopt},
        {"unset value under another name",
         [](auto& t, auto& r) { t.step("s", 1, r, {kUnset, "b", "c"}, {"other", "note", "raw"}); }, std::nullopt},
        {"fewer values than definitions, all filled", [](auto& t, auto& r) { t.step("s", 1, r, {"a"}); },
         std::nullopt},
        {"fewer values than definitions, the first unset", [](auto& t, auto& r) { t.step("s", 1, r, {kUnset}); },
         std::string("Configure")},
        {"disabled step",
         [](auto& t, auto& r) { t.step("s", 1, r, {kUnset, "b", "c"})->setDisabled(true); }, std::nullopt},
        {"expected value unset, verification on",
         [](auto& t, auto& r) {
             // Every parameter is filled, so the unset expected value is all that can produce an
             // answer. The next case keeps that value but leaves verification off, and gets none.
             auto s = t.step("s", 1, r, {"a", "b", "c"});
             s->test()->setVerificationDisabled(false);
             s->test()->setExpected(archived(Value(kUnset)));
         },
         std::string("Configure")},
        {"expected value unset, verification off",
         [](auto& t, auto& r) { t.step("s", 1, r, {"a", "b", "c"})->test()->setExpected(archived(Value(kUnset))); },
         std::nullopt},
        {"step without API but an unset expected value: its name",
         [](auto& t, auto& r) {
             auto s = t.step("Lonely step", 1, r, {}, {}, std::nullopt);
             s->test()->setVerificationDisabled(false);
             s->test()->setExpected(archived(Value(kUnset)));
         },
         std::string("Lonely step")},
        {"step of a missing API, unnamed: its test's API name",
         [](auto& t, auto& r) {
             // With an empty name and an identifier that no catalogued API has, both earlier
             // choices fail and the answer falls through to "gone".
             auto s = t.step("", 1, r, {}, {}, std::string("api.gone"));
             s->test()->setApiName(std::string("gone"));
             s->test()->setVerificationDisabled(false);
             s->test()->setExpected(archived(Value(kUnset)));
         },
         std::string("gone")},
        {"the root itself is never examined",
         [](auto&, auto& r) {
             // The root gets type 10, verification on and an unset expected value, which in a step
             // would be reported. No answer shows that the search begins below the root.
             r->setType(10);
             r->test()->setVerificationDisabled(false);
             r->test()->setExpected(archived(Value(kUnset)));
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        onMain([&] {
            // A fresh root for each case. Steps of earlier cases stay in the store under their own
            // roots, so they must not affect the answer for the one opened here.
            auto r = node("R", 0, nullptr, 9);
            c.make(*this, r);
            save();
            open(r);
            EXPECT_EQ(screen->testRequiresConfiguration(), c.answer) << c.what;
        });
    }
}

// The first step in list order names the result, whatever order the steps were made in.
TEST_F(ConfigurationCheckTest, FirstStepInListOrderNamesTheResult) {
    onMain([&] {
        step("fine", 1, root, {"a", "b", "c"});
        // Made before "earlier" but given index 3 against its 2. The two would answer differently,
        // "Configure" through the API here and the step's own name there, so the result shows
        // which was met first. The complete step at index 1 is passed over.
        auto later = step("later", 3, root, {kUnset, "b", "c"});
        auto earlier = step("earlier", 2, root, {"a", "b", "c"}, {"target", "note", "raw"}, std::nullopt);
        earlier->test()->setVerificationDisabled(false);
        earlier->test()->setExpected(archived(Value(kUnset)));
        save();
        open(root);
        EXPECT_EQ(screen->testRequiresConfiguration(), std::optional<std::string>("earlier"));
        (void)later;
    });
}

// A group answers for everything below it, two levels deep included.
TEST_F(ConfigurationCheckTest, GroupFindsAStepTwoLevelsDown) {
    onMain([&] {
        // Indices number the whole tree from top to bottom, while the parent links give the
        // nesting. "deep" therefore lies under inner, which lies under outer, and both groups have
        // to report it.
        auto outer = group("outer", 1, root);
        auto inner = group("inner", 2, outer);
        step("deep", 3, inner, {kUnset, "b", "c"});
        auto other = group("other", 4, root);
        step("fine", 5, other, {"a", "b", "c"});
        // A group with nothing below it needs no configuration.
        auto empty = group("empty", 6, root);
        save();
        open(root);
        EXPECT_TRUE(screen->groupRequiresConfiguration(outer));
        EXPECT_TRUE(screen->groupRequiresConfiguration(inner));
        EXPECT_FALSE(screen->groupRequiresConfiguration(other));
        EXPECT_FALSE(screen->groupRequiresConfiguration(empty));
        EXPECT_EQ(screen->testRequiresConfiguration(), std::optional<std::string>("Configure"));
    });
}

// Only a step's own flag counts: a step that needs a value inside a disabled group still does.
// Parent links that loop end the group walk instead of running it forever.
TEST_F(ConfigurationCheckTest, DisabledGroupsCountAndLoopingParentsEndTheWalk) {
    onMain([&] {
        auto off = group("off", 1, root);
        // The group is disabled but the step inside is not, and the step's flag is the one that
        // counts. Compare the disabled step in the rule table, which gives no answer.
        off->setDisabled(true);
        step("inside", 2, off, {kUnset, "b", "c"});
        auto a = group("a", 3, root);
        auto b = group("b", 4, a);
        a->setParentid(b->identifier());  // a and b are each other's parent
        auto self = group("self", 5, root);
        // The shortest loop: a group that is its own parent.
        self->setParentid(self->identifier());
        save();
        open(root);
        EXPECT_TRUE(screen->groupRequiresConfiguration(off));
        EXPECT_EQ(screen->testRequiresConfiguration(), std::optional<std::string>("Configure"));
        // These calls start inside a loop. No group in one has a step below it, so the answer is
        // false, and getting an answer at all shows that the walk ends.
        EXPECT_FALSE(screen->groupRequiresConfiguration(a));
        EXPECT_FALSE(screen->groupRequiresConfiguration(b));
        EXPECT_FALSE(screen->groupRequiresConfiguration(self));
    });
}

}  // namespace
}  // namespace editortest
