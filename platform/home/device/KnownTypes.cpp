/*
 * Reads the table of known types from JSON and answers lookups in it by identifier or by name.
 * load checks every entry and fills three lists, each with an index that maps both the type and
 * the name of an entry to its position. shared loads the installed file once and hands the same
 * read-only table to every caller. Lookups return pointers into the lists, so a caller must keep
 * the shared_ptr for as long as it uses a result.
 */
#include "platform/home/device/KnownTypes.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/foundation/Folders.h"
#include "platform/home/HomeJson.h"
#include "platform/home/HomeLog.h"

namespace platform::home {
using foundation::Value;

namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// Entries that are not text are skipped, and a value that is no array gives an empty list, so a
// bad list here does not make load fail.
std::vector<std::string> texts(const Value& v) {
    std::vector<std::string> out;
    if (const auto* a = v.array()) {
        for (const auto& e : *a) {
            if (const auto* t = e.text()) out.push_back(*t);
        }
    }
    return out;
}

}  // namespace

// The length is checked first, which keeps the loop and substr(8) in range: 8 digits and a tail of
// 28 characters make 36. Both parts accept either letter case.
bool KnownTypes::isPlatformForm(std::string_view type) {
    constexpr std::string_view tail = kBaseTail;
    if (type.size() != 8 + tail.size()) return false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(type[i]))) return false;
    }
    return upper(type.substr(8)) == tail;
}

foundation::Result<std::shared_ptr<const KnownTypes>> KnownTypes::load(const std::filesystem::path& file) {
    const Value doc = TRY(HomeJson::readFile(file));
    auto table = std::make_shared<KnownTypes>();
    auto fail = [](const std::string& why) { return HomeJson::error(why); };
    const auto* chars = doc["characteristics"].array();
    const auto* svcs = doc["services"].array();
    const auto* cats = doc["categories"].array();
    if (!chars || !svcs || !cats) return fail("missing characteristics, services or categories");
    for (const auto& c : *chars) {
        KnownCharacteristicType k;
        k.type = upper(c["type"].textOr(""));
        k.name = c["name"].textOr("");
        k.description = c["description"].textOr(k.name);
        // The first bad entry ends the load and the half-filled table is dropped with it, so a
        // caller gets a whole table or an error.
        if (!isPlatformForm(k.type) || k.name.empty()) return fail("characteristic entry without a valid type or name");
        k.properties = texts(c["permissions"]);
        auto& m = k.metadata;
        if (const auto* f = c["format"].text()) m.format = *f;
        if (const auto* u = c["units"].text()) m.units = *u;
        // A limit that is not a number stays unset, and OperatorActions::changeValue takes an
        // unset limit as no limit.
        if (c["minimumValue"].isNumber()) m.minimumValue = c["minimumValue"];
        if (c["maximumValue"].isNumber()) m.maximumValue = c["maximumValue"];
        if (c["stepValue"].isNumber()) m.stepValue = c["stepValue"];
        if (auto n = c["maxLength"].integer()) m.maxLength = *n;
        if (const auto* vv = c["validValues"].array()) m.validValues = *vv;
        // Upper case like the type keys; empty when the entry names no partner.
        k.currentState = upper(c["currentState"].textOr(""));
        k.requiresDeviceUnlock = c["requiresDeviceUnlock"].boolOr(false);
        // Both keys take the position the entry is about to get, so these lines must come before
        // the push_back. If a type or name is repeated, its key leads to the later entry, though
        // both stay in the list.
        table->characteristicIndex_[k.type] = table->characteristics_.size();
        table->characteristicIndex_[k.name] = table->characteristics_.size();
        table->characteristics_.push_back(std::move(k));
    }
    for (const auto& s : *svcs) {
        KnownServiceType k;
        k.type = upper(s["type"].textOr(""));
        k.name = s["name"].textOr("");
        k.description = s["description"].textOr(k.name);
        if (!isPlatformForm(k.type) || k.name.empty()) return fail("service entry without a valid type or name");
        for (auto t : texts(s["required"])) k.required.push_back(upper(t));
        for (auto t : texts(s["optional"])) k.optional.push_back(upper(t));
        table->serviceIndex_[k.type] = table->services_.size();
        table->serviceIndex_[k.name] = table->services_.size();
        table->services_.push_back(std::move(k));
    }
    for (const auto& c : *cats) {
        KnownCategory k;
        k.type = c["type"].textOr("");
        k.name = c["name"].textOr("");
        k.description = c["description"].textOr(k.name);
        k.identifier = c["identifier"].integerOr(0);
        if (k.type.empty() || k.name.empty()) return fail("category entry without a type or name");
        // A category type is not held to the platform form and keeps its spelling in the entry.
        // Only the key is upper-cased, because the second try in category() searches in upper
        // case.
        table->categoryIndex_[upper(k.type)] = table->categories_.size();
        table->categoryIndex_[k.name] = table->categories_.size();
        table->categories_.push_back(std::move(k));
    }
    return std::shared_ptr<const KnownTypes>(std::move(table));
}

std::shared_ptr<const KnownTypes> KnownTypes::shared() {
    static std::once_flag once;
    static std::shared_ptr<const KnownTypes> table;
    std::call_once(once, [] {
        auto file = foundation::Folders::resources() / "types" / "known-types.json";
        auto loaded = load(file);
        if (loaded) {
            table = std::move(loaded).value();
        } else {
            HomeLog::error("known-types.json refused: " + loaded.error().localizedDescription());
            // A refused file is not tried again in this process. The empty table keeps the
            // returned pointer usable: lookups then find nothing.
            table = std::make_shared<KnownTypes>();
        }
    });
    return table;
}

const KnownCharacteristicType* KnownTypes::characteristic(std::string_view typeOrName) const {
    auto it = characteristicIndex_.find(std::string(typeOrName));
    // "PowerState" is found by the first search as written. A lower-case identifier misses there
    // and is found here, as type keys are upper case. "powerstate" becomes "POWERSTATE", which
    // does not match the key "PowerState", so the case of a name matters.
    if (it == characteristicIndex_.end()) it = characteristicIndex_.find(upper(typeOrName));
    return it == characteristicIndex_.end() ? nullptr : &characteristics_[it->second];
}

const KnownServiceType* KnownTypes::service(std::string_view typeOrName) const {
    auto it = serviceIndex_.find(std::string(typeOrName));
    if (it == serviceIndex_.end()) it = serviceIndex_.find(upper(typeOrName));
    return it == serviceIndex_.end() ? nullptr : &services_[it->second];
}

const KnownCategory* KnownTypes::category(std::string_view typeOrName) const {
    auto it = categoryIndex_.find(std::string(typeOrName));
    if (it == categoryIndex_.end()) it = categoryIndex_.find(upper(typeOrName));
    return it == categoryIndex_.end() ? nullptr : &categories_[it->second];
}

}  // namespace platform::home
