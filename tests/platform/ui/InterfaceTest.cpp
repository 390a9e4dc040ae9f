// Interface descriptions, layout data, collection views, the application object and the text
// dump of the screen.
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/CaptureDevice.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/LayoutGuide.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/VisualFormat.h"
#include "tests/support/UiTestSupport.h"

namespace {

using namespace platform::ui;

class InterfaceTest : public uitest::UiTest {
protected:
    Driver driver;
};

// A screen whose view comes from the description named after it; outlets are weak.
class ToolboxScreen : public ViewController {
public:
    using ViewController::ViewController;
    // The view tree owns the label and the button. The outlets just observe them, so they expire
    // once a view has left the tree and nobody else holds it.
    std::weak_ptr<Label> headerLabel;
    std::weak_ptr<Button> runButton;
    int runs = 0;
    bool labelAtLoad = false;
    // Notes whether the outlet was already set at this moment. Looking at it after loading could
    // not tell which of the two came first.
    void viewDidLoad() override { labelAtLoad = !headerLabel.expired(); }
    void run() { ++runs; }
};

TEST_F(InterfaceTest, AScreenLoadsItsViewFromTheNamedDescriptionWithOutlets) {
    onMain([&] {
        InterfaceDescription::registerNamed("ToolboxViewController", [](const std::shared_ptr<Responder>& owner) {
            // The cast gives null for an owner of another class. The views are then still built,
            // but no outlet or action is connected.
            auto screen = std::dynamic_pointer_cast<ToolboxScreen>(owner);
            auto root = std::make_shared<View>(Rect(0, 0, 390, 844));
            auto label = std::make_shared<Label>();
            label->setText("Toolbox");
            auto button = Button::withType(ButtonType::System);
            button->setTitle("Run", ControlState::Normal);
            // The root has to hold both views before the builder returns: its local pointers end
            // there, and the weak outlets would otherwise expire at once.
            root->addSubview(label);
            root->addSubview(button);
            if (screen) {
                screen->headerLabel = label;
                screen->runButton = button;
                button->addTarget(screen, &ToolboxScreen::run, ControlEvent::TouchUpInside);
            }
            return std::vector<std::shared_ptr<View>>{root};
        });
        // The constructor merely takes the name. The description is not used until the view is
        // first needed, here when the window shows the screen.
        auto screen = std::make_shared<ToolboxScreen>("ToolboxViewController");
        EXPECT_FALSE(screen->isViewLoaded());
        auto window = show(screen);
        EXPECT_TRUE(screen->labelAtLoad) << "outlets are connected before viewDidLoad";
        EXPECT_EQ(driver.visibleTexts(), (std::vector<std::string>{"Toolbox", "Run"}));
        EXPECT_TRUE(driver.tapButton("Run"));
        EXPECT_EQ(screen->runs, 1);

        // A removed view is gone for the weak outlet.
        screen->headerLabel.lock()->removeFromSuperview();
        EXPECT_TRUE(screen->headerLabel.expired());

        ::testing::internal::CaptureStderr();
        auto missing = std::make_shared<ViewController>("NoSuchDescription");
        // Asking for the view is what triggers the loading, so the capture of stderr has to be
        // started before this call.
        EXPECT_TRUE(missing->view()) << "a plain view stands in";
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("no interface description named \"NoSuchDescription\""),
                  std::string::npos);
    });
}

