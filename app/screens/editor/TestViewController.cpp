// The test tree screen: construction, view set-up, the tree list, the hooks, the toolbox panel
// and opening and deleting the open test.

#include "app/screens/editor/TestViewController.h"

#include <cmath>
#include <mutex>

#include "app/run/AppDelegate.h"
#include "app/screens/editor/PeerAlert.h"
#include "app/screens/editor/ToolboxInterfaces.h"
#include "app/screens/editor/ToolboxLink.h"
#include "framework/runtime/GlobalSettings.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "platform/dispatch/Queue.h"
#include "platform/oslog/LogHandle.h"
#include "platform/persistence/ManagedObjectContext.h"
#include "platform/persistence/Predicate.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TransitionCoordinator.h"

namespace vetrix {

using namespace platform::ui;
namespace persistence = platform::persistence;
using platform::foundation::Value;
using trelmo::DataManager;
using trelmo::TestHeader;
using trelmo::TestUtilities;

namespace {

constexpr double kPanelCornerRadius = 10;
// Speeds for the edge drag. Above the first, a drag still in progress opens the panel at once; the
// second is the lower bar used when the finger lifts.
constexpr double kEdgePanVelocityOpen = 1000;
constexpr double kEdgePanVelocityRelease = 50;

// The test in the list's order: the statuses at which a test's toolbar is off screen.
bool toolbarOffScreenFor(std::int64_t status) {
    switch (status) {
        // Status 0 is also what statusOf returns when the test or its result is missing, so such a
        // test gets its toolbar off screen too.
        case 0:
        case 1:
        case 2:
        case 9:
        case 13:
        case 16:
            return true;
        default:
            return false;
    }
}

}  // namespace

TestViewController::TestViewController() : ViewController(kDescriptionName) {}

TestViewController::~TestViewController() = default;

// Depends on a shared_ptr already owning the screen: called from the constructor, shared_from_this
// would throw. The delegates, gesture targets and weak captures in this class go through it.
std::shared_ptr<TestViewController> TestViewController::self() {
    return std::dynamic_pointer_cast<TestViewController>(shared_from_this());
}

void TestViewController::log(const std::string& line) {
    static const auto handle = platform::oslog::LogHandle::make("com.vetrix.editor", "TestViewController");
    platform::oslog::write(handle, platform::oslog::LogType::Default, line);
}

void TestViewController::adoptToolbox(std::shared_ptr<platform::ui::ViewController> toolbox) {
    // Has to come before viewDidLoad, which builds the panel from toolbox_; a toolbox adopted
    // later gets its delegate but no panel there. One that is not a ToolboxLink is kept without a
    // delegate.
    toolbox_ = std::move(toolbox);
    if (auto link = std::dynamic_pointer_cast<ToolboxLink>(toolbox_))
        link->setDelegate(std::static_pointer_cast<TMTestDelegate>(self()));
}

// The peer link registers its test delegate here once the link exists in the program; until
// then nothing can ask this screen to run a stored test but the tests.
// The screen made last hears the peer link.
void TestViewController::commonInit() {
    auto delegate = AppDelegate::shared();
    auto manager = delegate ? delegate->multipeerManager() : nullptr;
    if (manager) manager->setTestDelegate(std::static_pointer_cast<TMTestDelegate>(self()));
}

void TestViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The flag is static, so this clean-up of running tests happens once per process and not for
    // each screen; a second screen loaded during a run does not repeat it.
    static std::once_flag cleaned;
    std::call_once(cleaned, [] { (void)DataManager::sharedInstance().cleanRunningTestsAndIncludeZyk(false); });

    auto table = this->table();
    if (table) table->setContentInset(EdgeInsets{25, 0, 0, 0});
    testEditingMode_ = kModeDefault;
    expandedTestHeaderIdentifiers_.clear();
    fileOverwriteOption_ = 0;

