/*
 * Operates the interface as a user would: it finds views and bar items on the visible screen, then
 * taps, types, selects or makes gestures on them. The window and the visible root are looked up
 * anew on each call, so a view found earlier may be out of reach after a push or a presentation.
 * Finders return null when nothing matches, and actions return false when the target is missing or
 * refuses. Text and value actions go through the controls' own methods and events, so the
 * application's handlers run.
 */
#include "platform/ui/Driver.h"

#include "platform/foundation/Text.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/ScreenDump.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
// Visits a view before its subviews and stops at the first match. A hidden view, or one with alpha
// of 0.01 or less, cuts off its whole subtree, so a visible child of a hidden parent is not found.
std::shared_ptr<View> depthFirst(const std::shared_ptr<View>& v, const std::function<bool(const View&)>& match) {
    if (!v || v->isHidden() || v->alpha() <= 0.01) return nullptr;
    if (match(*v)) return v;
    for (const auto& s : v->subviews())
        if (auto found = depthFirst(s, match)) return found;
    return nullptr;
}
}  // namespace

Driver::Driver(std::shared_ptr<Window> window) : window_(window), explicitWindow_(static_cast<bool>(window)) {}

std::shared_ptr<Window> Driver::window() const {
    // A driver made for a given window never falls back to the key window: once that window is
    // gone the result is null. Without one, the key window is asked for each time and may change
    // between calls.
    return explicitWindow_ ? window_.lock() : Application::shared().keyWindow();
}

std::shared_ptr<ViewController> Driver::visibleViewController() const {
    PLATFORM_UI_MAIN_ONLY("Driver::visibleViewController");
    auto w = window();
    return w ? w->visibleViewController() : nullptr;
}

std::shared_ptr<AlertController> Driver::presentedAlert() const {
    // Null unless the visible controller itself is an alert, so an alert that has something else
    // on top of it is not reported.
    return std::dynamic_pointer_cast<AlertController>(visibleViewController());
}

std::string Driver::dump() const { return ScreenDump::describeWindow(window()); }

std::shared_ptr<View> Driver::visibleRoot() const {
    auto vc = visibleViewController();
    // With no controller on screen the window itself is searched.
    if (!vc) return window();
    // A navigation stack's bar belongs to the visible screen too.
    if (auto nav = vc->navigationController(); nav && nav->isViewLoaded()) return nav->view();
    return vc->view();
}

std::shared_ptr<View> Driver::findView(const std::function<bool(const View&)>& match) const {
    PLATFORM_UI_MAIN_ONLY("Driver::findView");
    // Pending layout runs first so that the search sees the tree as layoutSubviews leaves it. The
    // root is then looked up again.
    if (auto root = visibleRoot()) root->layoutIfNeeded();
    return depthFirst(visibleRoot(), match);
}

std::shared_ptr<View> Driver::findByAccessibilityIdentifier(const std::string& identifier) const {
    return findView([&](const View& v) { return v.accessibilityIdentifier() == identifier; });
}

std::shared_ptr<Button> Driver::findButton(const std::string& title) const {
    // The match has already tested the type, so this cast just restores it. Titles must be equal
    // in full; of several equal ones the first in depth-first order wins.
    return std::dynamic_pointer_cast<Button>(findView([&](const View& v) {
        auto b = dynamic_cast<const Button*>(&v);
        return b && b->currentTitle() == title;
    }));
}

std::shared_ptr<TableView> Driver::findTableView() const {
    return std::dynamic_pointer_cast<TableView>(
        findView([](const View& v) { return dynamic_cast<const TableView*>(&v) != nullptr; }));
}

std::vector<std::string> Driver::visibleTexts() const {
    std::vector<std::string> out;
    // findView serves as a plain walk here: the lambda answers false throughout, so no view stops
    // it and the result is dropped. Texts come out in depth-first order, and duplicates are kept.
    findView([&](const View& v) {
        if (auto l = dynamic_cast<const Label*>(&v); l && !l->text().empty()) out.push_back(l->text());
        // A button adds its own title just when it has no subviews. Where a label inside the
        // button shows the title, the label test above reports it, and adding it here too would
        // list it twice.
        if (auto b = dynamic_cast<const Button*>(&v); b && !b->currentTitle().empty() && b->subviews().empty())
            out.push_back(b->currentTitle());
        // Whether there is text is judged by text(), but what goes into the list is
        // displayedText(), the field's own version for the screen.
        if (auto f = dynamic_cast<const TextField*>(&v); f && !f->text().empty()) out.push_back(f->displayedText());
        if (auto t = dynamic_cast<const TextView*>(&v); t && !t->text().empty()) out.push_back(t->text());
        return false;
    });
    return out;
}