TEST_F(InterfaceTest, ConstraintsAreKeptAsDataOnTheCommonAncestor) {
    onMain([&] {
        auto container = std::make_shared<View>();
        auto strip = std::make_shared<View>();
        auto camera = std::make_shared<View>();
        container->addSubview(strip);
        container->addSubview(camera);
        strip->setTranslatesAutoresizingMaskIntoConstraints(false);
        auto top = camera->topAnchor().constraintEqualToAnchor(strip->bottomAnchor(), 8);
        auto leading = strip->leadingAnchor().constraintEqualToAnchor(container->layoutMarginsGuide()->leadingAnchor());
        auto square = camera->widthAnchor().constraintEqualToAnchor(camera->heightAnchor());
        auto height = strip->heightAnchor().constraintEqualToConstant(44);
        Constraint::activateConstraints({top, leading, square, height});
        // A constraint is kept by the nearest view that contains both of its ends. `top` joins two
        // siblings and `leading` joins the strip to the container's margins, so both land on the
        // container. `square` has both ends on the camera and `height` concerns the strip alone,
        // so each of these stays on its own view.
        EXPECT_EQ(container->constraints().size(), 2u);
        EXPECT_EQ(camera->constraints(), (std::vector<std::shared_ptr<Constraint>>{square}));
        EXPECT_EQ(strip->constraints(), (std::vector<std::shared_ptr<Constraint>>{height}));
        EXPECT_EQ(top->description(), camera->layoutItemName() + ".top == " + strip->layoutItemName() + ".bottom + 8");

        // Clears the pending layout first, so that needsLayout below can be true only because of
        // the changed constant.
        container->layoutIfNeeded();
        top->setConstant(16);
        EXPECT_TRUE(container->needsLayout());
        top->setActive(false);
        EXPECT_FALSE(top->isActive());
        // Deactivating `top` takes it off the container, which leaves `leading`.
        EXPECT_EQ(container->constraints().size(), 1u);

        // Removing a view removes the constraints that tied it to the rest.
        strip->removeFromSuperview();
        EXPECT_TRUE(container->constraints().empty());
        // The strip keeps its height constraint, which names no other view, while `leading` went
        // away with the tie to the container.
        EXPECT_EQ(strip->constraints().size(), 1u);
    });
}

TEST_F(InterfaceTest, AFlowLayoutPlacesItemsInLinesOfTheirSizes) {
    struct Items : CollectionViewDataSource, CollectionViewDelegate {
        std::vector<IndexPath> chosen;
        int64_t collectionViewNumberOfItemsInSection(CollectionView&, int64_t) override { return 5; }
        std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& cv,
                                                                                 const IndexPath& ip) override {
            // Depends on the class having been registered for "Item" before a cell is asked for,
            // as the test does ahead of setting the data source.
            return cv.dequeueReusableCellWithReuseIdentifier("Item", ip);
        }
        std::optional<Size> collectionViewLayoutSizeForItemAtIndexPath(CollectionView&, CollectionViewFlowLayout&,
                                                                       const IndexPath&) override {
            return Size{90, 90};
        }
        void collectionViewDidSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) override {
            chosen.push_back(ip);
        }
    };
    onMain([&] {
        auto items = std::make_shared<Items>();
        auto layout = std::make_shared<CollectionViewFlowLayout>();
        layout->setMinimumInteritemSpacing(10);
        layout->setMinimumLineSpacing(10);
        auto cv = std::make_shared<CollectionView>(Rect(0, 0, 300, 400), layout);
        cv->registerClass<CollectionViewCell>("Item");
        cv->setDataSource(items);
        cv->setDelegate(items);
        EXPECT_EQ(cv->numberOfItemsInSection(0), 5);
        // Three items take 90 + 10 + 90 + 10 + 90 = 290 of the 300 points, so the third starts at
        // 200. The 10 points left over are not spread between the items. A fourth would need 390,
        // so it starts the next line at 90 + 10 = 100.
        EXPECT_EQ(cv->frameForItemAtIndexPath({0, 2}), Rect(200, 0, 90, 90));
        EXPECT_EQ(cv->frameForItemAtIndexPath({0, 3}), Rect(0, 100, 90, 90)) << "the fourth item wraps";
        // Five items make two lines: 90 + 10 + 90 = 190, with no spacing after the last line.
        EXPECT_EQ(cv->contentSize().height, 190);
        // Selecting through the driver counts as the user's choice, so the delegate is told and
        // the cell is marked as selected.
        EXPECT_TRUE(driver.selectItem(cv, {0, 4}));
        EXPECT_EQ(items->chosen, (std::vector<IndexPath>{{0, 4}}));
        EXPECT_TRUE(cv->cellForItemAtIndexPath({0, 4})->isSelected());
    });
}

