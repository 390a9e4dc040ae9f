/*
 * Turns a JSON model file into a checked object model, answers lookups by name or position, and
 * makes record objects for its entities. Loading reads the whole file and parses it, then works in
 * passes: the first builds the entities and keeps relationship targets as names, the second turns
 * those names into pointers, and a last one checks that inverses pair up. The shape text gathered
 * in the first pass becomes the version hash. A failed check returns an error, so callers never
 * receive a half-linked model.
 */
#include "platform/persistence/ObjectModel.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/persistence/ManagedObject.h"
#include "platform/persistence/PersistenceError.h"

namespace platform::persistence {

using foundation::Result;

namespace {

// Read in both directions: by type name when a model is loaded, and by value in attributeTypeName.
// A type without a row here is refused in model files. The texts also enter the version hash, so
// renaming one changes the hash of models that use it.
const std::pair<const char*, AttributeType> kTypes[] = {
    {"Integer16", AttributeType::Integer16}, {"Integer32", AttributeType::Integer32},
    {"Integer64", AttributeType::Integer64}, {"Boolean", AttributeType::Boolean},
    {"Double", AttributeType::Double},       {"Float", AttributeType::Float},
    {"Decimal", AttributeType::Decimal},     {"String", AttributeType::String},
    {"Date", AttributeType::Date},           {"Binary", AttributeType::Binary},
};

// Accepts 1 to 64 characters, with a digit allowed anywhere but first: "a1" passes, "1a" does not.
// The ranges are spelled out so that the locale has no say.
bool isIdentifier(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

foundation::Error modelError(const std::string& what) { return persistenceError(kErrorModel, "Object model: " + what); }

}  // namespace

const char* attributeTypeName(AttributeType type) {
    for (auto& [name, t] : kTypes)
        if (t == type) return name;
    return "?";
}

// The pointer leads into the entity's own vector, so it holds only while that vector does not
// grow. Loading also uses this lookup to detect repeated names.
const AttributeDescription* EntityDescription::attributeNamed(std::string_view name) const {
    for (auto& a : attributes_)
        if (a.name == name) return &a;
    return nullptr;
}

const RelationshipDescription* EntityDescription::relationshipNamed(std::string_view name) const {
    for (auto& r : relationships_)
        if (r.name == name) return &r;
    return nullptr;
}

const EntityDescription* ObjectModel::entityNamed(std::string_view name) const {
    for (auto& e : entities_)
        if (e->name() == name) return e.get();
    return nullptr;
}

// Any index out of range gives nullptr, including the -1 of a null ObjectID.
const EntityDescription* ObjectModel::entityAt(int index) const {
    if (index < 0 || index >= static_cast<int>(entities_.size())) return nullptr;
    return entities_[static_cast<std::size_t>(index)].get();
}

// A second factory for the same entity replaces the first. The name is not checked against the
// model.
void ObjectModel::setClassFactory(const std::string& entity, Factory factory) {
    factories_[entity] = std::move(factory);
}

std::shared_ptr<ManagedObject> ObjectModel::makeObject(const EntityDescription& entity) const {
    auto it = factories_.find(entity.name());
    // Calling an empty std::function would throw, hence the second test. A factory that returns
    // null also falls through to a plain ManagedObject.
    if (it != factories_.end() && it->second) {
        if (auto object = it->second()) return object;
    }
    return std::make_shared<ManagedObject>();
}

Result<std::shared_ptr<ObjectModel>> ObjectModel::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return modelError("cannot read " + file.string());
    std::stringstream buffer;
    // An empty file leaves the buffer empty, which fromJson then refuses as malformed.
    buffer << in.rdbuf();
    return fromJson(buffer.str());
}

Result<std::shared_ptr<ObjectModel>> ObjectModel::fromJson(std::string_view json) {
    nlohmann::json doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("entities") || !doc["entities"].is_array())
        return modelError("malformed model file");
    auto model = std::make_shared<ObjectModel>();
    struct PendingRel {
        std::string destination, inverse;
    };
    // Runs parallel to entities_ and their relationships: pending[i][j] holds the names for
    // relationship j of entity i. Names must wait because a destination may be declared later in
    // the file, or be the entity itself.
    std::vector<std::vector<PendingRel>> pending;
    std::string hash;
    // at(), get() and value() throw on missing keys or wrong JSON types; the catch below turns
    // that into a model error.
    try {
        for (auto& e : doc["entities"]) {
            auto entity = std::make_unique<EntityDescription>();
            entity->name_ = e.at("name").get<std::string>();
            if (!isIdentifier(entity->name_) || model->entityNamed(entity->name_))
                return modelError("bad or repeated entity name '" + entity->name_ + "'");
            // Taken before the push, so it equals the entity's position in entities_, which
            // entityAt relies on.
            entity->index_ = static_cast<int>(model->entities_.size());
            // Example of the text: entity Note with a String attribute title and an ordered
            // to-many tags to Tag gives "Note{title:String,tags->Tag*o,}". Declaration order
            // counts, so reordering entries changes the hash.
            hash += entity->name_ + "{";
            for (auto& a : e.value("attributes", nlohmann::json::array())) {
                AttributeDescription attr;
                attr.name = a.at("name").get<std::string>();
                std::string type = a.at("type").get<std::string>();
                bool known = false;
                for (auto& [n, t] : kTypes)
                    if (type == n) attr.type = t, known = true;
                if (!known || !isIdentifier(attr.name) || entity->attributeNamed(attr.name))
                    return modelError("bad attribute '" + attr.name + "' of " + entity->name_);
                attr.index = static_cast<int>(entity->attributes_.size());
                entity->attributes_.push_back(attr);
                hash += attr.name + ":" + type + ",";
            }
            std::vector<PendingRel> rels;
            for (auto& r : e.value("relationships", nlohmann::json::array())) {
                RelationshipDescription rel;
                rel.name = r.at("name").get<std::string>();
                rel.toMany = r.value("toMany", false);
                // A to-one relationship marked ordered loads as unordered, without an error.
                rel.ordered = rel.toMany && r.value("ordered", false);
                // The delete rule is behaviour, not stored shape: it takes no part in the hash.
                auto rule = r.value("deleteRule", std::string("Nullify"));
                if (rule == "Cascade")
                    rel.deleteRule = DeleteRule::Cascade;
                else if (rule != "Nullify")
                    return modelError("unknown delete rule '" + rule + "' of " + entity->name_ + "." + rel.name);
                // Attributes and relationships share one namespace within an entity. Attributes
                // are all read by now, so a clash in either direction is caught here.
                if (!isIdentifier(rel.name) || entity->relationshipNamed(rel.name) || entity->attributeNamed(rel.name))
                    return modelError("bad relationship '" + rel.name + "' of " + entity->name_);
                rel.index = static_cast<int>(entity->relationships_.size());
                entity->relationships_.push_back(rel);
                rels.push_back({r.at("destination").get<std::string>(), r.value("inverse", std::string())});
                hash += rel.name + "->" + rels.back().destination + (rel.toMany ? "*" : "1") +
                        (rel.ordered ? "o" : "") + ",";
            }
            hash += "}";
            pending.push_back(std::move(rels));
            model->entities_.push_back(std::move(entity));
        }
    } catch (const std::exception& ex) {
        return modelError(std::string("malformed entry: ") + ex.what());
    }
    // Pointers to relationships are taken from here on, which is possible only because every
    // relationships_ vector has reached its final size.
    for (std::size_t i = 0; i < model->entities_.size(); ++i) {
        auto& entity = *model->entities_[i];
        for (std::size_t j = 0; j < entity.relationships_.size(); ++j) {
            auto& rel = entity.relationships_[j];
            rel.destination = model->entityNamed(pending[i][j].destination);
            if (!rel.destination) return modelError("unknown destination of " + entity.name_ + "." + rel.name);
            if (!pending[i][j].inverse.empty()) {
                rel.inverse = rel.destination->relationshipNamed(pending[i][j].inverse);
                if (!rel.inverse) return modelError("unknown inverse of " + entity.name_ + "." + rel.name);
            }
        }
    }
    // Needs all inverses resolved first. If Note.tags names Tag.notes as inverse, Tag.notes must
    // name Note.tags back, or the model is refused. A relationship may be its own inverse when its
    // destination is its own entity.
    for (auto& entity : model->entities_)
        for (auto& rel : entity->relationships_)
            if (rel.inverse && (rel.inverse->inverse != &rel || rel.inverse->destination != entity.get()))
                return modelError("inverse of " + entity->name_ + "." + rel.name + " does not pair up");
    std::uint64_t fnv = 1469598103934665603ull;  // FNV-1a: stable across builds and runs
    for (unsigned char c : hash) fnv = (fnv ^ c) * 1099511628211ull;
    model->versionHash_ = std::to_string(fnv);
    return model;
}

}  // namespace platform::persistence