// The items of the toolbars and navigation bars on screen that are views of their own (a screen's
// own bar rather than its navigation controller's).
void Driver::collectShownBarItems(std::vector<std::shared_ptr<BarButtonItem>>& items) const {
    // Another full walk through findView, ended by the false at the bottom. Items are appended to
    // what the caller has gathered so far, without removing duplicates.
    findView([&](const View& v) {
        if (auto bar = dynamic_cast<const Toolbar*>(&v)) {
            items.insert(items.end(), bar->items().begin(), bar->items().end());
        } else if (auto navigation = dynamic_cast<const NavigationBar*>(&v)) {
            if (auto top = navigation->topItem()) {
                items.insert(items.end(), top->leftBarButtonItems().begin(), top->leftBarButtonItems().end());
                items.insert(items.end(), top->rightBarButtonItems().begin(), top->rightBarButtonItems().end());
            }
        }
        return false;
    });
    // The bar above the keyboard of the field being edited on the visible screen.
    if (auto field = std::dynamic_pointer_cast<TextField>(Responder::currentFirstResponder())) {
        auto root = visibleRoot();
        // A field on a screen beneath the visible one can still be first responder; its accessory
        // bar is left out.
        if (root && field->isDescendantOfView(root.get()))
            if (auto bar = std::dynamic_pointer_cast<Toolbar>(field->inputAccessoryView()))
                items.insert(items.end(), bar->items().begin(), bar->items().end());
    }
}

std::shared_ptr<BarButtonItem> Driver::findBarItem(const std::string& key) const {
    auto vc = visibleViewController();
    if (!vc) return nullptr;
    std::vector<std::shared_ptr<BarButtonItem>> items;
    // Climbs from the visible controller through its parents, so the innermost items come first
    // and win when two share a key.
    for (auto c = vc; c; c = c->parentViewController()) {
        auto item = c->navigationItem();
        items.insert(items.end(), item->leftBarButtonItems().begin(), item->leftBarButtonItems().end());
        items.insert(items.end(), item->rightBarButtonItems().begin(), item->rightBarButtonItems().end());
        // The toolbar of a navigation controller counts only while it is not hidden.
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(c); nav && !nav->isToolbarHidden())
            items.insert(items.end(), nav->toolbar()->items().begin(), nav->toolbar()->items().end());
    }
    collectShownBarItems(items);
    // The key may be a title or an accessibility identifier, and the first match is returned. The
    // order of gathering is therefore the order of preference: controllers from the inside out,
    // bars that are views, then the bar above the keyboard.
    for (const auto& i : items)
        if (i->displayTitle() == key || i->accessibilityIdentifier() == key) return i;
    return nullptr;
}

namespace {
// Unlike depthFirst this ignores hidden and alpha, so an identity also finds a view that cannot be
// seen. Ask unreachableReason before treating the result as usable.
std::shared_ptr<View> anyView(const std::shared_ptr<View>& v, uint64_t identity) {
    if (!v) return nullptr;
    if (v->identity() == identity) return v;
    for (const auto& s : v->subviews())
        if (auto found = anyView(s, identity)) return found;
    return nullptr;
}

// Gathers from a whole controller tree, on screen or not: each controller's own items, then its
// children, then what it presents. Back items and hidden toolbars are included, which findBarItem
// leaves out. The null check ends the recursion where nothing is presented.
void collectItems(const std::shared_ptr<ViewController>& vc, std::vector<std::shared_ptr<BarButtonItem>>& out) {
    if (!vc) return;
    auto item = vc->navigationItem();
    out.insert(out.end(), item->leftBarButtonItems().begin(), item->leftBarButtonItems().end());
    out.insert(out.end(), item->rightBarButtonItems().begin(), item->rightBarButtonItems().end());
    if (auto back = item->backBarButtonItem()) out.push_back(back);
    // A navigation controller whose view is not loaded adds no toolbar items.
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc); nav && nav->isViewLoaded())
        out.insert(out.end(), nav->toolbar()->items().begin(), nav->toolbar()->items().end());
    for (const auto& child : vc->childViewControllers()) collectItems(child, out);
    collectItems(vc->presentedViewController(), out);
}
}  // namespace