TEST_F(InterfaceTest, TheApplicationReportsItsStateChanges) {
    struct Delegate : ApplicationDelegate {
        std::vector<std::string> calls;
        bool applicationDidFinishLaunching(Application&, const platform::foundation::Dictionary&) override {
            calls.push_back("launched");
            return true;
        }
        void applicationDidEnterBackground(Application&) override { calls.push_back("background"); }
        void applicationDidBecomeActive(Application&) override { calls.push_back("active"); }
    };
    onMain([&] {
        auto& app = Application::shared();
        auto delegate = std::make_shared<Delegate>();
        // Set before launch, because the delegate has to hear of the launch itself.
        app.setDelegate(delegate);
        int notified = 0;
        platform::foundation::ObserverToken token(platform::foundation::NotificationCenter::defaultCenter(),
                                                  platform::foundation::NotificationCenter::defaultCenter().addObserver(
                                                      kApplicationDidEnterBackgroundNotification, nullptr,
                                                      [&](const platform::foundation::Notification&) { ++notified; }));
        EXPECT_TRUE(app.launch());
        app.enterBackground();
        app.enterForeground();
        // Launching makes the application active without a further call, which gives the first
        // "active". The second one comes from the return to the foreground.
        EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launched", "active", "background", "active"}));
        EXPECT_EQ(notified, 1);
        // Starts at a value that differs from the expected 0, so a handler that is never called
        // cannot pass for a clean exit. With the handler in place, exit reports the status and the
        // test goes on.
        int status = -1;
        app.setExitHandler([&](int s) { status = s; });
        app.exit(0);
        EXPECT_EQ(status, 0);
    });
}

TEST_F(InterfaceTest, TheDumpShowsTheVisibleStackFromRootToTheTopAlert) {
    struct Accessories : TableViewController {
        int64_t tableViewNumberOfRowsInSection(TableView&, int64_t) override { return 3; }
        std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int64_t) override { return "Paired"; }
        // nullopt leaves the height to the table, while an explicit 0 removes the row from what
        // the user sees. Row 1 still counts as a row, so the last one is still "Lamp 2".
        std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
            return ip.row == 1 ? std::optional<double>(0) : std::nullopt;  // a hidden row
        }
        std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
            auto cell = tv.dequeueReusableCellWithIdentifier("Cell");
            // Dequeuing gives null when there is no cell to reuse. The new cell carries the same
            // identifier, so it can be found for reuse later.
            if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "Cell");
            cell->textLabel()->setText("Lamp " + std::to_string(ip.row));
            cell->detailTextLabel()->setText("on");
            cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
            return cell;
        }
    };
    onMain([&] {
        auto list = std::make_shared<Accessories>();
        list->setTitle("Accessories");
        auto nav = std::make_shared<NavigationController>(list);
        auto window = show(nav);
        auto hidden = std::make_shared<Label>();
        hidden->setText("secret");
        // The label is in the list's view tree like any other, so its hidden flag is the one
        // reason for the dump to leave it out.
        hidden->setHidden(true);
        list->view()->addSubview(hidden);
        auto alert = AlertController::make("Error", "Unable to find peerID.", AlertControllerStyle::Alert);
        alert->addAction(AlertAction::make("OK", AlertActionStyle::Cancel));
        list->presentViewController(alert, true);

        const std::string dump = driver.dump();
        // Gives the position of the first match, or npos. Positions can be compared as well, which
        // is how the order of screen and alert is checked.
        const auto at = [&](const std::string& text) { return dump.find(text); };
        EXPECT_NE(at("title=Accessories"), std::string::npos) << dump;
        EXPECT_NE(at("section 0 header=Paired"), std::string::npos) << dump;
        EXPECT_NE(at("[0,0] TableViewCell#"), std::string::npos) << dump;
        EXPECT_NE(at("text=\"Lamp 0\" detail=on accessory=checkmark"), std::string::npos) << dump;
        EXPECT_EQ(at("Lamp 1"), std::string::npos) << "a zero-height row is not shown\n" << dump;
        EXPECT_EQ(at("secret"), std::string::npos) << "hidden views are not shown\n" << dump;
        EXPECT_NE(at("message=\"Unable to find peerID.\""), std::string::npos) << dump;
        EXPECT_LT(at("Lamp 2"), at("[AlertController#")) << "the alert comes after the screen it covers";
        EXPECT_NE(at("action=\"OK [cancel]\""), std::string::npos) << dump;
        EXPECT_NE(at("[NavigationController#"), std::string::npos) << dump;
    });
}

