// Trigger conditions: the first byte chooses the reader.  Even: the rest is a condition phrase
// ("after sunset -a before 23:00"), which gives a condition that writes its text, or none.  Odd:
// the rest is the JSON text of a list of location descriptions (as a step hands it over), which
// gives at most one location event per description.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/engine/VTDDomora.h"
#include "platform/foundation/Serialization.h"
#include "tests/fuzz/FuzzCheck.h"

using vetrix::VTDDomora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        const auto predicate = VTDDomora::parsePredicateFromString(text);
        if (predicate) FUZZ_CHECK(!predicate->predicateFormat().empty());
        FUZZ_CHECK(!predicate || text.size() <= VTDDomora::kMaxPredicatePhraseLength);
        return 0;
    }
    const auto descriptions = platform::foundation::readJson(text);
    if (!descriptions) return 0;
    const auto events = VTDDomora::parseLocationEventCollection(descriptions.value());
    FUZZ_CHECK(events.size() <= descriptions.value().count());
    for (const auto& event : events) FUZZ_CHECK(event->region().dictionary() != nullptr);
    return 0;
}