std::shared_ptr<View> Driver::viewWithIdentity(uint64_t identity) const {
    PLATFORM_UI_MAIN_ONLY("Driver::viewWithIdentity");
    return anyView(window(), identity);
}

std::shared_ptr<BarButtonItem> Driver::barItemWithIdentity(uint64_t identity) const {
    PLATFORM_UI_MAIN_ONLY("Driver::barItemWithIdentity");
    auto w = window();
    if (!w) return nullptr;
    std::vector<std::shared_ptr<BarButtonItem>> items;
    collectItems(w->rootViewController(), items);
    // An item may now be in the list twice; that does no harm, as the search below returns the
    // first with the identity.
    collectShownBarItems(items);
    for (const auto& i : items)
        if (i->identity() == identity) return i;
    return nullptr;
}

Rect Driver::frameInWindow(const View& view) {
    Rect r = view.frame();
    // Adds the frame origins of the ancestors but stops before the topmost one, whose own origin
    // does not belong in its own coordinates. A view at (10, 20) inside a container at (5, 100) in
    // the window gives (15, 120). For a direct child of the window the loop does not run and the
    // frame is returned as it is.
    for (const View* v = view.superviewPointer(); v && v->superviewPointer(); v = v->superviewPointer()) {
        r.origin.x += v->frame().origin.x;
        r.origin.y += v->frame().origin.y;
    }
    return r;
}

namespace {
// Display-only kinds let touches through unless something listens on them.
bool takesTouchesAt(const View& v, Point p) {
    if (!v.acceptsTouches()) return false;
    if ((dynamic_cast<const Label*>(&v) || dynamic_cast<const ImageView*>(&v)) && v.gestureRecognizers().empty())
        return false;
    const Rect r = Driver::frameInWindow(v);
    // An empty frame takes no touches, whatever the point.
    return r.size.width > 0 && r.size.height > 0 && r.contains(p);
}

// Whether a view painted after `target` (later in depth-first order, not inside it) takes the
// touch at `p`.
bool coveredAt(const View& root, const View& target, Point p) {
    // Set once the walk reaches the target. For siblings A, B and C with B as the target, A is
    // visited too early to count, B's subtree is skipped, and C covers B if it takes touches at
    // the point. Ancestors of the target are visited before it, so they do not count either.
    bool passed = false;
    bool covered = false;
    std::function<void(const View&)> walk = [&](const View& v) {
        // Also ends the rest of the walk quickly once a cover has been found, since the recursion
        // cannot simply break out.
        if (covered || v.isHidden() || v.alpha() <= 0.01) return;
        if (&v == &target) {
            passed = true;  // its own subviews are part of it
            return;
        }
        if (passed && takesTouchesAt(v, p)) {
            covered = true;
            return;
        }
        for (const auto& s : v.subviews()) walk(*s);
    };
    walk(root);
    return covered;
}
}  // namespace

std::optional<std::string> Driver::unreachableReason(const std::shared_ptr<View>& view) const {
    PLATFORM_UI_MAIN_ONLY("Driver::unreachableReason");
    auto w = window();
    // The checks run from the broadest to the narrowest and the first failure names the reason; a
    // view that is both hidden and disabled reports "hidden". nullopt means that no reason was
    // found.
    if (!view || !w || !view->isDescendantOfView(w.get())) return std::string("not in the window");
    if (!view->isEffectivelyVisible()) return std::string("hidden");
    if (auto c = std::dynamic_pointer_cast<Control>(view); c && !c->isEnabled()) return std::string("disabled");
    if (!view->acceptsTouches()) return std::string("disabled");
    auto root = visibleRoot();
    // The root is compared separately so that the root itself counts as on screen, however
    // isDescendantOfView treats a view and itself.
    bool onVisibleScreen = root && (view.get() == root.get() || view->isDescendantOfView(root.get()));
    // A screen presented over part of the screen (an alert, a sheet) leaves the one below visible
    // but out of reach.
    if (!onVisibleScreen) return std::string("covered");
    const Rect r = frameInWindow(*view);
    // Tests the centre alone: a frame at (10, 20) sized 100 by 40 is probed at (60, 40), so a view
    // overlapping just a corner does not count. A view without area has no centre to probe and
    // skips the test.
    if (r.size.width > 0 && r.size.height > 0 && coveredAt(*w, *view, Point{r.midX(), r.midY()}))
        return std::string("covered");
    return std::nullopt;
}