TEST_F(InterfaceTest, AnImagePickerHandsOverThePickedImageOrClosesOnCancel) {
    struct Chooser : ImagePickerControllerDelegate {
        std::vector<std::string> picked;
        void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                const ImagePickerInfo& info) override {
            // The original image can be null, and "none" then takes the place of its name. A
            // picked "shot" is recorded as "image:shot".
            picked.push_back(info.mediaType + ":" + (info.originalImage ? info.originalImage->name() : "none"));
            // After a pick, closing is the delegate's task. Chooser does not handle cancelling,
            // and in that case the picker closes itself.
            picker.dismissViewControllerAnimated(true);
        }
    };
    onMain([&] {
        EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
        EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
        auto root = std::make_shared<ViewController>();
        auto window = show(root);
        auto chooser = std::make_shared<Chooser>();
        auto picker = std::make_shared<ImagePickerController>();
        picker->setDelegate(chooser);
        EXPECT_FALSE(picker->userPick(Image::named("x"))) << "not shown";
        root->presentViewController(picker, true);
        // A refused pick leaves the picker open and the delegate uncalled, so the pick that
        // follows can succeed and is the one entry recorded.
        EXPECT_FALSE(picker->userPick(nullptr, kImagePickerMediaTypeMovie)) << "movies are not offered";
        // Registered before the lookup in the next line, so that the name "shot" gives an image to
        // pick.
        Image::registerNamed("shot");
        EXPECT_TRUE(picker->userPick(Image::named("shot")));
        EXPECT_EQ(chooser->picked, (std::vector<std::string>{"image:shot"}));
        EXPECT_EQ(root->presentedViewController(), nullptr);

        root->presentViewController(picker, true);
        EXPECT_TRUE(picker->userCancel());
        EXPECT_EQ(root->presentedViewController(), nullptr) << "an unanswered cancel closes the picker";
    });
}

// The size a JPEG stream declares in its start-of-frame segment, or 0x0.
Size jpegFrameSize(const std::vector<std::uint8_t>& d) {
    // Starts behind the two-byte start-of-image marker and walks from segment to segment. The
    // bound keeps the reads within the data, as the farthest byte used is i + 8.
    for (std::size_t i = 2; i + 9 < d.size();) {
        if (d[i] != 0xFF) break;
        const std::uint8_t marker = d[i + 1];
        // Stored with the high byte first: 00 10 means 16.
        const std::size_t length = static_cast<std::size_t>(d[i + 2] << 8 | d[i + 3]);
        // 0xC0 is a baseline frame and 0xC2 a progressive one. In both, the height stands at bytes
        // 5 and 6 and the width at 7 and 8, so the width is read from the later pair: 00 30 00 40
        // is 48 high and 64 wide.
        if (marker == 0xC0 || marker == 0xC2)
            return Size{static_cast<double>(d[i + 7] << 8 | d[i + 8]), static_cast<double>(d[i + 5] << 8 | d[i + 6])};
        // The length counts its own two bytes but not the marker, which is the 2 added here. A
        // segment of length 16 at offset 2 is followed by the next at 20. Even a length of 0 moves
        // forward, so the loop ends.
        i += 2 + length;
    }
    return Size{0, 0};
}

