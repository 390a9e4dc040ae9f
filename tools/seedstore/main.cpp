// Build-time tool: makes the seed test store from the model, the seed description and the
// test-case table (the test cases' API records).
//   trelmo_seedstore <model.json> <seed.json> <output Trelmo.sqlite> [test-cases.json]
#include <iostream>

#include "tools/catalogue/TestCaseTable.h"
#include "tools/seedstore/SeedStoreBuilder.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: " << argv[0] << " <model.json> <seed.json> <output.sqlite> [test-cases.json]\n";
        return 2;
    }
    platform::foundation::Array apiRecords;
    if (argc == 5) {
        auto table = catalogue::TestCaseTable::load(argv[4]);
        if (!table) {
            std::cerr << argv[0] << ": " << table.error().localizedDescription() << "\n";
            return 1;
        }
        apiRecords = table->apiSeedRecords();
    }
    if (auto error = seedstore::SeedStoreBuilder::build(argv[1], argv[2], argv[3], apiRecords)) {
        std::cerr << argv[0] << ": " << error->localizedDescription() << "\n";
        return 1;
    }
    return 0;
}
