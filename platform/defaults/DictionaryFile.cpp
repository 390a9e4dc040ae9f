#include "platform/defaults/DictionaryFile.h"

#include "platform/defaults/PrivateFile.h"
#include "platform/foundation/Serialization.h"

namespace platform::defaults {

namespace fs = std::filesystem;
using foundation::Dictionary;
using foundation::Result;
using foundation::Value;

Result<Dictionary> DictionaryFile::load(const fs::path& path, bool ownerOnly,
                                        const std::shared_ptr<const oslog::LogHandle>& log) {
    if (const auto removed = PrivateFile::removeStaleTemporaryFiles(path)) {
        oslog::write(log, oslog::LogType::Default,
                     "Removed " + std::to_string(removed) + " temporary file(s) an interrupted write of " +
                         path.string() + " left behind");
    }
    auto bytes = ownerOnly ? PrivateFile::readOwnerOnly(path) : PrivateFile::read(path);
    std::string problem;
    if (!bytes.ok()) {
        if (!PrivateFile::isUnusable(bytes.error())) return bytes.releaseError();
        problem = bytes.error().localizedDescription();
    } else if (!bytes.value()) {
        return Dictionary{};
    } else {
        auto parsed = foundation::readPropertyList(*bytes.value());
        if (!parsed.ok()) {
            problem = "not a property list (" + parsed.error().localizedDescription() + ")";
        } else if (Dictionary* values = parsed.value().dictionary()) {
            return std::move(*values);
        } else {
            problem = std::string("its root is a ") + Value::kindName(parsed.value().kind()) + ", not a dictionary";
        }
    }
    const auto aside = PrivateFile::moveAside(path);
    oslog::write(log, oslog::LogType::Error,
                 "Damaged file " + path.string() + ": " + problem + "; " +
                     (aside ? "moved aside to " + aside->string() : std::string("could not be moved aside")) +
                     "; starting from an empty dictionary");
    return Dictionary{};
}

Result<void> DictionaryFile::save(const fs::path& path, const Dictionary& values,
                                  const std::shared_ptr<const oslog::LogHandle>& log) {
    auto report = [&](foundation::Error error) {
        oslog::write(log, oslog::LogType::Error, "Cannot save " + path.string() + ": " + error.localizedDescription());
        return error;
    };
    if (auto folder = PrivateFile::ensurePrivateFolder(path.parent_path()); !folder) {
        return report(folder.releaseError());
    }
    auto bytes = foundation::writePropertyList(Value(values), foundation::PropertyListFormat::Binary);
    if (!bytes) return report(bytes.releaseError());
    if (auto written = PrivateFile::writeAtomically(path, bytes.value()); !written) {
        return report(written.releaseError());
    }
    return {};
}

}  // namespace platform::defaults
