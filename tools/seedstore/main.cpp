// Build-time tool: makes the seed test store from the model and the seed description.
//   trelmo_seedstore <model.json> <seed.json> <output Trelmo.sqlite>
#include <iostream>

#include "tools/seedstore/SeedStoreBuilder.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " <model.json> <seed.json> <output.sqlite>\n";
        return 2;
    }
    if (auto error = seedstore::SeedStoreBuilder::build(argv[1], argv[2], argv[3])) {
        std::cerr << argv[0] << ": " << error->localizedDescription() << "\n";
        return 1;
    }
    return 0;
}