    // The toolbox panel lies under the table container, which slides aside to uncover it.
    auto root = view();
    if (toolbox_) {
        // Subview index 0 puts the panel behind the views already in the root, so it is covered
        // until the container moves.
        navController_ = std::make_shared<NavigationController>(toolbox_);
        auto panel = navController_->view();
        root->insertSubview(panel, 0);
        panel->setFrame(root->frame());
    }
    if (auto container = testTableContainerView.lock()) container->setFrame(root->frame());

    if (auto delegate = AppDelegate::shared()) delegate->copyScriptsToDocumentRoot();
    addTrelmoMenu();
    updateUserInterface();
    addEdgeSwipeGesture();
    fetchEnumsForTestSettings();
    if (auto b = toolboxButton.lock()) b->setEnabled(true);
    if (auto b = deleteButton.lock())
        b->setTintColor(trelmo::GlobalSettings::sharedSettings().isInternalInstall() ? root->tintColor()
                                                                                     : Color::clearColor());
    if (table) {
        auto footer = std::make_shared<View>(Rect(0, 0, 0, 0));
        const auto background = Color::white(0.98);
        footer->setBackgroundColor(background);
        table->setTableFooterView(footer);
        table->setBackgroundColor(background);
        table->setSeparatorColor(Color::white(0.5, 0.5));
    }
    const std::pair<std::weak_ptr<BarButtonItem>*, const char*> ids[] = {
        {&toolboxButton, "TestViewControllerShowToolboxButton"},
        {&editingToolsButton, "TestViewControllerShowEditingToolsButton"},
        {&shareButton, "TestViewControllerShareButton"},
        {&showMenuButton, "TestViewControllerShowMenuButton"},
        {&deleteAndGroupButton, "TestViewControllerDeleteAndGroupButton"},
        {&reorderButton, "TestViewControllerReorderButton"},
    };
    for (auto& [item, id] : ids)
        if (auto b = item->lock()) b->setAccessibilityIdentifier(id);
}

void TestViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    spinner->setFrame(Rect(0, 0, 50, 50));
    spinner->setHidden(true);
    spinner->mutableLayer().cornerRadius = 5;
    spinner->setOpaque(false);
    spinner->setBackgroundColor(Color::blackColor().withAlpha(0.6));
    // The centre comes from the screen, not from the view: on a 400 by 800 screen it is (200,
    // 400), and the 50 point square spans 175 to 225 across.
    const auto screen = Screen::main().bounds();
    spinner->setCenter(Point{screen.size.width / 2, screen.size.height / 2});
    spinner->setColor(Color::whiteColor());
    view()->addSubview(spinner);
    spinner_ = spinner;
}

// --- The tree list -------------------------------------------------------------------------------

void TestViewController::setupFetchedResultsControllerWithRootIdentifier(
    const std::optional<std::string>& rootIdentifier) {
    // rootIdentifier_ is not set here. A caller that opens another tree has to set it as well, or
    // the next refreshData would go back to the old one. The reload waits until the new list is in
    // place.
    makeTreeList(rootIdentifier);
    reloadTable();
    updateUserInterface();
}

void TestViewController::makeTreeList(const std::optional<std::string>& rootIdentifier) {
    auto context = DataManager::sharedInstance().managedObjectContext();
    persistence::FetchRequest request(TestHeader::kEntityName);
    request.fetchBatchSize = 25;
    // Equal indexes keep the store's creation order, and a record new to the list comes before
    // those it already held with the same index (grouping puts its new group there).
    request.sortDescriptors = {{TestHeader::kIndex, true}};
    // A missing identifier needs a predicate of its own, as there is no value to bind to the
    // placeholder; it selects the headers that have no root identifier.
    auto predicate = rootIdentifier ? persistence::Predicate::parse("rootIdentifier == %@", {Value(*rootIdentifier)})
                                    : persistence::Predicate::parse("rootIdentifier == nil");
    if (predicate) request.predicate = predicate.value();
    // The old list lets go of this screen before it is replaced, so a change it still hears of
    // cannot reach a table that already shows the new list.
    if (frc_) frc_->setDelegate({});
    frc_ = persistence::FetchedResultsController::make(request, context);
    frc_->setDelegate(std::static_pointer_cast<persistence::FetchedResultsControllerDelegate>(self()));
    if (auto fetched = frc_->performFetch(); !fetched)
        log("Fetch of the test tree failed: " + fetched.error().localizedDescription());
}

