// A row dragged by its reorder control through the JSON interface: where it may go, why it may not,
// and which rows the screen marks as movable.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "tests/platform/webui/WebUiTestSupport.h"

namespace webuitest {
namespace {

using nlohmann::json;
using namespace platform::ui;

// A list whose first row stays first: it does not move, and nothing may be dropped on it.
struct Shelf : TableViewDataSource, TableViewDelegate {
    // The vector is both what the table shows and the record the test reads back, so a move counts
    // only once it has changed this order. Index 0 holds "Top", the row that stays put.
    std::vector<std::string> names{"Top", "A", "B", "C"};
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t) override { return static_cast<int64_t>(names.size()); }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, const IndexPath& ip) override {
        // Each request builds a new cell and reuses none. Its identifier comes from the name, not
        // from the row number, so "shelf.C" still names the same item after a move has given it
        // another row.
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "shelf");
        const auto& name = names[static_cast<std::size_t>(ip.row)];
        cell->textLabel()->setText(name);
        cell->setAccessibilityIdentifier("shelf." + name);
        return cell;
    }
    // Row 0 alone is refused as a source. Its position as a destination is guarded separately, by
    // the target method below.
    bool tableViewCanMoveRowAtIndexPath(TableView&, const IndexPath& ip) override { return ip.row > 0; }
    IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPath(TableView&, const IndexPath& from,
                                                                const IndexPath& proposed) override {
        // Handing back `from` is how the delegate turns a drop down. A proposal of row 0 for B
        // comes back as B's own row, and the request is then answered with "the row cannot move
        // there".
        return proposed.row < 1 ? from : proposed;
    }
    // `to` counts rows after the moved one has been taken out, so the erase must come before the
    // insert. With Top, A, B, C and a move from 3 to 1, erasing leaves Top, A, B, and inserting at
    // 1 gives Top, C, A, B. Both rows must be in range, since nothing here checks them.
    void tableViewMoveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) override {
        // A copy, because the erase destroys the element it is read from.
        auto name = names[static_cast<std::size_t>(from.row)];
        names.erase(names.begin() + from.row);
        names.insert(names.begin() + to.row, name);
    }
};

// A request that failed gives a null value, and a body that is not JSON gives a discarded value
// instead of an exception, so a bad answer shows up as a failed comparison.
json reply(const httplib::Result& res) { return res ? json::parse(res->body, nullptr, false) : json(); }

// Puts a Shelf table on the base fixture's screen for one test. The same Shelf serves as data
// source and delegate, and the test keeps a pointer to it to compare the real order with what the
// interface answered.
class WebUiMoveRow : public WebUiTest {
protected:
    void SetUp() override {
        // The base goes first, because the table is added to the `screen` that it provides.
        WebUiTest::SetUp();
        onMain([&] {
            table = std::make_shared<TableView>(Rect(0, 0, 200, 200), TableViewStyle::Plain);
            table->setAccessibilityIdentifier("shelf");
            table->setDataSource(shelf);
            table->setDelegate(shelf);
            // Over everything else, so nothing covers it.
            screen->view()->addSubview(table);
            table->reloadData();
        });
    }
    void TearDown() override {
        // The table leaves the screen before the base fixture takes its own parts down, the
        // reverse of the order in SetUp.
        onMain([&] { table->removeFromSuperview(); });
        WebUiTest::TearDown();
    }
    // Copies the order inside onMain, where the table is also changed. The result is returned
    // right after the call, so this relies on onMain having finished its work by then.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        onMain([&] { out = shelf->names; });
        return out;
    }
    std::shared_ptr<Shelf> shelf = std::make_shared<Shelf>();
    std::shared_ptr<TableView> table;
};

TEST_F(WebUiMoveRow, RowsMoveWhereTheTableLetsThemAndRefusalsSayWhy) {
    // Not while the table is not editing, and no row is marked movable.
    auto res = act(R"({"action":"moveRow","target":{"accessibilityIdentifier":"shelf.C"},"to":1})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 409);
    EXPECT_EQ(reply(res)["reason"], "the table is not editing");
    // The rows the screen marks movable, once the screen shows `expected` (a render follows the
    // main queue's work; a long poll waits for the next revision, within a limit).
    auto movableRowsAre = [&](const std::vector<std::string>& expected) {
        std::vector<std::string> out;
        std::string since;
        // Bounds the wait: a screen that never reaches `expected` ends the loop after 20 answers,
        // and the last list is returned for the caller's comparison to report.
        for (int polls = 0; polls < 20; ++polls) {
            const auto shown = reply(client().Get("/api/screen" + since, bearer()));
            // Each answer is judged alone, so rows collected from an earlier revision must not
            // linger.
            out.clear();
            for (const auto& n : shown["nodes"])
                if (n.value("movable", false))
                    for (const auto& p : n["props"])
                        if (p[0] == "text") out.push_back(p[1]);
            // Stops on a match, or when the answer has no revision to wait from.
            if (out == expected || !shown.contains("revision")) break;
            // The first request has no query and is answered with the current screen. Later ones
            // name the revision already seen, so they wait for something newer.
            since = "?since=" + std::to_string(shown["revision"].get<std::int64_t>()) + "&wait=500";
        }
        return out;
    };
    EXPECT_EQ(movableRowsAre({}), std::vector<std::string>{});

    onMain([&] { table->setEditing(true, false); });
    EXPECT_EQ(movableRowsAre({"A", "B", "C"}), (std::vector<std::string>{"A", "B", "C"}))
        << "the first row does not move";

    struct Case {
        const char* request;
        int status;
        const char* reason;
        std::vector<std::string> names;
    };
    // The cases share one table and run in order. The first puts C at row 1, and the second takes
    // row 1 back to row 3, restoring the order the remaining cases expect. A target may be the row
    // itself or the table with a `from`. Leaving out `to` is a malformed request, 400, while a row
    // 9 in a table of four is a conflict, 409. Moving A to the row it already has succeeds and
    // changes nothing.
    const Case cases[] = {
        {R"({"action":"moveRow","target":{"accessibilityIdentifier":"shelf.C"},"to":1})", 200, nullptr,
         {"Top", "C", "A", "B"}},
        {R"({"action":"moveRow","target":{"accessibilityIdentifier":"shelf"},"from":1,"to":3})", 200, nullptr,
         {"Top", "A", "B", "C"}},
        {R"({"action":"moveRow","target":{"accessibilityIdentifier":"shelf.Top"},"to":2})", 409, "this row cannot move",
         {"Top", "A", "B", "C"}},
        {R"({"action":"moveRow","target":{"accessibilityIdentifier":"shelf.B"},"to":0})", 409,
         "the row cannot move there", {"Top", "A", "B", "C"}},
        {R"({"action":"moveRow","target":{"accessibilityIdentifier":"shelf"},"from":9,"to":1})", 409, "no such row",
         {"Top", "A", "B", "C"}},
        {R"({"action":"moveRow","target":{"accessibilityIdentifier":"shelf"},"from":1})", 400, nullptr,
         {"Top", "A", "B", "C"}},
        {R"({"action":"moveRow","target":{"accessibilityIdentifier":"shelf.A"},"to":1})", 200, nullptr,
         {"Top", "A", "B", "C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        res = act(c.request);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
        // A null reason means that the text is not checked, as for successes and for the 400.
        if (c.reason) EXPECT_EQ(reply(res)["reason"], c.reason);
        // Compared after refusals as well, so a request that is refused but still moves a row
        // fails here.
        EXPECT_EQ(names(), c.names);
    }
}

}  // namespace
}  // namespace webuitest
