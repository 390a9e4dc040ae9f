/*
 * Carries out one JSON request as a finger or keyboard action on a window's views and reports the
 * outcome as an HTTP status with an effect flag. performAction first serves the actions that need
 * no target (alerts, activities, back, the media picker), then resolve() turns "target" into a
 * view, bar item or gesture recogniser, reachability is tested, and the branch for the action
 * calls the Driver. Malformed requests give 400, things not found 404, and unreachable, disabled
 * or wrongly typed targets 409. A driver call that returns false is still a 200, marked "no
 * effect". The Driver and the Target are built anew for each request.
 */
#include "platform/webui/Actions.h"

#include <algorithm>
#include <functional>

#include "platform/foundation/Text.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/Driver.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace platform::webui {

using nlohmann::json;
using namespace platform::ui;

namespace {

// effect stays false on a refusal, so a caller can read it without looking at the status first.
ActionResult fail(int status, std::string reason) { return ActionResult{status, false, std::move(reason)}; }
// An action that was carried out but changed nothing is not a refusal: done(false) gives status
// 200, effect false and the reason "no effect".
ActionResult done(bool effect) { return ActionResult{200, effect, effect ? "" : "no effect"}; }

// What a request's target names.
struct Target {
    // resolve() fills at most one of the three pointers. Code that dereferences view must first
    // have dealt with item and gesture, as tap() does.
    std::shared_ptr<View> view;
    std::shared_ptr<BarButtonItem> item;
    std::shared_ptr<GestureRecognizer> gesture;
};

// Visits a view before its subviews, in subview order. A true from fn cuts off the subtree below
// that view; its siblings and the rest of the tree are still visited. A null view is skipped.
void walk(const std::shared_ptr<View>& v, const std::function<bool(const std::shared_ptr<View>&)>& fn) {
    if (!v || fn(v)) return;
    for (const auto& s : v->subviews()) walk(s, fn);
}

// The text by which a "text" target is compared: a button's current title, a label's text, or a
// table cell's "text" property. Other views yield an empty string.
std::string textOf(const View& v) {
    if (auto b = dynamic_cast<const Button*>(&v)) return b->currentTitle();
    if (auto l = dynamic_cast<const Label*>(&v)) return l->text();
    if (auto c = dynamic_cast<const TableViewCell*>(&v)) {
        // The cell's text is read out of the list it describes itself with, so it is the same
        // "text" entry that the cell reports as a property.
        Properties p;
        c->describeProperties(p);
        for (const auto& [k, value] : p)
            if (k == "text") return value;
    }
    return {};
}

// The first view under `root` (not itself) that `match` accepts and a finger reaches, else the
// first it accepts at all (so the refusal can say why).
std::shared_ptr<View> findUnder(const Driver& driver, const std::shared_ptr<View>& root,
                                const std::function<bool(const View&)>& match) {
    std::shared_ptr<View> first;
    std::shared_ptr<View> reachable;
    walk(root, [&](const std::shared_ptr<View>& v) {
        // The root is declined but still descended into, so a "within" view is never returned as
        // its own match.
        if (v == root || !match(*v)) return false;
        if (!first) first = v;
        if (!driver.unreachableReason(v)) {
            reachable = v;
            return true;
        }
        // An unreachable match does not end the search: its subviews are walked too, as one of
        // them may match and be within reach.
        return false;
    });
    // Falling back on an unreachable match lets performAction answer 409 with the driver's reason,
    // where a null result would become a 404.
    return reachable ? reachable : first;
}

// Reads the decimal number that starts at position from: "v37" with from 1 gives 3, then 3 * 10 +
// 7 = 37. An empty or one-letter id has no digits left and gives nullopt, as does any character
// that is not a digit. The limit of 20 digits is the length of the largest uint64_t.
std::optional<uint64_t> parseIdentity(const std::string& s, std::size_t from) {
    if (s.size() <= from || s.size() > from + 20) return std::nullopt;
    uint64_t n = 0;
    for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(s[i] - '0');
    }
    return n;
}

