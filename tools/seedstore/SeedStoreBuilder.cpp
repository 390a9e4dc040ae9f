/*
 * Turns a JSON list of records into a SQLite store through the persistence layer's object context.
 * Seed records and the caller's extra records are joined, checked for clashing names, then
 * inserted in a first pass and linked in a second through a map from record key to object. The
 * result is saved under a temporary name, checked, copied to a second temporary name and renamed
 * to the output path. Each failed step returns an error at once, so the later steps can rely on
 * the earlier ones.
 */
#include "tools/seedstore/SeedStoreBuilder.h"

#include <fstream>
#include <map>
#include <sstream>

#include "platform/foundation/Archive.h"
#include "platform/foundation/Serialization.h"
#include "platform/foundation/Text.h"
#include "platform/persistence/ManagedObjectContext.h"
#include "platform/persistence/PersistentStoreCoordinator.h"

namespace seedstore {

namespace fs = std::filesystem;
namespace p = platform::persistence;
using platform::foundation::Error;
using platform::foundation::Value;

namespace {

Error seedError(const std::string& what) { return Error::withDescription("seedstore", 1, what); }

// Converts a JSON value to the form its attribute type needs. An empty result means it does not
// fit, which build reports as an error.
std::optional<Value> storedValue(const p::AttributeDescription& attribute, const Value& v) {
    if (attribute.type == p::AttributeType::Binary) {
        if (auto d = v.dictionary()) {
            // When both forms are given, the archive wins and the base64 text is not read.
            if (d->count("archive")) {
                auto bytes = platform::foundation::archive(d->at("archive"));
                return Value(platform::foundation::Data(bytes.begin(), bytes.end()));
            }
            // A missing entry, one that is not text and text that does not decode all fall through
            // to the empty result.
            if (auto text = d->count("base64") ? d->at("base64").text() : nullptr)
                if (auto data = platform::foundation::text::base64Decode(*text)) return Value(*data);
        }
        return std::nullopt;
    }
    if (attribute.type == p::AttributeType::Date) {
        // The number is taken as it stands, so 86400 becomes Date{86400}; a date written as text
        // is refused.
        if (auto n = v.number()) return Value(platform::foundation::Date{*n});
        return std::nullopt;
    }
    // Other types pass unchanged; build tests them with acceptsValue.
    return v;
}

// Names that must be unique among the records of one entity: an enumeration is looked up by its
// name and an API by its identifier.
std::optional<Error> checkUniqueNames(const platform::foundation::Array& records) {
    const std::pair<const char*, const char*> unique[] = {{"APIParameterEnum", "name"}, {"API", "identifier"}};
    for (auto [entity, attribute] : unique) {
        // A fresh map for each entity lets an enumeration and an API share a name.
        std::map<std::string, std::string> seen;
        for (auto& record : records) {
            if (record["entity"].textOr("") != entity) continue;
            const std::string* name = record["values"][attribute].text();
            if (!name) continue;
            // On a clash emplace keeps the earlier entry and points to it, so the message can name
            // both records.
            auto [at, added] = seen.emplace(*name, record["key"].textOr(""));
            if (!added)
                return seedError(std::string(entity) + " " + attribute + " '" + *name + "' of record '" +
                                 record["key"].textOr("") + "' is already used by record '" + at->second + "'");
        }
    }
    return std::nullopt;
}

}  // namespace

// Returns an empty optional on success.
std::optional<Error> SeedStoreBuilder::build(const fs::path& modelFile, const fs::path& seedFile,
                                             const fs::path& output, const platform::foundation::Array& moreRecords) {
    auto model = p::ObjectModel::load(modelFile);
    if (!model) return model.error();
    std::ifstream in(seedFile, std::ios::binary);
    if (!in) return seedError("cannot read " + seedFile.string());
    std::stringstream text;
    text << in.rdbuf();
    auto seed = platform::foundation::readJson(text.str());
    if (!seed) return seed.error();
    auto seedRecords = seed.value()["records"].array();
    if (!seedRecords) return seedError("the seed description has no \"records\" list");
    platform::foundation::Array all = *seedRecords;
    // Joining before the checks catches clashes between the two lists and lets records of one list
    // link to the other.
    all.insert(all.end(), moreRecords.begin(), moreRecords.end());
    if (auto duplicate = checkUniqueNames(all)) return duplicate;
    const auto* records = &all;

    fs::path partial = output;
    // The suffix joins the file name: out/a.sqlite gives out/a.sqlite.partial, in the same
    // directory.
    partial += ".partial";
    // An earlier build that stopped midway may have left this store behind.
    if (auto removed = p::PersistentStoreCoordinator::destroyStore(partial); !removed) return removed.error();
    std::error_code ec;
    fs::create_directories(output.parent_path(), ec);
    auto coordinator = std::make_shared<p::PersistentStoreCoordinator>(model.value());
    if (auto added = coordinator->addStore(p::StoreType::SQLite, partial); !added) return added.error();
    auto context = p::ManagedObjectContext::make(p::ConcurrencyType::PrivateQueue);
    context->setPersistentStoreCoordinator(coordinator);

    std::map<std::string, std::shared_ptr<p::ManagedObject>> byKey;
    // All objects are made before any link, so a relationship may name a record that comes later
    // in the list.
    for (auto& record : *records) {
        auto key = record["key"].textOr("");
        auto entityName = record["entity"].textOr("");
        auto entity = model.value()->entityNamed(entityName);
        // Keys are shared by all entities: two records with key "a" are refused even if their
        // entities differ.
        if (key.empty() || !entity || byKey.count(key)) return seedError("bad or repeated record '" + key + "'");
        auto object = context->insertNewObject(entityName);
        byKey[key] = object;
        if (auto values = record["values"].dictionary())
            for (auto& [name, value] : *values) {
                auto attribute = entity->attributeNamed(name);
                auto stored = attribute ? storedValue(*attribute, value) : std::nullopt;
                // An unknown attribute leaves stored empty, so the first test ends the condition
                // before attribute is dereferenced.
                if (!stored || !p::ManagedObject::acceptsValue(*attribute, *stored) || !object->setValue(name, *stored))
                    return seedError("value '" + name + "' of record '" + key + "' does not fit the model");
            }
    }
    for (auto& record : *records) {
        auto& object = byKey.at(record["key"].textOr(""));
        auto links = record["relationships"].dictionary();
        if (!links) continue;
        for (auto& [name, target] : *links) {
            auto rel = object->entity().relationshipNamed(name);
            if (!rel) return seedError("no relationship '" + name + "' in " + object->entity().name());
            auto member = [&](const Value& k) -> std::shared_ptr<p::ManagedObject> {
                auto it = byKey.find(k.textOr(""));
                // Entities are compared by address, so the target must be of exactly the
                // destination entity.
                return it != byKey.end() && &it->second->entity() == rel->destination ? it->second : nullptr;
            };
            if (!rel->toMany) {
                // A list given here has no text, becomes the empty key and is refused, since the
                // first pass admits no empty key.
                auto m = member(target);
                if (!m) return seedError("relationship '" + name + "' names an unknown record");
                object->setObject(name, m);
            } else if (auto list = target.array()) {
                // An empty list is accepted and links nothing.
                for (auto& k : *list) {
                    auto m = member(k);
                    if (!m) return seedError("relationship '" + name + "' names an unknown record");
                    object->addObject(name, m);
                }
            } else {
                return seedError("relationship '" + name + "' needs a list");
            }
        }
    }
    if (auto saved = context->save(); !saved) return saved.error();
    // Checked while any earlier store at the output path is still untouched.
    if (auto check = coordinator->integrityCheck(); !check || check.value() != "ok")
        return seedError("the new store fails its check");
    context.reset();
    coordinator.reset();
    // A complete, self-contained file: copy it out of its journal, then move it into place.
    fs::path finished = output;
    finished += ".new";
    if (auto copied = p::PersistentStoreCoordinator::replaceStore(finished, partial); !copied) return copied.error();
    if (auto removed = p::PersistentStoreCoordinator::destroyStore(partial); !removed) return removed.error();
    // The old store goes only once its finished replacement exists.
    if (auto removed = p::PersistentStoreCoordinator::destroyStore(output); !removed) return removed.error();
    fs::rename(finished, output, ec);
    if (ec) return seedError("cannot move the store into place: " + ec.message());
    return std::nullopt;
}

}  // namespace seedstore
