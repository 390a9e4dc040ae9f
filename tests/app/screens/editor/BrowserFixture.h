/*
 * Launches the application on an in-memory transport for each test and leaves a browser screen
 * presented over a plain root screen. The transport is installed before the launch, and the
 * manager is taken from the launched delegate, so tests and program share one manager. A test
 * plays a discovery by handing that manager a peer through found(), then reads the result from the
 * screen's table. TearDown undoes this in reverse: screen first, base fixture next, shared
 * transport last.
 */
#pragma once

#include <memory>
#include <string>

#include "app/run/AppDelegate.h"
#include "app/run/ScreenFactories.h"
#include "app/screens/editor/EditorInterfaces.h"
#include "app/screens/editor/MultipeerBrowserViewController.h"
#include "app/screens/editor/MultipeerDeviceCells.h"
#include "framework/peer/TMMultipeerManager.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "tests/platform/peer/PeerTestSupport.h"
#include "tests/support/UiTestSupport.h"

namespace browsertest {

using platform::peer::PeerIdentity;
using platform::peer::Transport;
using platform::ui::IndexPath;

// The program launched on an in-memory link, and the peer-device browser presented in its
// navigation container over the root screen.  Link events are played to the manager directly.
class BrowserTest : public uitest::UiTest {
protected:
    // An empty root screen registered under the delegate's root description name, so the launch
    // gets a window root without building the program's real one.
    class Plain : public platform::ui::ViewController {
    public:
        std::string className() const override { return "Plain"; }
    };

    void SetUp() override {
        Transport::setShared(transport);
        onMain([&] {
            vetrix::registerEditorInterfaceDescriptions();
            vetrix::ScreenFactories::registerNamed(vetrix::AppDelegate::kRootDescriptionName,
                                                   [] { return std::make_shared<Plain>(); });
            app = std::make_shared<vetrix::AppDelegate>();
            platform::ui::Application::shared().setDelegate(app);
            ASSERT_TRUE(platform::ui::Application::shared().launch());
        });
        manager = app->multipeerManager();
        // Browser and session reuse the manager's own peer identity and the same transport, so
        // events played with them carry the local identity the manager already has.
        browser = platform::peer::NearbyServiceBrowser::make(manager->peerID(), "norvale-trelmo", transport).value();
        session = platform::peer::PeerSession::make(manager->peerID(), transport);
        open();
    }
    void TearDown() override {
        onMain([&] {
            // The presented browser is dismissed and the queue drained while the application and
            // window still exist; the base teardown comes after.
            if (auto root = app->window()->rootViewController()) root->dismissViewControllerAnimated(false);
        });
        drain();
        uitest::UiTest::TearDown();
        Transport::setShared(nullptr);
    }

    // A new browser screen, presented (its view loaded and on screen).
    void open() {
        onMain([&] {
            screen = vetrix::MultipeerBrowserViewController::make(nullptr);
            auto root = app->window()->rootViewController();
            root->presentViewController(std::make_shared<platform::ui::NavigationController>(screen), false, nullptr);
        });
        drain();
    }
    std::shared_ptr<platform::ui::TableView> table() { return screen->tableView(); }

    // A peer found nearby, as the link layer reports it.
    platform::peer::PeerIdentityPtr found(const std::string& name, const std::string& uuid,
                                          std::optional<std::string> phone = std::nullopt) {
        // Every call makes a new identity object, even for a repeated name. Without a phone the
        // key is left out of the info, not set to an empty text.
        auto peer = PeerIdentity::make(name);
        platform::peer::DiscoveryInfo info{{"uuid", uuid}};
        if (phone) info["phoneNumber"] = *phone;
        manager->foundPeer(*browser, peer, info);
        return peer;
    }

    peertest::CheapLinkKeys cheapKeys;
    testsupport::TempDataRoot dataRoot;
    // Must stay declared before transport: members are initialised in declaration order, and the
    // transport's callback copies this text when it is built.
    std::string passphrase = peertest::freshPassphrase();
    std::shared_ptr<Transport> transport = Transport::memory([p = passphrase] { return std::optional(p); });
    std::shared_ptr<vetrix::AppDelegate> app;
    std::shared_ptr<trelmo::TMMultipeerManager> manager;
    std::shared_ptr<platform::peer::NearbyServiceBrowser> browser;
    std::shared_ptr<platform::peer::PeerSession> session;
    std::shared_ptr<vetrix::MultipeerBrowserViewController> screen;
};

}  // namespace browsertest