// How deep "within" may nest.
constexpr int kMaxScopes = 4;

// 0 when found, else the status to answer.  An identifier or text target is looked for in the
// window, or under the view its "within" names (one of many alike: the result button of one row).
int resolve(const Driver& driver, const json& spec, Target& out, int scopes = 0) {
    if (!spec.is_object()) return 400;
    std::shared_ptr<View> scope = driver.window();
    const auto within = spec.find("within");
    if (within != spec.end()) {
        // The first call has scopes 0 and each "within" adds one, so four nested levels pass and a
        // fifth gives 400; this bounds the recursion on a request's own nesting. An "id" already
        // names one element by itself, so combining it with "within" is refused as malformed.
        if (scopes >= kMaxScopes || spec.contains("id")) return 400;
        Target outer;
        // A scope that fails to resolve fails the whole target with the same status, so a bad
        // "within" gives 400 and one that names nothing gives 404.
        if (int status = resolve(driver, *within, outer, scopes + 1)) return status;
        // The scope may have resolved to a bar item or a gesture recogniser, which has no subviews
        // to search.
        if (!outer.view) return 404;
        scope = outer.view;
    }
    // A bar item is looked for in the window only.
    const bool inWindow = within == spec.end();
    // The keys are tried in a fixed order: "id", then "accessibilityIdentifier", then "text". When
    // a target holds several, the first in that order decides and the others are ignored.
    if (auto it = spec.find("id"); it != spec.end()) {
        if (!it->is_string()) return 400;
        const std::string id = it->get<std::string>();
        auto n = parseIdentity(id, 1);
        // A string that does not parse as an id names nothing, so it is a 404; 400 is kept for an
        // id that is not a string.
        if (id.empty() || !n) return 404;
        // The leading letter chooses what the number identifies: v a view, b a bar item, g a
        // gesture recogniser.
        switch (id[0]) {
            case 'v':
                out.view = driver.viewWithIdentity(*n);
                // The picker shown in place of the focused field's keyboard is outside the window.
                if (auto input = driver.focusedInputView(); !out.view && input && input->identity() == *n)
                    out.view = input;
                break;
            case 'b': out.item = driver.barItemWithIdentity(*n); break;
            case 'g':
                walk(driver.window(), [&](const std::shared_ptr<View>& v) {
                    for (const auto& g : v->gestureRecognizers())
                        if (g->identity() == *n) out.gesture = g;
                    // Once the recogniser is found, true keeps the walk from descending into the
                    // subtrees that remain.
                    return static_cast<bool>(out.gesture);
                });
                break;
            default: return 404;
        }
    } else if (auto a = spec.find("accessibilityIdentifier"); a != spec.end()) {
        if (!a->is_string()) return 400;
        const std::string key = a->get<std::string>();
        out.view = findUnder(driver, scope, [&](const View& v) { return v.accessibilityIdentifier() == key; });
        if (auto input = driver.focusedInputView(); !out.view && inWindow && input && input->accessibilityIdentifier() == key)
            out.view = input;
        // A bar item is tried last, so a view with the same identifier takes precedence over it.
        if (!out.view && inWindow) out.item = driver.findBarItem(key);
    } else if (auto t = spec.find("text"); t != spec.end()) {
        if (!t->is_string()) return 400;
        const std::string text = t->get<std::string>();
        // The button test looks at the label's direct parent, the cell test one level higher. A
        // parent without a superview is fine, because dynamic_cast of a null pointer gives null.
        // Without this filter a button's title would match twice, once as the button and once as
        // its inner label.
        out.view = findUnder(driver, scope, [&](const View& v) {
            // A label inside a button or cell stands for its owner.
            if (dynamic_cast<const Label*>(&v) && v.superviewPointer() &&
                (dynamic_cast<const Button*>(v.superviewPointer()) ||
                 dynamic_cast<const TableViewCell*>(v.superviewPointer()->superviewPointer())))
                return false;
            return textOf(v) == text;
        });
        if (!out.view && inWindow) out.item = driver.findBarItem(text);
    } else {
        return 400;
    }
    // The branches above leave out empty when their search finds nothing, and that turns into a
    // 404 here.
    return (out.view || out.item || out.gesture) ? 0 : 404;
}

