#include "platform/defaults/DictionaryFile.h"

#include "platform/defaults/PrivateFile.h"
#include "platform/foundation/Serialization.h"

namespace platform::defaults {

namespace fs = std::filesystem;
using foundation::Dictionary;
using foundation::Value;

foundation::Dictionary DictionaryFile::load(const fs::path& path, bool ownerOnly,
                                            const std::shared_ptr<const oslog::LogHandle>& log) {
    auto bytes = ownerOnly ? PrivateFile::readOwnerOnly(path) : PrivateFile::read(path);
    std::string problem;
    if (!bytes.ok()) {
        problem = bytes.error().localizedDescription();
    } else if (!bytes.value()) {
        return {};
    } else {
        auto parsed = foundation::readPropertyList(*bytes.value());
        if (!parsed.ok()) {
            problem = "not a property list (" + parsed.error().localizedDescription() + ")";
        } else if (const Dictionary* values = parsed.value().dictionary()) {
            return *values;
        } else {
            problem = std::string("its root is a ") + Value::kindName(parsed.value().kind()) + ", not a dictionary";
        }
    }
    const auto aside = PrivateFile::moveAside(path);
    oslog::write(log, oslog::LogType::Error,
                 "Damaged file " + path.string() + ": " + problem + "; " +
                     (aside ? "moved aside to " + aside->string() : std::string("could not be moved aside")) +
                     "; starting from an empty dictionary");
    return {};
}

bool DictionaryFile::save(const fs::path& path, const Dictionary& values,
                          const std::shared_ptr<const oslog::LogHandle>& log) {
    if (!PrivateFile::ensurePrivateFolder(path.parent_path())) {
        oslog::write(log, oslog::LogType::Error, "Cannot create the folder " + path.parent_path().string());
        return false;
    }
    auto bytes = foundation::writePropertyList(Value(values), foundation::PropertyListFormat::Binary);
    if (!bytes.ok()) {
        oslog::write(log, oslog::LogType::Error,
                     "Cannot encode " + path.string() + ": " + bytes.error().localizedDescription());
        return false;
    }
    auto written = PrivateFile::writeAtomically(path, bytes.value());
    if (!written.ok()) {
        oslog::write(log, oslog::LogType::Error, written.error().localizedDescription());
        return false;
    }
    return true;
}

}  // namespace platform::defaults