// A picked photo carries its pixels and encodes as JPEG; the lowest quality gives the smallest
// file.  A named image (no pixels) cannot be encoded, which callers must be able to tell.
TEST_F(InterfaceTest, APhotoWithPixelsEncodesAsJpegAndANamedImageDoesNot) {
    const int w = 64, h = 48;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w * h * 4));
    // Neighbouring bytes are made to differ, so the picture has detail for the quality to act on.
    // A picture of one colour would give files of nearly the same size at both qualities.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    auto photo = Image::withPixels("photo", w, h, rgba);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->size(), (Size{64, 48}));
    // The buffer must fit the size: 64 * 48 * 4 = 12288 bytes are needed and 10 are given. An
    // empty picture is refused as well, although its empty buffer does match 0 * 0 * 4.
    EXPECT_EQ(Image::withPixels("short", w, h, std::vector<std::uint8_t>(10)), nullptr);
    EXPECT_EQ(Image::withPixels("empty", 0, 0, {}), nullptr);

    const auto smallest = photo->jpegData(0.0);
    // Encoded from a copy with another rendering mode, which shows that such a copy keeps the
    // pixels.
    const auto best = photo->withRenderingMode(ImageRenderingMode::AlwaysOriginal)->jpegData(1.0);
    // No data from an image that has pixels is taken to mean that there is no encoder. The skip
    // leaves the test here, so the checks on the named image below do not run either.
    if (!smallest) GTEST_SKIP() << "built without a JPEG library";
    ASSERT_TRUE(best);
    for (const auto* data : {&*smallest, &*best}) {
        // Must stop the test on failure, because the checks below index back from the end and
        // would run out of bounds on empty data.
        ASSERT_GT(data->size(), 4u);
        EXPECT_EQ((*data)[0], 0xFF);
        EXPECT_EQ((*data)[1], 0xD8) << "starts with the start-of-image marker";
        EXPECT_EQ((*data)[data->size() - 2], 0xFF);
        EXPECT_EQ((*data)[data->size() - 1], 0xD9) << "ends with the end-of-image marker";
        EXPECT_EQ(jpegFrameSize(*data), (Size{64, 48}));
    }
    EXPECT_LT(smallest->size(), best->size());

    Image::registerNamed("icon");
    auto icon = Image::named("icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->hasPixels());
    EXPECT_FALSE(icon->jpegData(0.0));
}

// Camera access: the first request asks the user and keeps the answer; the handler hears it on
// a queue other than the caller's.
TEST_F(InterfaceTest, CameraAccessIsAskedOnceAndAnsweredOffTheCallersQueue) {
    struct Case {
        const char* what;
        std::optional<CaptureAuthorizationStatus> preset;
        bool userGrants;
        bool granted;
        CaptureAuthorizationStatus status;
        int asked;
    };
    // `userGrants` is the answer the user would give and `granted` is what the handler must hear.
    // In the restricted case they differ: the user would agree, but is never asked, so access is
    // refused with a count of 0.
    const std::vector<Case> cases = {
        {"user allows", std::nullopt, true, true, CaptureAuthorizationStatus::Authorized, 1},
        {"user refuses", std::nullopt, false, false, CaptureAuthorizationStatus::Denied, 1},
        {"restricted device", CaptureAuthorizationStatus::Restricted, true, false,
         CaptureAuthorizationStatus::Restricted, 0},
    };
    for (const auto& c : cases) {
        // The status, the prepared answer and the count belong to the class and outlast a case.
        // The reset has to come before the preset and the answer, or it would undo them.
        CaptureDevice::reset();
        if (c.preset) CaptureDevice::setAuthorizationStatus(CaptureMediaType::Video, *c.preset);
        CaptureDevice::setUserAnswer(CaptureMediaType::Video, c.userGrants);
        // The second round makes the same request again. It must get the same answer from the kept
        // status, so the count of questions stays at 1 after two requests.
        for (int round = 0; round < 2; ++round) {
            // Shared with the handler, which could still run after a timed-out wait has ended the
            // test. `onMain` starts as true, so the check fails unless the handler really reports
            // another queue.
            struct Answer {
                std::atomic<bool> arrived{false};
                bool granted = false;
                bool onMain = true;
            };
            auto answer = std::make_shared<Answer>();
            onMain([&] {
                CaptureDevice::requestAccessForMediaType(CaptureMediaType::Video, [answer](bool granted) {
                    answer->granted = granted;
                    answer->onMain = isOnMainQueue();
                    // Set last: the atomic store makes the two plain fields written before it
                    // visible to the thread that sees `arrived` as true.
                    answer->arrived = true;
                });
            });
            // Waits outside onMain, so the main queue is not held up while the answer is on its
            // way.
            ASSERT_TRUE(testsupport::waitUntil([&] { return answer->arrived.load(); }, "camera access answer"))
                << c.what;
            EXPECT_EQ(answer->granted, c.granted) << c.what << ", round " << round;
            EXPECT_FALSE(answer->onMain) << c.what;
            EXPECT_EQ(CaptureDevice::authorizationStatusForMediaType(CaptureMediaType::Video), c.status) << c.what;
        }
        EXPECT_EQ(CaptureDevice::timesUserWasAsked(CaptureMediaType::Video), c.asked)
            << c.what << ": asked once at most";
        // Access is kept for each media type separately, so the answers for video leave audio
        // undecided.
        EXPECT_EQ(CaptureDevice::authorizationStatusForMediaType(CaptureMediaType::Audio),
                  CaptureAuthorizationStatus::NotDetermined)
            << c.what;
    }
}