// Null when the target is not a view, or is a view of another class; callers test the result and
// mostly turn null into a 409.
template <class T>
std::shared_ptr<T> as(const Target& t) {
    return std::dynamic_pointer_cast<T>(t.view);
}

// Accepts the table itself or one of its cells. The result may be null, also for a cell that has
// no table, so callers must test it.
std::shared_ptr<TableView> tableOf(const Target& t) {
    if (auto table = as<TableView>(t)) return table;
    if (auto cell = as<TableViewCell>(t)) return cell->tableView();
    return nullptr;
}

// False when the field is missing or not a JSON integer (3.0 is a float and is refused). out is
// written on success only, so callers can preset a default for an optional field, as moveRow does
// with "section".
bool intField(const json& r, const char* key, int64_t& out) {
    auto it = r.find(key);
    if (it == r.end() || !it->is_number_integer()) return false;
    out = it->get<int64_t>();
    return true;
}

// Like intField, leaves out untouched on failure; "step" relies on that to keep its default
// direction "up".
bool textField(const json& r, const char* key, std::string& out) {
    auto it = r.find(key);
    if (it == r.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Goes from the most specific meaning of a tap to the most general: a bar item, a recogniser, a
// control, a table row, a collection item, then the view's own tap recogniser, and at last
// keyboard focus. The order matters: a control with a tap recogniser attached still receives the
// tap as a control.
ActionResult tap(Driver& driver, const Target& t) {
    if (t.item) return done(driver.tap(t.item));
    if (t.gesture) return done(driver.fireTap(t.gesture));
    if (auto control = as<Control>(t)) return done(driver.tap(control));
    if (auto cell = as<TableViewCell>(t)) {
        auto table = cell->tableView();
        auto ip = table ? table->indexPathForCell(cell.get()) : std::nullopt;
        // Covers both a cell without a table and a cell for which the table has no index path.
        if (!ip) return fail(409, "not a row of a table");
        return done(driver.selectRow(table, *ip));
    }
    if (auto item = as<CollectionViewCell>(t)) {
        std::shared_ptr<CollectionView> collection;
        // Climbs the superviews and stops at the nearest enclosing collection, since the item is
        // not asked for its collection directly.
        for (auto v = item->superview(); v && !collection; v = v->superview())
            collection = std::dynamic_pointer_cast<CollectionView>(v);
        auto ip = collection ? collection->indexPathForCell(item.get()) : std::nullopt;
        if (!ip) return fail(409, "not an item of a collection");
        // performAction has tested the item; the collection that will receive the selection is
        // tested separately here.
        if (auto reason = driver.unreachableReason(collection)) return fail(409, *reason);
        return done(driver.selectItem(collection, *ip));
    }
    // Neither a bar item nor a recogniser was the target, so view is set here. Recognisers
    // attached to its superviews are not considered.
    for (const auto& g : t.view->gestureRecognizers())
        if (std::dynamic_pointer_cast<TapGestureRecognizer>(g) && g->isEnabled()) return done(driver.fireTap(g));
    if (t.view->canBecomeFirstResponder()) return done(driver.focus(t.view));
    return fail(409, "nothing there takes a tap");
}

// The target is a recogniser by id, or a view whose first enabled recogniser is used, narrowed by
// "kind" when that is given. "kind" is compared with the recogniser's className(). A bar item has
// no recognisers and ends in the 404.
ActionResult gesture(Driver& driver, const json& r, const Target& t) {
    auto g = t.gesture;
    std::string kind;
    if (!g && t.view) {
        (void)textField(r, "kind", kind);
        for (const auto& candidate : t.view->gestureRecognizers())
            if (candidate->isEnabled() && (kind.empty() || candidate->className() == kind)) {
                g = candidate;
                break;
            }
    }
    if (!g) return fail(404, "no such gesture recogniser");
    // performAction hands gestures over before its own reachability test, so the test is made
    // here, on the view that the chosen recogniser belongs to.
    if (auto reason = driver.unreachableReason(g->view())) return fail(409, *reason);
    if (auto pan = std::dynamic_pointer_cast<PanGestureRecognizer>(g)) {
        // Entries of "translations" that are not pairs of numbers are skipped, not refused:
        // [[0,0],["a",1],[10,5]] leaves two moves.
        std::vector<Point> moves;
        if (auto it = r.find("translations"); it != r.end() && it->is_array())
            for (const auto& p : *it)
                if (p.is_array() && p.size() == 2 && p[0].is_number() && p[1].is_number())
                    moves.push_back(Point{p[0].get<double>(), p[1].get<double>()});
        // With no usable entry the pan starts at 0,0 and goes 40 to the right.
        if (moves.empty()) moves = {Point{0, 0}, Point{40, 0}};
        return done(driver.firePan(pan, moves, Point{0, 0}));
    }
    if (std::dynamic_pointer_cast<LongPressGestureRecognizer>(g)) return done(driver.fireLongPress(g));
    // Recognisers that are neither pan nor long press are fired as a tap.
    return done(driver.fireTap(g));
}

// A row dragged by its reorder control: a table with `from` and `to` (rows of `section`, 0 when
// not given), or the row's cell with `to`.  A row that cannot move, or a drop the table refuses,
// is 409 with the reason.
ActionResult moveRow(Driver& driver, const json& r, const Target& t, const std::shared_ptr<TableView>& table) {
    // intField leaves the 0 in place when "section" is missing or not an integer.
    int64_t section = 0;
    (void)intField(r, "section", section);
    IndexPath from{section, 0};
    IndexPath to{section, 0};
    // A cell supplies its own place, so "section" and "from" in the request are ignored for it.
    // The destination takes the same section: {section 1, row 2} with "to" 0 goes to {1, 0}. A
    // move therefore stays within one section.
    if (auto cell = as<TableViewCell>(t)) {
        auto found = table->indexPathForCell(cell.get());
        if (!found) return fail(409, "not a row of a table");
        from = *found;
        to.section = from.section;
    } else if (!intField(r, "from", from.row)) {
        return fail(400, "from and to");
    }
    if (!intField(r, "to", to.row)) return fail(400, "from and to");
    if (!table->isEditing()) return fail(409, "the table is not editing");
    auto source = table->dataSource();
    // The section is checked before its row count is asked for, and the row before isRowShown, so
    // neither call is made with an index out of range.
    if (from.section < 0 || from.section >= table->numberOfSections() || from.row < 0 ||
        from.row >= table->numberOfRowsInSection(from.section) || !table->isRowShown(from))
        return fail(409, "no such row");
    if (!source || !source->tableViewCanMoveRowAtIndexPath(*table, from)) return fail(409, "this row cannot move");
    // Dropping a row on its own place is a 200 without effect and never reaches the driver.
    if (to == from) return done(false);
    // landed begins as the source so that a row that ends where it began can be told from a move.
    // With from 2 and to 5, a landed row of 5 is a success, while 2 is answered with 409.
    IndexPath landed = from;
    if (!driver.moveRow(table, from, to, &landed)) return fail(409, "no such place to move the row to");
    if (landed == from) return fail(409, "the row cannot move there");
    return done(true);
}

}  // namespace

ActionResult performAction(const json& r, const std::shared_ptr<Window>& window) {
    PLATFORM_UI_MAIN_ONLY("webui::performAction");
    if (!r.is_object()) return fail(400, "the body is not a JSON object");
    std::string action;
    if (!textField(r, "action", action)) return fail(400, "no action");
    Driver driver(window);

    // Actions on what is on top of the screen, without a target.
    if (action == "alertAction") {
        std::string title;
        if (!textField(r, "title", title)) return fail(400, "no title");
        // Tested apart from the tap, so that a missing alert is a 404 and not merely "no effect".
        if (!driver.presentedAlert()) return fail(404, "no alert is shown");
        return done(driver.tapAlertAction(title));
    }
    if (action == "alertText") {
        int64_t index = 0;
        std::string text;
        // The sign is checked before the cast to size_t below, where -1 would become a huge index.
        if (!intField(r, "index", index) || index < 0 || !textField(r, "text", text)) return fail(400, "index and text");
        auto alert = driver.presentedAlert();
        // With one text field, index 0 passes and index 1 is a 404.
        if (!alert || static_cast<std::size_t>(index) >= alert->textFields().size()) return fail(404, "no such field");
        return done(driver.fillAlertTextField(static_cast<std::size_t>(index), text));
    }
    if (action == "activity") {
        std::string type;
        if (!textField(r, "type", type)) return fail(400, "no type");
        return done(driver.performActivity(type));
    }
    if (action == "back") return done(driver.tapBack());
    if (action == "pickMedia" || action == "cancelMedia") {
        auto picker = std::dynamic_pointer_cast<ImagePickerController>(driver.visibleViewController());
        if (!picker) return fail(404, "no image picker");
        // Cancelling needs no index, so it is served before the index is required.
        if (action == "cancelMedia") return done(picker->userCancel());
        int64_t index = 0;
        if (!intField(r, "index", index) || index < 0) return fail(400, "no index");
        return done(picker->userPickLibraryItem(static_cast<std::size_t>(index)));
    }

    // An action missing from this list is refused before its target is looked at. A new targeted
    // action needs an entry here and a branch below: an entry alone would fall through to the last
    // return, which swipes a row to delete it.
    static const std::vector<std::string> kTargeted = {"tap",  "fill",      "edit",       "focus",        "return",
                                                       "setOn", "step",     "segment",    "pick",         "selectRow",
                                                       "swipeDelete", "rowAction", "gesture", "cancel",
                                                       "moveRow", "pullToRefresh"};
    if (std::find(kTargeted.begin(), kTargeted.end(), action) == kTargeted.end()) return fail(400, "unknown action");
    auto spec = r.find("target");
    if (spec == r.end()) return fail(400, "no target");
    Target t;
    // resolve() returns either 404 or 400 on failure, and the reason follows from which it was.
    if (int status = resolve(driver, *spec, t)) return fail(status, status == 404 ? "no such target" : "bad target");
    // Must come before the view tests below, as the target may be a bare recogniser and gesture()
    // makes its own reachability test.
    if (action == "gesture") return gesture(driver, r, t);
    // The focused field's input view lies outside the window, so it is exempt from the test for
    // views within it.
    if (t.view && t.view != driver.focusedInputView())
        if (auto reason = driver.unreachableReason(t.view)) return fail(409, *reason);
    // A bar item is not a view that could be tested for reach, so its enabled state is what
    // decides.
    if (t.item && !t.item->isEnabled()) return fail(409, "disabled");
    if (action == "tap") return tap(driver, t);
    // tap() is the last action that accepts a bar item or recogniser; the branches below may rely
    // on view being set.
    if (!t.view) return fail(409, "not a view");

    if (action == "fill") {
        std::string text;
        if (!textField(r, "text", text)) return fail(400, "no text");
        if (auto f = as<TextField>(t)) return done(driver.fillTextField(f, text));
        if (auto v = as<TextView>(t)) {
            // A text view takes focus before its text is replaced, as typing would require; when
            // focus is refused the text stays as it was.
            if (!driver.focus(v)) return done(false);
            // Replaces the whole text, so the range must span it in UTF-16 units: a letter
            // followed by an emoji from beyond the basic plane counts 1 + 2 = 3.
            return done(v->replaceCharacters(TextRange{0, foundation::text::utf16Length(v->text())}, text));
        }
        if (auto s = as<SearchBar>(t)) return done(driver.typeInSearchBar(s, text));
        return fail(409, "not a text field");
    }
    if (action == "edit") {
        int64_t location = 0;
        int64_t length = 0;
        std::string text;
        // Negative numbers are refused here because both values are cast to size_t for the range.
        if (!intField(r, "location", location) || !intField(r, "length", length) || location < 0 || length < 0 ||
            !textField(r, "text", text))
            return fail(400, "location, length and text");
        auto f = as<TextField>(t);
        if (!f) return fail(409, "not a text field");
        return done(driver.editText(
            f, TextRange{static_cast<std::size_t>(location), static_cast<std::size_t>(length)}, text));
    }
    if (action == "focus") return done(driver.focus(t.view));
    if (action == "cancel") {
        auto bar = as<SearchBar>(t);
        if (!bar) return fail(409, "not a search bar");
        // A search bar without its cancel button is a 200 without effect, since there is nothing
        // to press.
        if (!bar->showsCancelButton()) return done(false);
        bar->pressCancel();
        return done(true);
    }
    if (action == "return") {
        auto f = as<TextField>(t);
        if (!f) return fail(409, "not a text field");
        // Return goes to the field that has the keyboard, so a field without focus is focused
        // first; if that fails, nothing is pressed.
        if (!f->isFirstResponder() && !driver.focus(f)) return done(false);
        return done(driver.pressReturn(f));
    }
    if (action == "setOn") {
        auto it = r.find("on");
        auto sw = as<Switch>(t);
        // Only a JSON true or false is accepted; 1 or "true" is a 400.
        if (it == r.end() || !it->is_boolean()) return fail(400, "no on");
        if (!sw) return fail(409, "not a switch");
        return done(driver.setSwitch(sw, it->get<bool>()));
    }
    if (action == "step") {
        std::string direction = "up";
        (void)textField(r, "direction", direction);
        auto st = as<Stepper>(t);
        if (!st) return fail(409, "not a stepper");
        if (direction != "up" && direction != "down") return fail(400, "direction is up or down");
        return done(direction == "up" ? driver.stepUp(st) : driver.stepDown(st));
    }
    if (action == "segment") {
        int64_t index = 0;
        if (!intField(r, "index", index)) return fail(400, "no index");
        auto seg = as<SegmentedControl>(t);
        if (!seg) return fail(409, "not a segmented control");
        return done(driver.selectSegment(seg, index));
    }
    if (action == "pick") {
        int64_t row = 0;
        // "component" is optional and stays 0, the first column, when it is not given.
        int64_t component = 0;
        if (!intField(r, "row", row)) return fail(400, "no row");
        (void)intField(r, "component", component);
        auto picker = as<PickerView>(t);
        if (!picker) return fail(409, "not a picker");
        return done(driver.pickRow(picker, row, component));
    }
    // selectRow, swipeDelete and rowAction: a table with {section, row}, or a cell.
    auto table = tableOf(t);
    // Served before the null test below, because for a refresh control tableOf() gives null and
    // the table is found as the control's superview.
    if (action == "pullToRefresh") {
        // The table, or its refresh control.
        if (auto control = as<RefreshControl>(t)) table = std::dynamic_pointer_cast<TableView>(control->superview());
        if (!table) return fail(409, "not a table");
        if (!table->refreshControl()) return fail(409, "the table has no refresh control");
        return done(driver.pullToRefresh(table));
    }
    if (!table) return fail(409, "not a table");
    if (action == "moveRow") return moveRow(driver, r, t, table);
    IndexPath ip{0, 0};
    // A cell's own index path wins over "section" and "row" in the request; for a table both
    // numbers are required.
    if (auto cell = as<TableViewCell>(t)) {
        auto found = table->indexPathForCell(cell.get());
        if (!found) return fail(409, "not a row of a table");
        ip = *found;
    } else if (!intField(r, "section", ip.section) || !intField(r, "row", ip.row)) {
        return fail(400, "section and row");
    }
    if (action == "selectRow") return done(driver.selectRow(table, ip));
    if (action == "rowAction") {
        std::string title;
        if (!textField(r, "title", title)) return fail(400, "no title");
        return done(driver.tapRowAction(table, ip, title));
    }
    // The earlier branches have returned for the other names in kTargeted, so the action here is
    // "swipeDelete".
    return done(driver.swipeToDelete(table, ip));
}

}  // namespace platform::webui
