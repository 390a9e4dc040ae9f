#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/webui/CameraFeed.h"

namespace platform::home {
class OperatorActions;
}

namespace platform::webui {

// An answer of the simulated accessories' interface: an HTTP status and its JSON body.
struct AccessoryReply {
    int status = 200;
    nlohmann::json body;
};

// The person at the simulated accessories, for the page and for scripts: each accessory's state
// and the actions the test cases ask for, by accessory name (or identifier).  An unknown
// accessory is a 404 naming it.  Any thread: the simulator keeps its own lock, and the actions
// reach the home framework on its queue as a real device's would.
class AccessoriesApi {
public:
    explicit AccessoriesApi(home::OperatorActions& hands);

    // [{"name", "identifier", "paired", "reachable", "poweredOn", "asleep", "values": [{"service",
    // "serviceType", "characteristic", "characteristicType", "value"}]}] in file order.
    nlohmann::json list() const;
    AccessoryReply state(const std::string& name) const;
    // The phone's Bluetooth LE radio as the accessories see it: "on", "off", "unsupported" or
    // "unknown".
    static std::string radio();
    // {"action": "setRadio", "state": "on" | "off" | "unsupported"} (no accessory): switches the
    // phone's radio; 200 {"ok", "radio"}, 400 another state.
    // {"accessory", "action", ...}: "identify", "powerCycle" ("bootTime" ms?), "factoryReset",
    // "unplug", "plug" ("bootTime" ms?), "sleep", "goUnreachable", "comeBack", "changeValue"
    // ("characteristic", "value", "serviceType"?), "updateFirmware" ("revision", "change":
    // "addService", "addCharacteristic" or "none"; "bootTime" ms?), "showLabel" (its label held up
    // to the camera), "nfcTap" (the phone held to its NFC tag), "addEndpoint" (a bridge's next
    // spare accessory added to it; the state of a bridge with spares says "spareEndpoints", how
    // many are left).
    // 200 {"ok", "accessory": state}; 400 a malformed request or a value the characteristic does
    // not take; 404 an unknown accessory or characteristic, or one without a label; 409 a change
    // on a device without power, a label shown with no camera on, an NFC tap while no reader
    // session polls or on a tag that does not answer, an endpoint asked of a bridge with no spare
    // left or of an accessory that is no bridge.
    AccessoryReply perform(const nlohmann::json& request);

    // The controller's own panel: {"account", "signedIn", "manageUsers" ("invite", "remove" or
    // "cancel": what the tester does on the manage-users screen), "invitations": [{"home",
    // "homeIdentifier", "from", "to"}], "wifi" (this controller's Wi-Fi), "bluetooth" (radio()),
    // "residentController" (one is set up in the home)}.
    nlohmann::json controller() const;
    // {"action", ...}: "acceptInvitation" ("account"?: the oldest invitation to anyone when left
    // out), "signOut", "signIn", "manageUsers" ("choice"), "setWiFi" ("state": "on" or "off"),
    // "setUpResidentController", "removeResidentController".  200 {"ok", "controller": state};
    // 400 a malformed request, an unknown choice or Wi-Fi state; 404 an unknown action, named;
    // 409 no invitation waiting.
    AccessoryReply performOnController(const nlohmann::json& request);

    // An instance that joined another's world acts on that instance's devices: list, state and
    // perform go there (a 503 when it is gone); the controller's panel stays this instance's own,
    // and says "world": "own", "joined" or "gone".  The instance that serves its world answers
    // those requests of the joined ones once serveJoinedInstances() has run.
    static void serveJoinedInstances();

    // The camera that "showLabel" shows labels to; none: no camera is ever on.
    void setCameraFeed(CameraFeed camera) { camera_ = std::move(camera); }

private:
    home::OperatorActions& hands_;
    CameraFeed camera_;
};

}  // namespace platform::webui
