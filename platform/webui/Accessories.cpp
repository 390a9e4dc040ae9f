/*
 * Answers JSON requests about simulated accessories and the controller by calling the operator
 * actions and turning their results into a status and a JSON body. When this process has joined
 * another instance's world, list, state and accessory actions are relayed to that world's host;
 * the radio and the controller's own actions are handled in this process. serveJoinedInstances is
 * the host's end of the relay: it runs the same methods on the requests that arrive and sends back
 * their status and text. Errors become replies with "ok" false and a reason.
 */
#include "platform/webui/Accessories.h"

#include <map>

#include "platform/ble/Radio.h"

#include <chrono>

#include "platform/foundation/Serialization.h"
#include "platform/home/device/OperatorActions.h"
#include "platform/home/world/RemoteDeviceWorld.h"
#include "platform/home/world/WorldHost.h"
#include "platform/webui/RequestReader.h"

namespace platform::webui {

using home::OperatorActions;
using nlohmann::json;

namespace {

// Longest boot a request may ask for.
constexpr long long kMaxBootMs = 10 * 60 * 1000;

// Converts by writing the value as JSON text and parsing it again. A value that cannot be written,
// or whose text does not parse, is shown by its description, so one odd value does not spoil the
// whole state. The false argument makes a parse failure return a discarded value instead of
// throwing.
json valueJson(const foundation::Value& value) {
    auto text = foundation::writeJson(value);
    if (!text) return json(value.description());
    json j = json::parse(*text, nullptr, false);
    return j.is_discarded() ? json(value.description()) : j;
}

json stateJson(const home::OperatorAccessoryState& s) {
    json values = json::array();
    for (const auto& v : s.values) {
        values.push_back({{"service", v.service},
                          {"serviceType", v.serviceType},
                          {"characteristic", v.characteristic},
                          {"characteristicType", v.characteristicType},
                          {"value", valueJson(v.value)}});
    }
    json state = {{"name", s.name},           {"identifier", s.identifier}, {"paired", s.paired},
                  {"reachable", s.reachable}, {"poweredOn", s.poweredOn},   {"asleep", s.asleep},
                  {"values", std::move(values)}, {"observed", s.observed}};
    if (!s.picture.empty()) state["picture"] = s.picture;  // a streaming camera's
    // Tested for presence, not for its value, so a zero that is present is still written.
    // Accessories without one get no such key.
    if (s.spareEndpoints) state["spareEndpoints"] = *s.spareEndpoints;  // a bridge's
    return state;
}

AccessoryReply failure(int status, const std::string& error) { return {status, {{"ok", false}, {"error", error}}}; }

// The world this instance joined, if it joined one.
std::shared_ptr<home::RemoteDeviceWorld> joinedWorld() {
    // The cast gives null when the process has a world of another kind; callers take null to mean
    // that they act on their own accessories.
    return std::dynamic_pointer_cast<home::RemoteDeviceWorld>(home::processDeviceWorld());
}

// A request answered by the joined world's host.
AccessoryReply askHost(home::RemoteDeviceWorld& world, const std::string& what, const std::string& body) {
    // Two failures are made here: 503 when the host gives no reply and 502 when its reply is not
    // JSON. Otherwise the host's status and body pass through unchanged, so its 404 for an unknown
    // accessory is also the caller's 404.
    auto reply = world.operatorRequest(what, body);
    if (!reply) return failure(503, "the home world this instance joined is gone");
    json parsed = json::parse(reply->second, nullptr, false);
    if (parsed.is_discarded()) return failure(502, "the home world's host answered no JSON");
    return {reply->first, std::move(parsed)};
}

AccessoryReply failure(const foundation::Error& error) {
    int status = 400;
    // The domain is checked first because codes mean something only within their domain. Names
    // that match nothing give 404, actions that the present state rules out give 409, and
    // everything else, including errors of other domains, stays 400.
    if (error.domain == OperatorActions::kErrorDomain) {
        switch (error.code) {
            case OperatorActions::kUnknownAccessory:
            case OperatorActions::kUnknownCharacteristic:
                status = 404;
                break;
            case OperatorActions::kPoweredOff:
            case OperatorActions::kNoInvitation:
            case OperatorActions::kNoNfcReaderPolling:
            case OperatorActions::kNfcTagSilent:
            case OperatorActions::kNoSpareEndpoint:
                status = 409;
                break;
            default:
                break;
        }
    }
    return failure(status, error.localizedDescription());
}

// The optional "bootTime" field, in milliseconds.
bool bootTime(const json& request, dispatch::Clock::Duration& out) {
    // The default is set first, so a request without the field succeeds with it. A field that is
    // present must be a whole number from 0 to 600000: 600000 passes, while 600001, -1, 1.5 and
    // "5" are refused.
    out = OperatorActions::kBootTime;
    auto it = request.find("bootTime");
    if (it == request.end()) return true;
    if (!it->is_number_integer()) return false;  // unsigned ones too
    // Compared while still unsigned, so that a number too large for long long, such as
    // 18446744073709551615, is refused before it is converted.
    if (it->is_number_unsigned() && it->get<unsigned long long>() > static_cast<unsigned long long>(kMaxBootMs))
        return false;
    const long long ms = it->get<long long>();
    if (ms < 0 || ms > kMaxBootMs) return false;
    out = std::chrono::duration_cast<dispatch::Clock::Duration>(std::chrono::milliseconds(ms));
    return true;
}

// Gives null both for an absent field and for one that is not a text; callers with an optional
// field must tell the two apart themselves. The pointer refers into the request, so it must not
// outlive or survive a change to it.
const std::string* text(const json& request, const char* key) {
    auto it = request.find(key);
    return it != request.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

AccessoriesApi::AccessoriesApi(OperatorActions& hands) : hands_(hands) {}

json AccessoriesApi::list() const {
    if (auto world = joinedWorld()) {
        auto reply = askHost(*world, "list", "");
        // This method returns no status, so a host that is gone or answers with an error looks the
        // same as a world without accessories.
        return reply.status == 200 && reply.body.is_array() ? reply.body : json::array();
    }
    json out = json::array();
    for (const auto& s : hands_.list()) out.push_back(stateJson(s));
    return out;
}

AccessoryReply AccessoriesApi::state(const std::string& name) const {
    // The relayed body is the bare accessory name, not JSON, and the host's handler reads it that
    // way.
    if (auto world = joinedWorld()) return askHost(*world, "state", name);
    auto s = hands_.state(name);
    if (!s) return failure(s.error());
    return {200, stateJson(*s)};
}

std::string AccessoriesApi::radio() {
    switch (ble::Radio::shared().state()) {
        case ble::CentralManagerState::PoweredOn:
            return "on";
        case ble::CentralManagerState::PoweredOff:
            return "off";
        case ble::CentralManagerState::Unsupported:
            return "unsupported";
        default:
            return "unknown";
    }
}

AccessoryReply AccessoriesApi::perform(const json& request) {
    if (!request.is_object()) return failure(400, "the body is not a JSON object");
    const std::string* name = text(request, "accessory");
    const std::string* action = text(request, "action");
    // Handled ahead of the checks below because it needs no accessory, and ahead of the relay
    // because the radio belongs to this process even when the world is another's.
    if (action && *action == "setRadio") {
        const std::string* state = text(request, "state");
        static const std::map<std::string, ble::CentralManagerState> kStates = {
            {"on", ble::CentralManagerState::PoweredOn},
            {"off", ble::CentralManagerState::PoweredOff},
            {"unsupported", ble::CentralManagerState::Unsupported}};
        // An absent or non-text state becomes the end iterator, so it gets the same answer as an
        // unknown word.
        const auto it = state ? kStates.find(*state) : kStates.end();
        if (it == kStates.end()) return failure(400, "setRadio needs \"state\": \"on\", \"off\" or \"unsupported\"");
        ble::Radio::shared().setState(it->second);
        return {200, {{"ok", true}, {"radio", radio()}}};
    }
    if (!name || !action) return failure(400, "\"accessory\" and \"action\" are texts");
    // Just the two texts are checked before relaying. The host runs this same method on the
    // request and checks the remaining fields there.
    if (auto world = joinedWorld()) return askHost(*world, "perform", request.dump());
    dispatch::Clock::Duration boot{};
    // Checked for every accessory action, even those that do not use it: "identify" with a
    // bootTime of -1 is refused.
    if (!bootTime(request, boot)) return failure(400, "\"bootTime\" is a whole number of milliseconds up to 600000");

    // An action with no result of its own, such as showLabel, leaves this as constructed, and the
    // check after the chain relies on that reading as success.
    foundation::Result<void> done;
    if (*action == "identify") {
        done = hands_.identify(*name);
    } else if (*action == "powerCycle") {
        done = hands_.powerCycle(*name, boot);
    } else if (*action == "factoryReset") {
        done = hands_.factoryReset(*name);
    } else if (*action == "unplug") {
        done = hands_.unplug(*name);
    } else if (*action == "plug") {
        done = hands_.plug(*name, boot);
    } else if (*action == "sleep") {
        done = hands_.sleep(*name);
    } else if (*action == "goUnreachable") {
        done = hands_.goUnreachable(*name);
    } else if (*action == "comeBack") {
        done = hands_.comeBack(*name);
    } else if (*action == "addEndpoint") {
        done = hands_.addBridgedAccessory(*name);
    } else if (*action == "nfcTap") {
        done = hands_.presentNfcTag(*name);
    } else if (*action == "changeValue") {
        const std::string* characteristic = text(request, "characteristic");
        auto value = request.find("value");
        // Tests that the key is there, so a "value" of null counts as given and goes on to the
        // conversion below.
        if (!characteristic || value == request.end())
            return failure(400, "changeValue needs \"characteristic\" and \"value\"");
        const std::string* serviceType = text(request, "serviceType");
        // Without this check a serviceType of 5 would be treated as absent, and the change could
        // reach a characteristic of a service the caller did not mean.
        if (request.contains("serviceType") && !serviceType) return failure(400, "\"serviceType\" is a text");
        // The reverse of valueJson: the parsed field goes back to text so that the foundation
        // reader can build its own value type from it.
        auto parsed = foundation::readJson(value->dump());
        if (!parsed) return failure(400, "\"value\" is not a value: " + parsed.error().localizedDescription());
        done = hands_.changeValue(*name, *characteristic, *parsed, serviceType ? *serviceType : std::string());
    } else if (*action == "updateFirmware") {
        const std::string* revision = text(request, "revision");
        const std::string* changeName = text(request, "change");
        if (!revision || !changeName) return failure(400, "updateFirmware needs \"revision\" and \"change\" texts");
        const auto change = OperatorActions::firmwareChangeNamed(*changeName);
        if (!change)
            return failure(400, "\"change\" is \"addService\", \"addCharacteristic\" or \"none\", not " + *changeName);
        done = hands_.updateFirmware(*name, *revision, *change, boot);
    } else if (*action == "showLabel") {
        // The state is read to turn the accessory's name into the identifier that the camera hook
        // takes. With no hook set the answer is 409, and a status other than 200 from the hook is
        // passed on with its reason.
        auto s = hands_.state(*name);
        if (!s) return failure(s.error());
        const CameraReply shown =
            camera_.showLabel ? camera_.showLabel(s->identifier) : CameraReply{409, kNoCameraReason};
        if (shown.status != 200) return failure(shown.status, shown.reason);
    } else {
        return failure(400, "unknown action: " + *action);
    }
    if (!done) return failure(done.error());
    // Read again after the action, so the reply shows the accessory as the action left it. This
    // lookup can fail on its own and then decides the reply.
    auto s = hands_.state(*name);
    if (!s) return failure(s.error());
    return {200, {{"ok", true}, {"accessory", stateJson(*s)}}};
}

json AccessoriesApi::controller() const {
    const auto c = hands_.controller();
    json invitations = json::array();
    for (const auto& i : c.invitations)
        invitations.push_back({{"home", i.home}, {"homeIdentifier", i.homeIdentifier}, {"from", i.from}, {"to", i.to}});
    auto world = joinedWorld();
    // "own" means no world was joined, "joined" that the host is still there, and "gone" that it
    // was joined and the host has left. The other fields describe this process's controller in all
    // three cases.
    return {{"world", !world ? "own" : world->hostGone() ? "gone" : "joined"},
            {"account", c.account},
            {"signedIn", c.signedIn},
            {"manageUsers", c.manageUsers},
            {"invitations", std::move(invitations)},
            {"wifi", c.wifi},
            {"bluetooth", radio()},
            {"residentController", c.residentController}};
}

// Has no relay step, so in a joined world it still changes the controller of this process. The
// reply carries the controller's state read after the action.
AccessoryReply AccessoriesApi::performOnController(const json& request) {
    if (!request.is_object()) return failure(400, "the body is not a JSON object");
    const std::string* action = text(request, "action");
    if (!action) return failure(400, "\"action\" is a text");
    foundation::Result<void> done;
    if (*action == "acceptInvitation") {
        const std::string* account = text(request, "account");
        // The account may be left out, but one that is present and not a text is refused rather
        // than taken as left out.
        if (request.contains("account") && !account) return failure(400, "\"account\" is a text");
        done = hands_.acceptInvitation(account ? *account : std::string());
    } else if (*action == "signOut") {
        hands_.signOut();
    } else if (*action == "signIn") {
        hands_.signIn();
    } else if (*action == "setWiFi") {
        const std::string* state = text(request, "state");
        if (!state || (*state != "on" && *state != "off")) return failure(400, "setWiFi needs \"state\": \"on\" or \"off\"");
        // The check above has limited the text to "on" or "off", so anything but "on" here is
        // "off".
        hands_.setWiFi(*state == "on");
    } else if (*action == "setUpResidentController") {
        hands_.setUpResidentController();
    } else if (*action == "removeResidentController") {
        hands_.removeResidentController();
    } else if (*action == "manageUsers") {
        const std::string* choice = text(request, "choice");
        if (!choice) return failure(400, "manageUsers needs \"choice\": invite, remove or cancel");
        // The choice is not checked here; a refusal by setManageUsers comes back as an error and
        // gets its status from failure.
        done = hands_.setManageUsers(*choice);
    } else {
        return failure(404, "unknown action: " + *action);
    }
    if (!done) return failure(done.error());
    return {200, {{"ok", true}, {"controller", controller()}}};
}

void AccessoriesApi::serveJoinedInstances() {
    // The handler captures nothing and builds its objects for each request around the shared
    // simulator, so it does not depend on the lifetime of any AccessoriesApi.
    home::WorldHost::setOperatorHandler([](const std::string& what, const std::string& body) -> std::pair<int, std::string> {
        OperatorActions hands{home::AccessorySimulator::shared()};
        AccessoriesApi api{hands};
        // The replace handler puts a replacement character in place of invalid UTF-8. With the
        // default handler dump would throw, and an accessory name with a bad byte would cost the
        // joined instance its reply.
        auto text = [](const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); };
        if (what == "list") return {200, text(api.list())};
        if (what == "state") {
            auto reply = api.state(body);
            return {reply.status, text(reply.body)};
        }
        if (what == "perform") {
            auto request = readJsonObject(body);  // outside input: the front end's bounds
            if (!request) return {400, text(failure(400, "the body is not a JSON object").body)};
            auto reply = api.perform(*request);
            return {reply.status, text(reply.body)};
        }
        return {404, text(failure(404, "unknown request").body)};
    });
}

}  // namespace platform::webui
