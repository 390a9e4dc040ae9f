// Build-time tool: writes the test store's record classes from the object model.
//   trelmo_recordgen <model.json> <output root> [hand-written entity names, comma-separated]
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "tools/recordgen/RecordGenerator.h"

// Loads the model, generates all texts in memory and only then writes, so a model that is refused
// leaves the output root untouched. The exit status is 2 for a wrong argument count, 1 when a step
// fails and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: " << argv[0] << " <model.json> <output root> [Entity,Entity,...]\n";
        return 2;
    }
    std::set<std::string> handWritten;
    // Empty names are dropped, so "A,,B," gives A and B. Spaces are kept, so "A, B" would name an
    // entity " B".
    if (argc == 4) {
        std::istringstream names(argv[3]);
        for (std::string name; std::getline(names, name, ',');)
            if (!name.empty()) handWritten.insert(name);
    }
    auto model = platform::persistence::ObjectModel::load(argv[1]);
    if (!model) {
        std::cerr << argv[0] << ": " << argv[1] << ": " << model.error().localizedDescription() << "\n";
        return 1;
    }
    auto files = recordgen::RecordGenerator::generate(**model, handWritten);
    if (!files) {
        std::cerr << argv[0] << ": " << files.error().localizedDescription() << "\n";
        return 1;
    }
    auto written = recordgen::RecordGenerator::write(argv[2], *files);
    if (!written) {
        std::cerr << argv[0] << ": " << written.error().localizedDescription() << "\n";
        return 1;
    }
    return 0;
}
