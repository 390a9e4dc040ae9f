/*
 * Turns the test-case table and the type table into property-list files under one output root.
 * Both tables are parsed and checked in memory first, and the catalogue's steps are matched
 * against the API names in the seed records of the same table; only then is a folder made or a
 * file written. The descriptions go out first, leftover descriptions are removed next, and the
 * catalogue comes last. Failures travel back as Result errors, and a failed check or write ends
 * the run.
 */
#include "tools/catalogue/CatalogueGenerator.h"

#include <fstream>
#include <set>
#include <sstream>

#include "platform/foundation/Serialization.h"
#include "tools/catalogue/TestCaseTable.h"
#include "tools/catalogue/TypeDescriptions.h"

namespace catalogue {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Value;

namespace {

Error generatorError(const std::string& what) { return Error::withDescription("catalogue", 3, what); }

// The parser sees only the text, so the path is put in front of its message here.
Result<Value> readJsonFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return generatorError("cannot read " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    auto value = platform::foundation::readJson(text.str());
    if (!value) return generatorError(file.string() + ": " + value.error().localizedDescription());
    return value.releaseValue();
}

// The value is turned into text before a file is opened, so one that cannot be serialised leaves
// nothing behind. The text then goes to a neighbour such as DMTestCase.plist.partial, which is
// renamed over the target.
Result<void> writePlist(const fs::path& file, const Value& value) {
    auto text = platform::foundation::writePropertyList(value, platform::foundation::PropertyListFormat::Xml);
    if (!text) return generatorError(file.string() + ": " + text.error().localizedDescription());
    fs::path partial = file;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text.value();
        // Buffered output may fail only when flushed, so this is the check that counts. The block
        // ends before the rename so that the stream is closed by then.
        if (!out.flush()) return generatorError("cannot write " + partial.string());
    }
    std::error_code ec;
    fs::rename(partial, file, ec);
    if (ec) return generatorError("cannot move " + file.string() + " into place: " + ec.message());
    return {};
}

// Every step of the catalogue names one of the API records that go into the seed store.
Result<void> checkSteps(const Value& catalogue, const std::set<std::string>& apiNames) {
    // The lists are dereferenced unchecked: the value must have the shape
    // TestCaseTable::catalogue() builds, with a list under every "Tests" and "steps".
    for (const auto& [category, entry] : *catalogue.dictionary())
        for (const auto& testCase : *entry["Tests"].array())
            for (const auto& step : *testCase["steps"].array())
                if (!apiNames.count(step["apiName"].textOr("")))
                    return generatorError("test case " + testCase["testName"].textOr("") + " of " + category +
                                          ": step names no known API " + step["apiName"].description());
    return {};
}

}  // namespace

Result<void> CatalogueGenerator::generate(const fs::path& testCaseTable, const fs::path& typeTable,
                                          const fs::path& outputRoot) {
    auto table = TRY(TestCaseTable::load(testCaseTable));
    auto descriptions = TRY(typeDescriptions(TRY(readJsonFile(typeTable))));
    Value catalogue = table.catalogue();
    std::set<std::string> apiNames;
    for (const auto& record : table.apiSeedRecords())
        if (record["entity"].textOr("") == "API") apiNames.insert(record["values"]["name"].textOr(""));
    TRY(checkSteps(catalogue, apiNames));

    std::error_code ec;
    fs::path folder = outputRoot / kDescriptionsFolder;
    fs::create_directories(folder, ec);
    if (ec) return generatorError("cannot make " + folder.string() + ": " + ec.message());
    for (const auto& [name, description] : descriptions) TRY(writePlist(folder / name, description));
    // Only the types of the table have descriptions: a type removed from it loses its file.
    std::vector<fs::path> stale;
    // Paths are collected first and removed afterwards, because the standard leaves open what a
    // directory_iterator shows of entries removed while it runs.
    for (const auto& file : fs::directory_iterator(folder, ec))
        if (file.path().extension() == ".plist" && !descriptions.count(file.path().filename().string()))
            stale.push_back(file.path());
    if (ec) return generatorError("cannot list " + folder.string() + ": " + ec.message());
    for (const auto& file : stale) fs::remove(file, ec);
    TRY(writePlist(outputRoot / kCatalogueFileName, catalogue));
    return {};
}

}  // namespace catalogue