bool Driver::tap(const std::shared_ptr<Control>& control) {
    PLATFORM_UI_MAIN_ONLY("Driver::tap");
    if (!control || !control->isEnabled() || !control->acceptsTouches()) return false;
    // A switch is flipped through setSwitch, which sends ValueChanged in place of the touch events
    // below.
    if (auto sw = std::dynamic_pointer_cast<Switch>(control)) return setSwitch(sw, !sw->isOn());
    control->sendActionsForControlEvents(ControlEvent::TouchDown);
    // Both events go out in one call so that an action registered for the two of them runs once;
    // two calls would run it twice.
    control->sendActionsForControlEvents(ControlEvent::TouchUpInside | ControlEvent::PrimaryActionTriggered);
    return true;
}

bool Driver::tapButton(const std::string& title) { return tap(findButton(title)); }

bool Driver::tap(const std::shared_ptr<BarButtonItem>& item) {
    PLATFORM_UI_MAIN_ONLY("Driver::tap");
    if (item && item->customView()) {
        // A control used as the custom view receives the tap itself, with its own enabled checks.
        // A custom view of another kind falls through to the item's tap().
        if (auto c = std::dynamic_pointer_cast<Control>(item->customView())) return tap(c);
    }
    return item && item->tap();
}

bool Driver::tapBarItem(const std::string& key) { return tap(findBarItem(key)); }

bool Driver::tapBack() {
    PLATFORM_UI_MAIN_ONLY("Driver::tapBack");
    auto vc = visibleViewController();
    auto nav = vc ? vc->navigationController() : nullptr;
    // Going back needs a screen to return to, hence at least two controllers, and a visible bar to
    // hold the back button. The next line rules out a top screen that hides the button.
    if (!nav || nav->viewControllers().size() < 2 || nav->isNavigationBarHidden()) return false;
    if (nav->topViewController()->navigationItem()->hidesBackButton()) return false;
    // A null result means nothing was popped, which counts as failure.
    return nav->popViewControllerAnimated(true) != nullptr;
}

