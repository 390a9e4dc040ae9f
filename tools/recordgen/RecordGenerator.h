#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/persistence/ObjectModel.h"

namespace recordgen {

// One generated file: its path under the output root and its text.
struct GeneratedFile {
    std::string path;
    std::string text;
};

// The record classes of the test store, written from the object model.  For each entity E:
//   framework/store/records/ERecord.h and .cpp: class trelmo::ERecord, a ManagedObject with the
//     name constants (kEntityName, and k<Name> for every attribute and relationship), typed
//     accessors and setters of the attributes, and the relationship accessors;
//   framework/store/E.h: class trelmo::E deriving from ERecord, unless E is in `handWritten`, in
//     which case framework/store/E.h in the source tree derives from ERecord and adds methods.
// Files come in model order and their texts depend on nothing but the model, so that the same
// model always gives the same bytes.  A model whose names would not make a sound class (C++
// keywords, names of ManagedObject's members, two members of one name) is refused.
class RecordGenerator {
public:
    static platform::foundation::Result<std::vector<GeneratedFile>> generate(
        const platform::persistence::ObjectModel& model, const std::set<std::string>& handWritten);

    // Writes the files under `root`, each only when its text differs from what is there, so that
    // an unchanged record class is not rebuilt.  Generated files in root/framework/store and
    // root/framework/store/records that are not in `files` (entities since removed, or given
    // hand-written classes) are deleted; files the generator did not write are left alone.
    // Answers the paths written.
    static platform::foundation::Result<std::vector<std::string>> write(const std::filesystem::path& root,
                                                                        const std::vector<GeneratedFile>& files);

    // The first line of every generated file.
    static const char* const kBanner;
};

}  // namespace recordgen