// The list's predicate made again from the current root identifier (the list's request cannot be
// changed in place, so the list is made again), fetched, and the table reloaded.
void TestViewController::refreshData() {
    makeTreeList(rootIdentifier_);
    reloadTable();
}

std::vector<TestViewController::HeaderPtr> TestViewController::listedHeaders() const {
    if (!frc_) return {};
    return trelmo::record_values::asList<TestHeader>(frc_->fetchedObjects());
}

// The list is sorted by ascending index, so the root is the header with the lowest one.
TestViewController::HeaderPtr TestViewController::getRootTestHeader() const { return headerAtRow(0); }

// Header, test and result may each be missing; all three cases read as 0 and cannot be told from a
// stored 0.
std::int64_t TestViewController::statusOf(const HeaderPtr& header) {
    auto test = header ? header->test() : nullptr;
    return test ? test->result().value_or(0) : 0;
}

TestViewController::HeaderPtr TestViewController::headerAtRow(std::int64_t row) const {
    if (!frc_ || row < 0) return nullptr;
    return trelmo::record_values::as<TestHeader>(
        frc_->objectAtIndexPath(persistence::IndexPath{0, static_cast<std::size_t>(row)}));
}

// Returns the number of headers, not the position of the last: three headers give 3, though their
// rows are 0 to 2. deleteTest relies on 0 meaning an empty or missing list.
std::int64_t TestViewController::lastIndex() const {
    return frc_ ? static_cast<std::int64_t>(frc_->numberOfObjects()) : 0;
}

void TestViewController::fetchEnumsForTestSettings() {
    auto predicate = persistence::Predicate::parse(
        "name IN %@", {Value::array({Value("RunIf"), Value("DumpFrequency"), Value("HandleFailureAs")})});
    // Cleared before the fetch, so a failure leaves the list empty and not filled from an earlier
    // call.
    testEnums_.clear();
    if (!predicate) return;
    auto found = DataManager::sharedInstance().addOrFetchEntity(trelmo::APIParameterEnum::kEntityName,
                                                                predicate.value(), std::nullopt, nullptr, false,
                                                                DataManager::sharedInstance().managedObjectContext());
    if (found) testEnums_ = trelmo::record_values::asList<trelmo::APIParameterEnum>(*found);
}

void TestViewController::reloadTable() {
    if (auto t = table()) t->reloadData();
}

void TestViewController::saveListContext() const {
    auto context = frc_ ? frc_->managedObjectContext() : nullptr;
    if (!context) return;
    if (auto saved = context->save(); !saved)
        log("Save of the test tree failed: " + saved.error().localizedDescription());
}

bool TestViewController::rootIsFinishedOrNotScheduled() const {
    auto root = getRootTestHeader();
    return root && TestUtilities::isTestHeaderCompleteOrNotScheduled(root);
}

bool TestViewController::rootIsEditable() const { return TestUtilities::testHeaderCanBeEdited(getRootTestHeader()); }

void TestViewController::dropTreeList() {
    // The delegate is cleared first because the list outlives this reset if something else still
    // holds it, and would then go on calling the screen.
    if (frc_) frc_->setDelegate({});
    frc_.reset();
}

// --- Hooks ---------------------------------------------------------------------------------------

void TestViewController::runTest(const std::shared_ptr<void>&) { log("Implemented in subclass"); }

void TestViewController::shareTest(const std::shared_ptr<void>&) { log("Implemented in subclass."); }

void TestViewController::handleLongPressGesture(const std::shared_ptr<GestureRecognizer>&) {
    log("Implemented in subclass.");
}

