#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelmo {
class API;
}

namespace vetrix {

// The API search of the toolboxes' search bars: the catalogue's APIs whose shown name matches the
// typed text anywhere, ignoring case and diacritics, sorted by shown name.
class APISearch {
public:
    static constexpr const char* kTestCaseCategory = "DomoraTestCase";

    // The pattern for a typed text: trimmed of blanks and tabs at both ends and wrapped in "*…*".
    // "*" and "?" stay wildcards; the escape character "\" is escaped so it matches itself, and
    // "%" and "_" are plain characters to the store's matcher.  The text is bound, never spliced.
    static std::string patternFor(const std::string& typed);
    // The matching APIs (nothing when none match).  `excludeTestCases`: leave out the APIs of the
    // category of the test-case catalogue.  Outside an internal installation only the APIs offered
    // there are found.
    static std::optional<std::vector<std::shared_ptr<trelmo::API>>> find(const std::string& typed,
                                                                         bool excludeTestCases);
};

}  // namespace vetrix
