/*
 * Runs write-and-read stress on one characteristic per iteration and decides which one that is. A
 * start stores the kind of run and then collects a fixed list of usable characteristics; an
 * iteration picks from that list, remembers the label of its pick and hands the pick to the test.
 * That label is what subject() reports afterwards. The collecting and picking steps copy what they
 * need from behind m_, so that calls into accessories and tests are made without the lock held.
 */
#include "app/stress/AccessoryStressController.h"

#include <algorithm>
#include <atomic>

#include "app/engine/Utilities.h"
#include "app/stress/StressOperationName.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXService.h"

namespace vetrix {

namespace op = StressOperationName;
using platform::foundation::Array;
using platform::foundation::Value;

namespace {

// The round robin of by-characteristic runs: one counter for the process, never reset, so a new
// run carries on from where the last one left it.
std::atomic<std::int32_t> roundRobin{0};
const platform::foundation::TestResetRegistration roundRobinReset("stress round robin",
                                                                  [] { AccessoryStressController::resetRoundRobinForTesting(); });

// A null entry is refused here, so the collected list never holds one, and a null from
// getCharacteristic can only mean that the list was empty.
bool readableAndWritable(const AccessoryStressController::CharacteristicRef& c) {
    if (!c) return false;
    const auto& properties = c->properties();
    const auto has = [&properties](const char* p) {
        return std::find(properties.begin(), properties.end(), p) != properties.end();
    };
    return has(platform::home::DXCharacteristicPropertyWritable) && has(platform::home::DXCharacteristicPropertyReadable);
}

}  // namespace

std::shared_ptr<AccessoryStressController> AccessoryStressController::shared() {
    using Slot = SharedController<AccessoryStressController>;
    static platform::foundation::ProcessWide<Slot> slot(
        [] { return Slot([] { return std::shared_ptr<AccessoryStressController>(new AccessoryStressController()); }); },
        "accessory stress controller", [](Slot& s) { s.renew(); });
    return slot->get();
}

void AccessoryStressController::resetRoundRobinForTesting() { roundRobin = 0; }

bool AccessoryStressController::startRunningWithState(bool byCharacteristic) {
    return start([this, byCharacteristic] { return byCharacteristic ? !characteristics_.empty() : acc_ != nullptr; },
                 [this, byCharacteristic] {
                     {
                         // The kind must be stored before collecting, which reads it to choose the
                         // source; the inner block gives m_ back first because
                         // collectCharacteristics locks it itself.
                         std::lock_guard lock(m_);
                         runningChars_ = byCharacteristic;
                     }
                     collectCharacteristics();
                     // Nothing to pick from: refused, as a camera without a profile that streams.
                     std::lock_guard lock(m_);
                     return !accCharacteristics_.empty();
                 });
}

std::vector<AccessoryStressController::CharacteristicRef> AccessoryStressController::characteristics() const {
    std::lock_guard lock(m_);
    return characteristics_;
}
void AccessoryStressController::setCharacteristics(std::vector<CharacteristicRef> characteristics) {
    std::lock_guard lock(m_);
    characteristics_ = std::move(characteristics);
}
std::string AccessoryStressController::currentCharacteristic() const {
    std::lock_guard lock(m_);
    return currentCharacteristic_;
}
void AccessoryStressController::setTestMakerForTesting(TestMaker maker) {
    std::lock_guard lock(m_);
    maker_ = std::move(maker);
}

void AccessoryStressController::collectCharacteristics() {
    bool byCharacteristic = false;
    std::vector<CharacteristicRef> candidates;
    AccessoryRef accessory;
    {
        std::lock_guard lock(m_);
        byCharacteristic = runningChars_;
        candidates = characteristics_;
        accessory = acc_;
    }
    // By accessory, the picked list is dropped and the characteristics of the accessory's services
    // take its place; without an accessory nothing is left to collect.
    if (!byCharacteristic) {
        candidates.clear();
        if (accessory) {
            for (const auto& service : accessory->services()) {
                for (const auto& c : service->characteristics()) candidates.push_back(c);
            }
        }
    }
    std::vector<CharacteristicRef> collected;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(collected), readableAndWritable);
    std::lock_guard lock(m_);
    // The run draws from this copy, so a later setCharacteristics changes nothing until the next
    // collection.
    accCharacteristics_ = std::move(collected);
}

AccessoryStressController::CharacteristicRef AccessoryStressController::getCharacteristic() {
    std::vector<CharacteristicRef> collected;
    bool byCharacteristic = false;
    {
        std::lock_guard lock(m_);
        collected = accCharacteristics_;
        byCharacteristic = runningChars_;
    }
    if (collected.empty()) return nullptr;
    const auto count = static_cast<std::int32_t>(collected.size());
    std::size_t index = 0;
    if (byCharacteristic) {
        // The counter is brought into the range of the present list before use. With 3
        // characteristics and the counter at 0 the picks are 1, 2, 0, 1; a counter of 4 left by a
        // longer list gives 5 % 3 = 2.
        std::int32_t next = roundRobin.load() + 1;
        next %= count;
        if (next < 0) next += count;
        roundRobin = next;
        index = static_cast<std::size_t>(next);
    } else {
        // The upper bound keeps the index inside the list even if the random helper returned the
        // size itself.
        index = std::min<std::size_t>(randomIndexBelow(collected.size()), collected.size() - 1);
    }
    const CharacteristicRef chosen = collected[index];
    // The label is built before m_ is taken, so the lock covers only the assignment.
    std::string label = charName(chosen);
    std::lock_guard lock(m_);
    currentCharacteristic_ = std::move(label);
    return chosen;
}

std::string AccessoryStressController::charName(const CharacteristicRef& characteristic) {
    return AccessoryStressTest::characteristicLabel(characteristic);
}

std::vector<std::string> AccessoryStressController::operationNames() const {
    return {op::kWriteValue, op::kReadValue, op::kPerOperationTimes, op::kCombinedIterationTimes};
}

void AccessoryStressController::addTargets(StressRunSettings& settings) const {
    bool byCharacteristic = false;
    std::vector<CharacteristicRef> collected;
    {
        std::lock_guard lock(m_);
        byCharacteristic = runningChars_;
        collected = accCharacteristics_;
    }
    // A home or accessory that is not set is left out of the settings rather than written empty; a
    // run by characteristic lists its labels in place of an accessory.
    if (const auto h = home()) settings.set("home", Value(h->name()));
    if (byCharacteristic) {
        Array labels;
        for (const auto& c : collected) labels.emplace_back(charName(c));
        settings.set("characteristics", Value(std::move(labels)));
    } else if (const auto a = acc()) {
        settings.set("accessory", Value(a->name()));
    }
}

void AccessoryStressController::runIteration(const IterationSettings& settings, const StressTest::Reply& reply) {
    TestMaker maker;
    {
        std::lock_guard lock(m_);
        maker = maker_;
    }
    // Picked before the test runs, so that subject() already names this iteration's characteristic
    // when the reply comes.
    const CharacteristicRef characteristic = getCharacteristic();
    const auto test = maker ? maker() : AccessoryStressTest::make();
    prepare(*test, settings);
    test->runWithCharacteristic(characteristic, reply);
}

std::string AccessoryStressController::subject() const { return currentCharacteristic(); }

}  // namespace vetrix