void TestViewController::runTestWithRootTestHeader(const HeaderPtr& root) {
    // Only the root identifier crosses to the main queue: the record belongs to its context.
    auto identifier = root ? root->rootIdentifier() : std::nullopt;
    std::weak_ptr<TestViewController> weak = self();
    platform::dispatch::Queue::main()->async([weak, identifier] {
        auto screen = weak.lock();
        if (!screen) return;
        // Identifier, list, then run: runTest finds the list of the requested tree already in
        // place. It is passed no sender, so an override must cope with nullptr.
        screen->setRootIdentifier(identifier);
        screen->setupFetchedResultsControllerWithRootIdentifier(identifier);
        screen->runTest(nullptr);
    });
}

// Saves everything, closes the open test, and lets the main context forget the records it held.
void TestViewController::saveAndCloseCurrentTest() {
    auto& store = DataManager::sharedInstance();
    // The order matters: a reset makes the context drop its records along with any unsaved edits,
    // so the save and the closing of the test come first.
    store.save();
    createNewTest();
    if (auto context = store.managedObjectContext()) context->reset();
}

void TestViewController::presentAlert(const trelmo::TMAlertDescription& description) {
    std::weak_ptr<TestViewController> weak = self();
    // The description is captured by value, because the caller's object may be gone when the main
    // queue gets to the block.
    platform::dispatch::Queue::main()->async([weak, description] {
        if (auto screen = weak.lock()) screen->presentViewController(makePeerAlert(description), true, nullptr);
    });
}

void TestViewController::addEdgeSwipeGesture() {
    edgePan_ = std::make_shared<ScreenEdgePanGestureRecognizer>();
    edgePan_->setEdges(RectEdge::Left);
    edgePan_->addTarget(self(), &TestViewController::handleScreenEdgePanGestureRecognizer);
    view()->addGestureRecognizer(edgePan_);
}

// --- Toolbox panel -------------------------------------------------------------------------------

void TestViewController::installPanelTap() {
    auto container = testTableContainerView.lock();
    // The earlier recognizer is taken off first, so repeated calls leave one tap on the container;
    // with two, a single touch would toggle the panel twice.
    if (tap_ && container) container->removeGestureRecognizer(tap_);
    tap_ = std::make_shared<TapGestureRecognizer>();
    tap_->addTarget(self(), &TestViewController::handleTapGestureRecognizer);
    if (container) container->addGestureRecognizer(tap_);
}

// Toggles the panel: a leading constant above 0 means open, and the call then closes it. The
// constraints move first, then the container's frame, then the panel's, and the completion
// switches touches between the table and the closing tap.
void TestViewController::showToolbox(const std::shared_ptr<void>&) {
    auto leading = containerViewLeadingConstraint.lock();
    auto trailing = containerViewTrailingConstraint.lock();
    const double L = leading ? leading->constant() : 0;
    const double damping = L > 0 ? kDampingPanelOpen : kDampingOtherwise;
    // Held by a shared_ptr because the completion reads it, possibly after this function has
    // returned and its locals are gone.
    auto opening = std::make_shared<bool>(true);
    auto root = view();
    auto panel = navController_ ? navController_->view() : nullptr;
    // The first block borrows the locals by reference and so has to run before this function
    // returns; the completion holds only a weak screen and the shared flag.
    View::animateWithSpring(
        kPanelAnimationSeconds, 0, damping, 0, AnimationOptions{},
        [&, opening] {
            const double w = root->bounds().size.width;
            double offset = kToolboxPanelShare * w;
            const double current = leading ? leading->constant() : 0;
            // Opening from 0 with an offset of 300 gives a leading constant of 0 + 300 + 1 = 301.
            // Closing then sets the offset to -302, and 301 - 302 + 1 = 0 brings the container
            // back exactly.
            if (current > 0) {
                offset = -(current + 1);
                *opening = false;
            }
            if (leading) leading->setConstant(current + offset + 1);
            // Moves by the opposite amount, from 0 to -301 and back to 0 in the same example, so
            // the container slides without changing its width.
            if (trailing) trailing->setConstant(trailing->constant() - (offset + 1));
            placeContainerByLeadingConstraint();
            if (auto container = testTableContainerView.lock()) container->setNeedsUpdateConstraints();
            root->layoutIfNeeded();
            root->setNeedsLayout();
            if (panel) {
                auto frame = panel->frame();
                // An opening panel is as wide as the offset, a closing one as wide as the root.
                // fitPanelBar has to follow, since it copies this width to the navigation bar.
                panel->setFrame(Rect(0, 0, *opening ? offset : w, frame.size.height));
                fitPanelBar();
                panel->layoutIfNeeded();
                panel->setNeedsLayout();
                panel->mutableLayer().cornerRadius = kPanelCornerRadius;
                panel->setClipsToBounds(true);
                panel->setAlpha(1);
            }
            updateUserInterface();
        },
        [weak = std::weak_ptr<TestViewController>(self()), opening](bool) {
            auto screen = weak.lock();
            if (!screen) return;
            auto table = screen->table();
            if (*opening) {
                // While the panel is open the table takes no touches, and a tap on the container
                // closes the panel again.
                if (table) table->setUserInteractionEnabled(false);
                screen->installPanelTap();
                return;
            }
            if (auto container = screen->testTableContainerView.lock(); container && screen->tap_)
                container->removeGestureRecognizer(screen->tap_);
            if (table) table->setUserInteractionEnabled(true);
            if (screen->navController_)
                if (auto top =
                        std::dynamic_pointer_cast<SearchBarDismissal>(screen->navController_->topViewController()))
                    top->dismissSearchBar();
        });
}