TEST_F(InterfaceTest, TheProgramRunsTheMainRunLoopUntilItExits) {
    struct Launcher : ApplicationDelegate {
        std::shared_ptr<Window> window;
        bool applicationDidFinishLaunching(Application& app, const platform::foundation::Dictionary&) override {
            window = std::make_shared<Window>();
            window->setRootViewController(std::make_shared<ViewController>());
            window->makeKeyAndVisible();
            // Queued instead of called directly, so that the exit comes from the running main loop
            // after launching has finished. The block refers to `app`, which is the shared
            // application and outlives it.
            platform::dispatch::Queue::main()->async([&app] { app.exit(3); });
            return true;
        }
    };
    auto launcher = std::make_shared<Launcher>();
    // Returns once the queued exit has run, with the status given there. 3 cannot be confused with
    // an ordinary success of 0.
    EXPECT_EQ(Application::shared().runMain(launcher), 3);
    onMain([&] {
        EXPECT_EQ(Application::shared().keyWindow(), launcher->window);
        EXPECT_EQ(Application::shared().applicationState(), ApplicationState::Active);
        // The launcher still owns the window here. Releasing it inside onMain takes it down on the
        // main queue.
        launcher->window.reset();
    });
}

// Code-built cells make their subviews and constraints in the constructor.
class IconCell : public CollectionViewCell {
public:
    // `icon` and `name` are declared further down but are already built, since member initialisers
    // run before the body. The cell itself is not yet owned by a shared_ptr, so the constraints
    // must be able to name views whose owner comes later.
    IconCell() {
        contentView()->addSubview(icon);
        contentView()->addSubview(name);
        icon->setTranslatesAutoresizingMaskIntoConstraints(false);
        Constraint::activateConstraints({
            icon->topAnchor().constraintEqualToAnchor(contentView()->layoutMarginsGuide()->topAnchor()),
            icon->centerXAnchor().constraintEqualToAnchor(contentView()->centerXAnchor()),
            icon->widthAnchor().constraintEqualToAnchor(icon->heightAnchor()),
            name->topAnchor().constraintEqualToAnchor(icon->bottomAnchor(), 8),
        });
    }
    std::shared_ptr<ImageView> icon = std::make_shared<ImageView>();
    std::shared_ptr<Label> name = std::make_shared<Label>();
};