bool Driver::setSwitch(const std::shared_ptr<Switch>& control, bool on) {
    PLATFORM_UI_MAIN_ONLY("Driver::setSwitch");
    // Asking for the state the switch already has is refused too, so false can mean "no change"
    // and no ValueChanged is sent.
    if (!control || !control->isEnabled() || !control->acceptsTouches() || control->isOn() == on) return false;
    // The value is set before the event so that handlers read the new one.
    control->setOn(on, true);
    control->sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

bool Driver::stepUp(const std::shared_ptr<Stepper>& stepper) {
    // Sends no event itself; the step is left to increment(), whose result is returned.
    return stepper && stepper->isEnabled() && stepper->acceptsTouches() && stepper->increment();
}

bool Driver::stepDown(const std::shared_ptr<Stepper>& stepper) {
    return stepper && stepper->isEnabled() && stepper->acceptsTouches() && stepper->decrement();
}

bool Driver::selectSegment(const std::shared_ptr<SegmentedControl>& control, int64_t index) {
    PLATFORM_UI_MAIN_ONLY("Driver::selectSegment");
    if (!control || !control->isEnabled() || !control->acceptsTouches() || !control->isEnabledForSegment(index))
        return false;
    // Choosing the current segment again changes nothing, so no event is sent and the result is
    // false.
    if (control->selectedSegmentIndex() == index) return false;
    control->setSelectedSegmentIndex(index);
    control->sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

bool Driver::pickRow(const std::shared_ptr<PickerView>& picker, int64_t row, int64_t component) {
    PLATFORM_UI_MAIN_ONLY("Driver::pickRow");
    if (!picker) return false;
    // A picker may stand in for the keyboard as a field's input view, without being visible in the
    // window's own tree; it counts as shown while that field is being edited.
    const bool shown = picker->isEffectivelyVisible() || picker == focusedInputView();
    return shown && picker->pick(row, component);
}

std::shared_ptr<View> Driver::focusedInputView() const {
    PLATFORM_UI_MAIN_ONLY("Driver::focusedInputView");
    auto field = std::dynamic_pointer_cast<TextField>(Responder::currentFirstResponder());
    auto root = visibleRoot();
    // The input view counts only while its field is visible on the current screen, not when a
    // screen beneath still has the focus.
    if (!field || !root || !field->isDescendantOfView(root.get()) || !field->isEffectivelyVisible()) return nullptr;
    return field->inputView();
}

bool Driver::fillTextField(const std::shared_ptr<TextField>& field, const std::string& text) {
    PLATFORM_UI_MAIN_ONLY("Driver::fillTextField");
    if (!field || !field->isEnabled() || !field->acceptsTouches()) return false;
    if (!field->becomeFirstResponder()) return false;
    // Replaces the entire text in one edit. Ranges count UTF-16 units, so "abc" gives location 0
    // and length 3.
    return field->replaceCharacters(TextRange{0, foundation::text::utf16Length(field->text())}, text);
}

bool Driver::typeText(const std::shared_ptr<TextField>& field, const std::string& text) {
    PLATFORM_UI_MAIN_ONLY("Driver::typeText");
    if (!field || !field->isEnabled() || !field->acceptsTouches()) return false;
    if (!field->becomeFirstResponder()) return false;
    bool any = false;
    const auto units = foundation::text::toUtf16(text);
    // Sends one edit per character, as a keyboard does, so the field's handling runs for each;
    // fillTextField makes a single edit.
    for (std::size_t i = 0; i < units.size(); ++i) {
        // A high surrogate and the unit after it form one character and must travel together, or
        // each half would be converted alone. A letter followed by an emoji outside the basic
        // plane is three units, typed in steps of one and two.
        std::size_t n = (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size()) ? 2 : 1;
        const std::string ch = foundation::text::fromUtf16(std::u16string_view(units).substr(i, n));
        i += n - 1;
        // The insertion point is measured again on each pass, because an earlier edit may have
        // been refused or altered by the field. The call stands left of || so that it still runs
        // once any is true; the result says whether at least one edit was accepted.
        any = field->replaceCharacters(TextRange{foundation::text::utf16Length(field->text()), 0}, ch) || any;
    }
    return any;
}

bool Driver::pressReturn(const std::shared_ptr<TextField>& field) {
    PLATFORM_UI_MAIN_ONLY("Driver::pressReturn");
    // Does not take the focus: the field must already be first responder.
    return field && field->isFirstResponder() && field->pressReturn();
}

bool Driver::typeText(const std::shared_ptr<TextView>& view, const std::string& text) {
    PLATFORM_UI_MAIN_ONLY("Driver::typeText");
    if (!view || !view->acceptsTouches() || !view->becomeFirstResponder()) return false;
    // Appends the text at the end in a single edit, not character by character as for a field.
    return view->replaceCharacters(TextRange{foundation::text::utf16Length(view->text()), 0}, text);
}

bool Driver::typeInSearchBar(const std::shared_ptr<SearchBar>& bar, const std::string& text) {
    PLATFORM_UI_MAIN_ONLY("Driver::typeInSearchBar");
    if (!bar || !bar->acceptsTouches()) return false;
    bar->typeText(text);
    // True means the text was handed to the bar, not that the bar accepted it.
    return true;
}

bool Driver::editText(const std::shared_ptr<TextField>& field, TextRange range, const std::string& text) {
    PLATFORM_UI_MAIN_ONLY("Driver::editText");
    if (!field || !field->isEnabled() || !field->acceptsTouches()) return false;
    // A field that has the focus keeps it, without a second becomeFirstResponder call.
    if (!field->isFirstResponder() && !field->becomeFirstResponder()) return false;
    const auto length = foundation::text::utf16Length(field->text());
    // Compares by subtraction, since location + length could overflow; the first test keeps the
    // subtraction from going below zero. With five units, location 3 and length 2 pass, while
    // length 3 fails because 3 > 2.
    if (range.location > length || range.length > length - range.location) return false;
    return field->replaceCharacters(range, text);
}

bool Driver::focus(const std::shared_ptr<View>& view) {
    PLATFORM_UI_MAIN_ONLY("Driver::focus");
    if (!view || !view->acceptsTouches() || !view->canBecomeFirstResponder()) return false;
    if (auto c = std::dynamic_pointer_cast<Control>(view); c && !c->isEnabled()) return false;
    // A view that already has the focus counts as success.
    return view->isFirstResponder() || view->becomeFirstResponder();
}

bool Driver::endEditing() {
    PLATFORM_UI_MAIN_ONLY("Driver::endEditing");
    auto fr = Responder::currentFirstResponder();
    // False when nothing has the focus or the responder refuses to give it up.
    return fr && fr->resignFirstResponder();
}

bool Driver::selectRow(const std::shared_ptr<TableView>& table, const IndexPath& indexPath) {
    return table && table->userSelectRow(indexPath);
}

// Acts on the first table found on the visible screen; with several tables, pass the one you mean.
bool Driver::selectRow(const IndexPath& indexPath) { return selectRow(findTableView(), indexPath); }

bool Driver::swipeToDelete(const std::shared_ptr<TableView>& table, const IndexPath& indexPath) {
    return table && table->acceptsTouches() && table->userSwipeToDelete(indexPath);
}

bool Driver::tapRowAction(const std::shared_ptr<TableView>& table, const IndexPath& indexPath,
                          const std::string& title) {
    return table && table->acceptsTouches() && table->userTapRowAction(indexPath, title);
}

bool Driver::moveRow(const std::shared_ptr<TableView>& table, const IndexPath& from, const IndexPath& to,
                     IndexPath* landed) {
    // landed is handed on to the table; if a check before userMoveRow fails, it is left as the
    // caller set it.
    return table && table->acceptsTouches() && table->userMoveRow(from, to, landed);
}

bool Driver::pullToRefresh(const std::shared_ptr<TableView>& table) {
    return table && table->acceptsTouches() && table->refreshControl() && table->refreshControl()->pull();
}

bool Driver::selectItem(const std::shared_ptr<CollectionView>& collection, const IndexPath& indexPath) {
    return collection && collection->userSelectItem(indexPath);
}

bool Driver::tapAlertAction(const std::string& title) {
    auto alert = presentedAlert();
    return alert && alert->tapAction(title);
}

bool Driver::fillAlertTextField(std::size_t index, const std::string& text) {
    auto alert = presentedAlert();
    // The index counts from 0 and must be below the number of fields.
    if (!alert || index >= alert->textFields().size()) return false;
    return fillTextField(alert->textFields()[index], text);
}

std::optional<std::string> Driver::alertMessage() const {
    auto alert = presentedAlert();
    // nullopt covers two cases: no alert on top, or an alert without a message.
    return alert ? alert->message() : std::nullopt;
}

bool Driver::performActivity(const std::string& typeOrTitle) {
    // Works only while the activity sheet itself is the visible controller.
    auto sheet = std::dynamic_pointer_cast<ActivityViewController>(visibleViewController());
    return sheet && sheet->userPerformActivity(typeOrTitle);
}

bool Driver::fireTap(const std::shared_ptr<GestureRecognizer>& recognizer) {
    PLATFORM_UI_MAIN_ONLY("Driver::fireTap");
    if (!recognizer || !recognizer->view() || !recognizer->view()->acceptsTouches()) return false;
    // A tap has no course, so the recogniser goes straight to Ended without a Began.
    return recognizer->drive(GestureState::Ended);
}

namespace {
// Whether the touch sequence still belongs to the recogniser: an action that disabled it (even if
// it enabled it again) cancelled the gesture, and the rest of the sequence is not delivered.
bool inProgress(const GestureRecognizer& recognizer) {
    return recognizer.state() == GestureState::Began || recognizer.state() == GestureState::Changed;
}
}  // namespace

bool Driver::fireLongPress(const std::shared_ptr<GestureRecognizer>& recognizer) {
    PLATFORM_UI_MAIN_ONLY("Driver::fireLongPress");
    if (!recognizer || !recognizer->view() || !recognizer->view()->acceptsTouches()) return false;
    if (!recognizer->drive(GestureState::Began)) return false;
    // The Began action may have ended the gesture already, so Ended is sent only if it is still
    // running. The result stays true either way, since the press was delivered.
    if (inProgress(*recognizer)) recognizer->drive(GestureState::Ended);
    return true;
}

bool Driver::firePan(const std::shared_ptr<PanGestureRecognizer>& recognizer, const std::vector<Point>& translations,
                     Point velocity) {
    PLATFORM_UI_MAIN_ONLY("Driver::firePan");
    if (!recognizer || !recognizer->view() || !recognizer->view()->acceptsTouches()) return false;
    if (translations.empty()) return false;
    // The movement is set before each step so that the action reads the values belonging to it.
    // Translations t0, t1 and t2 give Began with t0, Changed with t1 and t2, then Ended with t2
    // still set; a single one gives Began and Ended.
    recognizer->setMovement(translations.front(), velocity);
    if (!recognizer->drive(GestureState::Began)) return false;
    for (std::size_t i = 1; i < translations.size(); ++i) {
        // A cancelled gesture still returns true, because its beginning was delivered; the
        // remaining translations are dropped.
        if (!inProgress(*recognizer)) return true;
        recognizer->setMovement(translations[i], velocity);
        recognizer->drive(GestureState::Changed);
    }
    if (inProgress(*recognizer)) recognizer->drive(GestureState::Ended);
    return true;
}

}  // namespace platform::ui