// The toolkit keeps constraints without solving them: the container's frame follows its leading
// constraint here, so that what lies under the container (the panel) is uncovered for touches
// exactly as far as the container has slid aside.
void TestViewController::placeContainerByLeadingConstraint() {
    auto container = testTableContainerView.lock();
    auto leading = containerViewLeadingConstraint.lock();
    if (!container || !leading) return;
    // Only x follows the constraint: a frame at x 0 and 400 wide goes to x 301 for a constant of
    // 301 and is still 400 wide. Callers set the constant first.
    const auto frame = container->frame();
    container->setFrame(Rect(leading->constant(), frame.origin.y, frame.size.width, frame.size.height));
}

// The toolbox's navigation bar spans the panel, so its bar items stay inside what the panel shows.
void TestViewController::fitPanelBar() {
    auto panel = navController_ ? navController_->view() : nullptr;
    if (!panel) return;
    auto bar = navController_->navigationBar();
    const auto frame = bar->frame();
    bar->setFrame(Rect(frame.origin.x, frame.origin.y, panel->frame().size.width, frame.size.height));
}

void TestViewController::handleTapGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer || recognizer->state() != GestureState::Ended) return;
    showToolbox(nullptr);
    // Done at once, without waiting for the animation, so a second tap while the panel closes
    // cannot open it again. The completion in showToolbox repeats both steps.
    if (auto container = testTableContainerView.lock(); container && tap_) container->removeGestureRecognizer(tap_);
    if (auto t = table()) t->setUserInteractionEnabled(true);
}