TEST_F(InterfaceTest, AViewBuildsItsSubviewsAndConstraintsInItsConstructor) {
    onMain([&] {
        auto cell = std::make_shared<IconCell>();
        auto content = cell->contentView();
        EXPECT_EQ(cell->icon->superview(), content);
        EXPECT_EQ(content->superview(), cell);
        // The top, centre and label constraints each join two different views inside the content
        // view and are kept there. The one that ties the icon's width to its height stays on the
        // icon.
        EXPECT_EQ(content->constraints().size(), 3u);
        EXPECT_EQ(cell->icon->constraints().size(), 1u);
        const auto all = cell->icon->constraintsAffectingThisView();
        // Counts the icon's own constraint and the three on the content view, since each of those
        // also has the icon at one end.
        EXPECT_EQ(all.size(), 4u);
        for (const auto& c : content->constraints()) {
            EXPECT_TRUE(c->isActive());
            EXPECT_TRUE(c->firstItem()) << "items resolve once the views are shared";
        }
        // Relies on constraints keeping the order in which they were activated: the first is the
        // one to the top margin.
        EXPECT_NE(content->constraints()[0]->description().find("layoutMarginsGuide.top"), std::string::npos);

        // A subview that outlives its superview no longer points at it.
        auto orphan = cell->name;
        // `content` is a strong reference too, so both have to go before the label has lost its
        // superview. `orphan` is what keeps the label alive.
        cell.reset();
        content.reset();
        EXPECT_EQ(orphan->superview(), nullptr);
        EXPECT_FALSE(orphan->window());
    });
}

TEST_F(InterfaceTest, VisualFormatsGiveTheConstraintsTheyDescribe) {
    onMain([&] {
        auto overlay = std::make_shared<View>();
        std::map<std::string, std::shared_ptr<View>> views;
        for (const char* n : {"title", "message", "indicator", "alert"}) {
            views[n] = std::make_shared<View>();
            overlay->addSubview(views[n]);
        }
        auto name = [&](const char* n) { return views[n]->layoutItemName(); };
        // Turns constraints into text so that a case can be compared as a whole, including the
        // order in which they are made.
        auto describeAll = [](const std::vector<std::shared_ptr<Constraint>>& cs) {
            std::vector<std::string> out;
            for (const auto& c : cs) out.push_back(c->description());
            return out;
        };
        const std::string o = overlay->layoutItemName();
        struct Case {
            std::string format;
            std::vector<std::string> expected;
        };
        // A format without a prefix is horizontal. A bare dash means 20 points at the container's
        // edge and 8 between two views, and no dash means no gap. At the far edge the container is
        // named first, which keeps the constant positive. A view's size comes before its spacing,
        // as with the indicator, and (w) is looked up in the metrics, giving 300.
        const std::vector<Case> cases = {
            {"H:|-[title]-|",
             {name("title") + ".leading == " + o + ".leading + 20",
              o + ".trailing == " + name("title") + ".trailing + 20"}},
            {"V:|-(10)-[title]", {name("title") + ".top == " + o + ".top + 10"}},
            {"V:[message]-(4)-[indicator(5)]-(4)-|",
             {name("indicator") + ".height == 5", name("indicator") + ".top == " + name("message") + ".bottom + 4",
              o + ".bottom == " + name("indicator") + ".bottom + 4"}},
            {"H:[alert(w)]", {name("alert") + ".width == 300"}},
            {"V:|[alert]|", {name("alert") + ".top == " + o + ".top", o + ".bottom == " + name("alert") + ".bottom"}},
            {"[title]-[message]", {name("message") + ".leading == " + name("title") + ".trailing + 8"}},
        };
        for (const auto& c : cases)
            EXPECT_EQ(describeAll(VisualFormat::constraints(c.format, {{"w", 300}}, views)), c.expected) << c.format;

        ::testing::internal::CaptureStderr();
        // In turn: a view that is not in the map, a metric that is not given, a bracket left open,
        // and a dash with nothing after it. Each gives an empty list, not the part that could
        // still be read.
        for (const char* bad : {"H:|-[nobody]-|", "V:[title(h)]", "H:|-[title", "H:[title]-"})
            EXPECT_TRUE(VisualFormat::constraints(bad, {}, views).empty()) << bad;
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot read visual format"), std::string::npos);
    });
}

}  // namespace
