// Build-time tool: makes the test-case catalogue and the type descriptions.
//   vetrix_catalogue <test-cases.json> <known-types.json> <resources folder>
#include <iostream>

#include "tools/catalogue/CatalogueGenerator.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " <test-cases.json> <known-types.json> <resources folder>\n";
        return 2;
    }
    auto generated = catalogue::CatalogueGenerator::generate(argv[1], argv[2], argv[3]);
    if (!generated) {
        std::cerr << argv[0] << ": " << generated.error().localizedDescription() << "\n";
        return 1;
    }
    return 0;
}