void TestViewController::handleScreenEdgePanGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    auto pan = std::dynamic_pointer_cast<PanGestureRecognizer>(recognizer);
    auto leading = containerViewLeadingConstraint.lock();
    auto trailing = containerViewTrailingConstraint.lock();
    if (!pan || !leading || !trailing) return;
    auto root = view();
    const double W = root->bounds().size.width;
    const auto translation = pan->translationInView(root.get());
    // With a root 400 wide, half is 200: a constant of 150 and a further 60 points make 210, and
    // the panel opens.
    const double half = 0.5 * W, open = kToolboxPanelShare * W;
    log("uncoverPart = " + std::to_string(half));
    const double damping = leading->constant() > 0 ? kDampingPanelOpen : kDampingOtherwise;
    const double speed = std::abs(pan->velocityInView(root.get()).x);
    const auto state = pan->state();
    if ((state == GestureState::Began && translation.y == 0) || state == GestureState::Changed) {
        // The translation is a step since the last callback, because the end of this method sets
        // it back to zero. Steps of 10 and 15 add up to 25; without the reset the second callback
        // would report 25 and the total would be 35.
        leading->setConstant(leading->constant() + translation.x);
        trailing->setConstant(trailing->constant() - translation.x);
        if (leading->constant() > half || speed > kEdgePanVelocityOpen) {
            // Keeps the same drag from moving the constraints further during the animation; the
            // completion switches the recognizer on again.
            pan->setEnabled(false);
            auto panel = navController_ ? navController_->view() : nullptr;
            View::animateWithSpring(
                kPanelAnimationSeconds, 0, damping, 0, AnimationOptions{},
                [&] {
                    // Set to fixed values, so it does not matter how far the finger had come. The
                    // result is above 0, which showToolbox later reads as open.
                    leading->setConstant(open);
                    trailing->setConstant(-open);
                    placeContainerByLeadingConstraint();
                    if (auto container = testTableContainerView.lock()) container->setNeedsUpdateConstraints();
                    root->layoutIfNeeded();
                    root->setNeedsLayout();
                    if (panel) {
                        panel->setFrame(Rect(0, 0, open, panel->frame().size.height));
                        fitPanelBar();
                        panel->layoutIfNeeded();
                        panel->setNeedsLayout();
                        panel->mutableLayer().cornerRadius = kPanelCornerRadius;
                        panel->setClipsToBounds(true);
                        panel->setAlpha(1);
                    }
                    updateUserInterface();
                },
                [weak = std::weak_ptr<TestViewController>(self()), pan](bool) {
                    auto screen = weak.lock();
                    if (!screen) return;
                    pan->setEnabled(true);
                    if (auto t = screen->table()) t->setUserInteractionEnabled(false);
                    screen->installPanelTap();
                });
        }
    } else if (state == GestureState::Ended) {
        if (leading->constant() > half || speed > kEdgePanVelocityRelease) {
            showToolbox(nullptr);
            if (auto t = table()) t->setUserInteractionEnabled(false);
            installPanelTap();
        } else {
            // A short, slow drag slides back to 0. It has changed neither the table's touches nor
            // the tap, so no completion is needed.
            View::animateWithSpring(
                kPanelAnimationSeconds, 0, damping, 0, AnimationOptions{},
                [&] {
                    leading->setConstant(0);
                    trailing->setConstant(0);
                    placeContainerByLeadingConstraint();
                },
                nullptr);
        }
    }
    pan->setTranslation(Point{0, 0}, root.get());
}

void TestViewController::viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) {
    auto panel = navController_ ? navController_->view() : nullptr;
    auto container = testTableContainerView.lock();
    if (panel) {
        // Rounded corners, clipping and the container's shadow are off while the size changes and
        // are put back in the completion.
        panel->mutableLayer().cornerRadius = 0;
        panel->setClipsToBounds(false);
    }
    if (container) {
        auto& layer = container->mutableLayer();
        layer.shadowOpacity = 0;
        layer.shadowColor = Color::blackColor();
        layer.shadowRadius = 0;
    }
    std::weak_ptr<TestViewController> weak = self();
    coordinator.animateAlongsideTransition(
        [weak, size](TransitionCoordinator&) {
            auto screen = weak.lock();
            if (!screen) return;
            auto leading = screen->containerViewLeadingConstraint.lock();
            auto trailing = screen->containerViewTrailingConstraint.lock();
            const double L = leading ? leading->constant() : 0;
            // The open panel keeps its share of the width it was opened on.
            const double reference = size.height - L < 0 ? size.width : size.height;
            // In a rotation the new height is the old width. Going from 400 by 800 to 800 by 400
            // with L at 300, the share is 300 / 400 * 800 = 600. An L beyond the new height, say
            // 500, cannot be a part of it; the width is then the reference and L stays 500. A
            // closed panel stays at 0.
            const double share = reference != 0 ? (L / reference) * size.width : 0;
            if (leading) leading->setConstant(share);
            if (trailing) trailing->setConstant(-share);
            if (auto c = screen->testTableContainerView.lock()) c->setNeedsUpdateConstraints();
            screen->view()->layoutIfNeeded();
            if (auto p = screen->navController_ ? screen->navController_->view() : nullptr) {
                auto frame = p->frame();
                p->setFrame(Rect(frame.origin.x, frame.origin.y, share, frame.size.height));
                p->layoutIfNeeded();
            }
        },
        [weak, size](TransitionCoordinator& c) {
            auto screen = weak.lock();
            if (!screen) return;
            // Named with its class, since a plain call would come back to this override and start
            // over. It runs after the animation, not before it.
            screen->ViewController::viewWillTransitionToSize(size, c);
            auto p = screen->navController_ ? screen->navController_->view() : nullptr;
            if (p) {
                p->mutableLayer().cornerRadius = kPanelCornerRadius;
                p->setClipsToBounds(true);
            }
            if (auto container = screen->testTableContainerView.lock()) {
                auto& layer = container->mutableLayer();
                layer.shadowOpacity = 0.8;
                layer.shadowColor = Color::blackColor();
                layer.shadowRadius = 15;
            }
            screen->view()->layoutIfNeeded();
            if (p) p->layoutIfNeeded();
        });
}

