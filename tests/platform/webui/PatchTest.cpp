// What a patch carries from one render to the next: appended ends of texts and child lists as
// appends, any other change as the whole node, and removed nodes by id.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/webui/ScreenModel.h"

namespace {

using nlohmann::json;
using platform::webui::ScreenModel;

// Builds pairs of small screens by hand and checks the patch that leads from the first to the
// second. `node` and `snapshot` make the input, each PatchCase holds a before, an after and the
// three expected lists, and the parameterised test runs the comparison once per case. The expected
// split is that a text or child list which only grew at its end is sent as an append, another
// change to a node sends that node whole, and a vanished node is named by id.
json node(const std::string& id, json props, json children = json::array()) {
    return {{"id", id}, {"kind", "TextView"}, {"props", std::move(props)}, {"children", std::move(children)},
            {"gestures", json::array()}};
}

// Files the nodes under their own ids, so two nodes with one id would leave only the later. The
// root is fixed at "v1", which each case therefore includes.
ScreenModel::Snapshot snapshot(std::vector<json> nodes) {
    ScreenModel::Snapshot s;
    s.root = "v1";
    for (auto& n : nodes) {
        // The id is copied out first, because the node is moved from on the next line.
        const std::string id = n["id"];
        s.nodes[id] = std::move(n);
    }
    return s;
}

// One step between two renders. When a case expects a patch, its empty lists must be written as
// json::array(): a plain {} makes a null value, which does not equal an empty array. Only
// "Unchanged" uses {}, and there nothing but emptiness is tested.
struct PatchCase {
    const char* name;
    std::vector<json> before;
    std::vector<json> after;
    json set;      // ids sent whole
    json append;   // what was appended
    json removed;
};

class Patches : public ::testing::TestWithParam<PatchCase> {};

TEST_P(Patches, CarryOnlyWhatChanged) {
    const auto& c = GetParam();
    // 7 is an arbitrary revision, looked for again in the parsed patch.
    const std::string text = ScreenModel::patchJson(snapshot(c.before), snapshot(c.after), 7);
    // With nothing expected the patch must be the empty string, not an object with empty lists,
    // and so there is nothing to parse.
    if (c.set.empty() && c.append.empty() && c.removed.empty()) {
        EXPECT_EQ(text, "");
        return;
    }
    const json patch = json::parse(text);
    EXPECT_EQ(patch["revision"], 7);
    // Made as an array from the start, so that a patch with no whole nodes gives [] and not null.
    json setIds = json::array();
    // Only the ids of whole nodes are compared. Their content is not checked by this test.
    for (const auto& n : patch["set"]) setIds.push_back(n["id"]);
    EXPECT_EQ(setIds, c.set);
    EXPECT_EQ(patch["append"], c.append);
    EXPECT_EQ(patch["removed"], c.removed);
}

// Properties are name and value pairs in a fixed order. An append refers to one by its index, so
// "text" is property 0: growing from "a\nb\n" to "a\nb\nc\n" is expected as [0, "c\n"].
const json kTwoLines = json::array({json::array({"text", "a\nb\n"}), json::array({"font", "body"})});

// An append is expected only when the old value is a prefix of the new one and the rest of the
// node is the same. Growing text with a changed font therefore sends v1 whole. In "ChildAppended"
// the new v3 is sent whole while its parent v1 only gains an id. In "ChildRemoved" v1 is sent
// whole, v2 is listed as removed, and the untouched v3 is not mentioned.
INSTANTIATE_TEST_SUITE_P(
    Cases, Patches,
    ::testing::Values(
        PatchCase{"Unchanged", {node("v1", kTwoLines)}, {node("v1", kTwoLines)}, {}, {}, {}},
        PatchCase{"TextGrewAtTheEnd",
                  {node("v1", kTwoLines)},
                  {node("v1", json::array({json::array({"text", "a\nb\nc\n"}), json::array({"font", "body"})}))},
                  json::array(),
                  json::array({{{"id", "v1"}, {"props", json::array({json::array({0, "c\n"})})}, {"children", json::array()}}}),
                  json::array()},
        PatchCase{"TextChangedInside",
                  {node("v1", kTwoLines)},
                  {node("v1", json::array({json::array({"text", "a\nB\nc\n"}), json::array({"font", "body"})}))},
                  json::array({"v1"}), json::array(), json::array()},
        PatchCase{"TextShrank",
                  {node("v1", kTwoLines)},
                  {node("v1", json::array({json::array({"text", "a\n"}), json::array({"font", "body"})}))},
                  json::array({"v1"}), json::array(), json::array()},
        PatchCase{"AnotherPropertyChangedToo",
                  {node("v1", kTwoLines)},
                  {node("v1", json::array({json::array({"text", "a\nb\nc\n"}), json::array({"font", "bold"})}))},
                  json::array({"v1"}), json::array(), json::array()},
        PatchCase{"PropertyAdded",
                  {node("v1", kTwoLines)},
                  {node("v1", json::array({json::array({"text", "a\nb\n"}), json::array({"font", "body"}),
                                           json::array({"hidden", "yes"})}))},
                  json::array({"v1"}), json::array(), json::array()},
        PatchCase{"ChildAppended",
                  {node("v1", kTwoLines, json::array({"v2"})), node("v2", json::array())},
                  {node("v1", kTwoLines, json::array({"v2", "v3"})), node("v2", json::array()), node("v3", json::array())},
                  json::array({"v3"}),
                  json::array({{{"id", "v1"}, {"props", json::array()}, {"children", json::array({"v3"})}}}),
                  json::array()},
        PatchCase{"ChildRemoved",
                  {node("v1", kTwoLines, json::array({"v2", "v3"})), node("v2", json::array()), node("v3", json::array())},
                  {node("v1", kTwoLines, json::array({"v3"})), node("v3", json::array())},
                  json::array({"v1"}), json::array(), json::array({"v2"})},
        PatchCase{"ChildrenReordered",
                  {node("v1", kTwoLines, json::array({"v2", "v3"})), node("v2", json::array()), node("v3", json::array())},
                  {node("v1", kTwoLines, json::array({"v3", "v2"})), node("v2", json::array()), node("v3", json::array())},
                  json::array({"v1"}), json::array(), json::array()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
