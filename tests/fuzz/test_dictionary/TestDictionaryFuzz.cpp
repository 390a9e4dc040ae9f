// Test dictionary shape check: any JSON value gives a problem or none, and one it passes stays
// within the bounds the import relies on (nesting of "tests", number of nodes, list lengths).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/store/TestDictionaryShape.h"
#include "platform/foundation/Serialization.h"
#include "tests/fuzz/FuzzCheck.h"

namespace td = trelmo::test_dictionary;
using platform::foundation::Value;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto value = platform::foundation::readJson(text);
    if (!value) return 0;
    const auto problem = td::checkShape(value.value());
    if (problem) {
        FUZZ_CHECK(!problem->reason.empty());
        return 0;
    }
    // Passed: count the nodes and the depth of "tests" the way the import walks them.
    std::vector<std::pair<const Value*, std::size_t>> stack{{&value.value(), 0}};
    std::size_t nodes = 0;
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        FUZZ_CHECK(node->dictionary() != nullptr);
        FUZZ_CHECK(depth <= td::kMaxDepth);
        FUZZ_CHECK(++nodes <= td::kMaxNodes);
        const auto& tests = (*node)["tests"];
        if (tests.isNull()) continue;
        FUZZ_CHECK(tests.array() != nullptr && tests.count() <= td::kMaxListEntries);
        for (const auto& child : *tests.array()) stack.emplace_back(&child, depth + 1);
    }
    return 0;
}