// --- Opening and deleting the open test ----------------------------------------------------------

void TestViewController::openTestWithIdentifier(const std::string& rootIdentifier) {
    // The table is reloaded with no list before the next one is fetched, so it does not go on
    // showing the previous test. The identifier is set ahead of the set-up call, as refreshData
    // builds its list from it too.
    dropTreeList();
    reloadTable();
    rootIdentifier_ = rootIdentifier;
    setupFetchedResultsController();
    auto root = getRootTestHeader();
    if (!root) return;
    if (auto bottom = toolsToolbarBottomConstraint.lock()) {
        auto bar = toolsToolbar.lock();
        const double height = bar ? bar->bounds().size.height : 0;
        // A bar 44 high gets -44 at status 2 and 0 at status 3. Without a bar the height is 0, so
        // both cases leave the constraint at 0.
        bottom->setConstant(toolbarOffScreenFor(statusOf(root)) ? -height : 0);
    }
    updateUserInterface();
    view()->layoutIfNeeded();
    view()->setNeedsLayout();
}

void TestViewController::deleteTest() {
    if (lastIndex() == 0) return;
    deleteTestWithConfirmation(true);
}

void TestViewController::deleteTestWithConfirmation(bool confirm) {
    // Without a question the delete runs at once in the caller's thread; with one it waits for the
    // main queue and then for the user.
    if (!confirm) {
        deleteOpenTest();
        return;
    }
    std::weak_ptr<TestViewController> weak = self();
    platform::dispatch::Queue::main()->async([weak] {
        auto screen = weak.lock();
        if (!screen) return;
        auto alert =
            AlertController::make("Delete All?", "This will delete all test cases in the queue. Tap Delete to proceed",
                                  AlertControllerStyle::Alert);
        // The action runs later than the block that makes the alert, so it looks the screen up
        // anew and does nothing if it is gone.
        alert->addAction(AlertAction::make("Delete", AlertActionStyle::Destructive, [weak](const auto&) {
            if (auto s = weak.lock()) s->deleteOpenTest();
        }));
        alert->addAction(AlertAction::make("Cancel", AlertActionStyle::Cancel));
        screen->presentViewController(alert, true);
    });
}

void TestViewController::deleteOpenTest() {
    auto& store = DataManager::sharedInstance();
    // Deletes only what the list fetched, so it has to happen while frc_ is still there. Without a
    // list this step is skipped, but the save and the refresh still run.
    if (frc_) store.deleteObjects(frc_->fetchedObjects());
    // The list goes before the save, so the table hears nothing of rows that are already gone.
    dropTreeList();
    store.save();
    reloadTable();
    updateUserInterface();
    resetUserInterface();
}

}  // namespace vetrix
