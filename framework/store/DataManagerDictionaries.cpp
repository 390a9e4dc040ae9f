// The record-dictionary layer of DataManager: schemas, records to dictionaries and back,
// threshold saves and the fetch builder.  It works on any object model; every entity, attribute
// and key-path name is checked against the model before it reaches a record or a fetch.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>

#include "framework/runtime/Logging.h"
#include "framework/store/DataManager.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/ValueDescription.h"
#include "platform/persistence/ManagedObjectContext.h"

namespace trelmo {

using platform::foundation::Array;
using platform::foundation::Date;
using platform::foundation::Value;
namespace persistence = platform::persistence;

namespace {

bool listHas(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// An empty string counts as blank. The unsigned char matters: isspace is undefined for negative
// values, which a plain char may hold.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// The aggregate functions the persistence layer computes, by the names the builder takes.
std::optional<std::string> aggregateFunction(std::string function) {
    // Accepts the selector spelling as well: "sum:" is read as "sum". One trailing colon is
    // removed, no more.
    if (!function.empty() && function.back() == ':') function.pop_back();
    for (const char* allowed : {"count", "sum", "min", "max", "average"})
        if (function == allowed) return function;
    return std::nullopt;
}

}  // namespace

// Lowercases everything before raising the first letter, so "testCase" gives "Testcase". The
// schema walk and the record builder use the result as the entity name a relationship leads to, so
// model names must follow this form.
std::string DataManager::capitalizedName(const std::string& name) {
    auto out = platform::foundation::text::lowercase(name);
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// --- Model queries ----------------------------------------------------------------------------

bool DataManager::isEntity(const std::string& name) {
    auto model = managedObjectModel();
    return model && model->entityNamed(name);
}

// An unknown entity gives nullopt, while a known entity without attributes gives an empty list.
std::optional<std::vector<std::string>> DataManager::attributeNamesForEntity(const std::string& entity) {
    auto model = managedObjectModel();
    auto description = model ? model->entityNamed(entity) : nullptr;
    if (!description) return std::nullopt;
    std::vector<std::string> names;
    for (auto& attribute : description->attributes()) names.push_back(attribute.name);
    return names;
}

// When several entities have the attribute, the first in the model's order is returned.
std::optional<std::string> DataManager::entityNameForAttribute(const std::string& attribute) {
    auto model = managedObjectModel();
    if (!model) return std::nullopt;
    for (auto& entity : model->entities())
        if (entity->attributeNamed(attribute)) return entity->name();
    return std::nullopt;
}

// The name is compared in its capitalised form: "Suite" can match a relationship called "suite",
// but "suite" cannot.
bool DataManager::isToManyRelationship(const std::string& name) {
    auto model = managedObjectModel();
    if (!model) return false;
    for (auto& entity : model->entities())
        for (auto& relationship : entity->relationships())
            if (relationship.toMany && capitalizedName(relationship.name) == name) return true;
    return false;
}

// --- Schemas ----------------------------------------------------------------------------------

namespace {

// Fills in an empty text for each attribute and descends into relationships. The stack holds the
// entities from the root down to this one, which stops the walk where relationships lead back.
void visitSchema(const persistence::ObjectModel* model, const std::string& entity, const std::vector<std::string>& excluding,
           DataManager::Dictionary& fill, bool flat, std::vector<std::string>& stack) {
    stack.push_back(entity);
    // An entity the model does not know adds nothing, so a relationship to it shows up as an empty
    // dictionary in the nested form.
    if (auto description = model ? model->entityNamed(entity) : nullptr) {
        for (auto& attribute : description->attributes()) fill[attribute.name] = Value("");
        for (auto& relationship : description->relationships()) {
            const auto name = DataManager::capitalizedName(relationship.name);
            // The two lists use different spellings: the stack holds entity names, so the
            // capitalised form is looked up, while exclusions are given as the model writes the
            // relationship.
            if (listHas(stack, name) || listHas(excluding, relationship.name)) continue;
            if (relationship.toMany) {
                // To-many relationships are nested even in the flat form. The single array element
                // is a pattern for all members.
                DataManager::Dictionary nested;
                visitSchema(model, name, excluding, nested, flat, stack);
                fill[name] = Value(Array{Value(std::move(nested))});
            } else if (flat) {
                visitSchema(model, name, excluding, fill, flat, stack);
            } else {
                DataManager::Dictionary nested;
                visitSchema(model, name, excluding, nested, flat, stack);
                fill[name] = Value(std::move(nested));
            }
        }
    }
    // Removed on the way out, so the same entity can appear again under a sibling branch; only
    // ancestors block it.
    stack.pop_back();
}

// Depth-first search. A node's own keys are checked before its children, and path holds the way
// down from the root, whose name is absent and so never part of it.
bool findProperty(const std::string& property, const DataManager::Dictionary& node,
                  const std::optional<std::string>& nodeName, std::vector<std::string>& path) {
    if (nodeName) path.push_back(*nodeName);
    if (node.count(property)) {
        path.push_back(property);
        return true;
    }
    for (auto& [key, value] : node) {
        const DataManager::Dictionary* nested = value.dictionary();
        // For a to-many relationship the first element stands for all, as visitSchema writes it.
        if (auto list = value.array(); list && !list->empty()) nested = list->front().dictionary();
        if (nested && findProperty(property, *nested, key, path)) return true;
    }
    // A dead end takes its own name off again, so a failed search leaves path as it was.
    if (nodeName) path.pop_back();
    return false;
}

}  // namespace

DataManager::Dictionary DataManager::quorrelSchemaForEntity(const std::string& entity,
                                                            const std::vector<std::string>& excluding) {
    Dictionary schema;
    visitEntity(entity, excluding, schema, false);
    return schema;
}

void DataManager::visitEntity(const std::optional<std::string>& entity, const std::vector<std::string>& excluding,
                              Dictionary& fill, bool flat) {
    // Without an entity, fill is left untouched. Otherwise entries are added to whatever fill
    // already holds.
    if (!entity) {
        logToFacility("GENERAL", LogType::Error, "Entity is nil");
        return;
    }
    std::vector<std::string> stack;
    // Kept in a local for the whole walk, because visitSchema gets only a bare pointer.
    auto model = managedObjectModel();
    visitSchema(model.get(), *entity, excluding, fill, flat, stack);
}

// For "suite_name" in {"Suite": [{"suite_name": ""}]} the answer is "Suite.suite_name". A property
// found at the top level gives just its own name.
std::optional<std::string> DataManager::keyPathForProperty(const std::string& property, const Dictionary& schema) {
    std::vector<std::string> path;
    if (!findProperty(property, schema, std::nullopt, path)) return std::nullopt;
    std::string out;
    for (auto& part : path) out += (out.empty() ? "" : ".") + part;
    return out;
}

// --- Records to dictionaries ------------------------------------------------------------------

namespace {

// Without key paths every relationship is followed; with an empty list none is. A name matches at
// any position in a path, so depth plays no part.
bool onKeyPaths(const DataManager::KeyPaths& keyPaths, const std::string& relationship) {
    if (!keyPaths) return true;
    for (auto& path : *keyPaths)
        if (listHas(persistence::splitKeyPath(path), relationship)) return true;
    return false;
}

// The stack holds the records from the root down to this one, compared by identity. A relationship
// back to one of them is skipped, which ends loops between a record and its parent.
DataManager::Dictionary toDictionary(const DataManager::ObjectPtr& record, bool flat, const DataManager::KeyPaths& keyPaths,
                                     std::vector<const persistence::ManagedObject*>& stack) {
    DataManager::Dictionary out;
    if (!record) return out;
    stack.push_back(record.get());
    auto onStack = [&](const DataManager::ObjectPtr& o) {
        return std::find(stack.begin(), stack.end(), o.get()) != stack.end();
    };
    const auto& entity = record->entity();
    for (auto& attribute : entity.attributes()) out[attribute.name] = record->value(attribute.name);
    for (auto& relationship : entity.relationships()) {
        if (!onKeyPaths(keyPaths, relationship.name)) continue;
        const auto name = DataManager::capitalizedName(relationship.name);
        if (relationship.toMany) {
            Array members;
            for (auto& member : record->objects(relationship.name))
                if (member && !onStack(member)) members.push_back(toDictionary(member, flat, keyPaths, stack));
            // A to-many relationship with no members left to show gets no key at all, rather than
            // an empty array.
            if (!members.empty()) out[name] = Value(std::move(members));
            continue;
        }
        auto related = record->object(relationship.name);
        if (!related || onStack(related)) continue;
        auto nested = toDictionary(related, flat, keyPaths, stack);
        if (flat) {
            // In the flat form related values join this record's own, and on equal keys the
            // related record's value wins.
            for (auto& [key, value] : nested) out[key] = std::move(value);
        } else {
            out[name] = Value(std::move(nested));
        }
    }
    // Once popped, a record shared by two branches is written out in both.
    stack.pop_back();
    return out;
}

}  // namespace

DataManager::Dictionary DataManager::quorrelFromManagedObject(const ObjectPtr& record, bool flat,
                                                              const KeyPaths& keyPaths) {
    std::vector<const persistence::ManagedObject*> stack;
    Dictionary out;
    // Records belong to their context, so the reading runs inside performAndWait, which returns
    // only when out is filled. A record without a context is read directly, and a null record
    // gives an empty dictionary.
    auto context = record ? record->managedObjectContext() : nullptr;
    if (!context) return toDictionary(record, flat, keyPaths, stack);
    context->performAndWait([&] { out = toDictionary(record, flat, keyPaths, stack); });
    return out;
}

DataManager::Dictionary DataManager::flatQuorrelFromManagedObject(const ObjectPtr& record, const KeyPaths& keyPaths) {
    return quorrelFromManagedObject(record, true, keyPaths);
}

// --- Dictionaries to records ------------------------------------------------------------------

void DataManager::safeSetValues(const ObjectPtr& record, const Dictionary& values,
                                const std::optional<platform::foundation::DateFormatter>& formatter) {
    if (!record) return;
    const auto& entity = record->entity();
    const auto prefix = platform::foundation::text::lowercase(entity.name()) + "_";
    for (auto& attribute : entity.attributes()) {
        auto it = values.find(attribute.name);
        // The plain name wins over the prefixed one: for entity "Test", attribute "version" is
        // looked up as "version", then as "test_version".
        if (it == values.end()) it = values.find(prefix + attribute.name);
        // A missing key leaves the attribute as it is, unlike a null value, which clears it.
        if (it == values.end()) continue;
        Value v = it->second;
        // Points into v, so it must not be used once v has been assigned a new value.
        const auto* text = v.text();
        using T = persistence::AttributeType;
        switch (attribute.type) {
            case T::Integer16:
            case T::Integer32:
            case T::Integer64:
            case T::Boolean:
                if (text) v = Value(test_utilities::leadingInteger(*text));
                break;
            case T::Float:
                // strtod reads the leading number: "2.5s" gives 2.5, and a text that starts with
                // no number gives 0.
                if (text) v = Value(std::strtod(text->c_str(), nullptr));
                break;
            case T::String:
                if (v.isNumber()) v = Value(v.description());
                break;
            case T::Date:
                // Without a formatter the text stays text and is left to the acceptsValue check. A
                // text the formatter cannot read becomes null and clears the date.
                if (text && formatter) {
                    auto date = formatter->dateFromString(*text);
                    v = date ? Value(*date) : Value();
                }
                break;
            case T::Binary:
                if (v.url()) {
                    // A record dictionary may come from outside: it never makes the store read
                    // a local file.
                    test_utilities::logLine("Not reading " + entity.name() + "." + attribute.name + " from a location");
                    // Goes on to the next attribute, not just out of the switch, so the stored
                    // value stays as it was.
                    continue;
                }
                break;
            default:
                break;
        }
        // Checked after the conversions, so it judges the value that would be stored. A refusal is
        // logged and the remaining attributes are still set.
        if (!persistence::ManagedObject::acceptsValue(attribute, v)) {
            test_utilities::logLine("Value of kind " + std::string(Value::kindName(v.kind())) + " refused for " + entity.name() + "." +
                    attribute.name);
            continue;
        }
        record->setValue(attribute.name, std::move(v));  // null clears
    }
}

namespace {

// Returns a reference, so that the pointers callers take from text(), array() or dictionary() stay
// valid as long as the dictionary does.
const Value& entryOf(const DataManager::Dictionary& d, const std::string& key) {
    auto it = d.find(key);
    return it == d.end() ? platform::foundation::nullValue() : it->second;
}

}  // namespace

// The entry "ManagedObjectName" names the entity to build. Each child is built by the same
// function from a copy of its data with that entry set to the child's entity. The records are
// inserted but not saved here.
DataManager::ObjectPtr DataManager::managedObjectFromQuorrel(const Dictionary& quorrel, const ContextPtr& context,
                                                             bool flat) {
    if (!context) return nullptr;
    // The entity names being built, innermost last.  A relationship back to an entity on the
    // way is not followed, except one to the innermost in the nested form (its own dictionary
    // nests); in the flat form that would feed the same dictionary to itself without end.
    std::vector<std::string> stack;
    std::function<ObjectPtr(const Dictionary&)> build = [&](const Dictionary& input) -> ObjectPtr {
        auto name = entryOf(input, "ManagedObjectName").text();
        auto model = context->model();
        // An unknown entity is logged and gives null; when it is a child, the parent is kept
        // without it.
        if (!name || !model || !model->entityNamed(*name)) {
            test_utilities::logLine("No entity " + (name ? *name : std::string("(null)")) + " in the model");
            return nullptr;
        }
        // Every way out below has to pop this again, or later siblings would find the entity on
        // the stack and be skipped.
        stack.push_back(*name);
        ObjectPtr record;
        context->performAndWait([&] { record = context->insertNewObject(*name); });
        if (!record) {
            stack.pop_back();
            return nullptr;
        }
        // No date formatter is passed, so dates given as text are not parsed on this path.
        safeSetValues(record, input, std::nullopt);
        for (auto& relationship : record->entity().relationships()) {
            const auto key = capitalizedName(relationship.name);
            const bool present = input.count(key) > 0;
            auto at = std::find(stack.begin(), stack.end(), key);
            if (at != stack.end() && (at + 1 != stack.end() || flat)) continue;
            // In the flat form a to-one relationship is built even without a key of its own, since
            // its values lie in the same dictionary as the parent's. To-many members always need
            // their key.
            if (!present && (relationship.toMany || !flat)) continue;
            if (!relationship.toMany) {
                // In the flat form the child gets the whole input again and safeSetValues picks
                // out what belongs to it; in the nested form it gets only its own dictionary.
                Dictionary related;
                if (flat)
                    related = input;
                else if (auto d = entryOf(input, key).dictionary())
                    related = *d;
                related["ManagedObjectName"] = Value(key);
                if (auto child = build(related)) record->setObject(relationship.name, child);
                continue;
            }
            auto list = entryOf(input, key).array();
            if (!list) continue;
            // Elements that are not dictionaries are skipped. Those that are get built in the same
            // form, flat or nested, as the parent.
            for (auto& element : *list) {
                auto d = element.dictionary();
                if (!d) continue;
                Dictionary related = *d;
                related["ManagedObjectName"] = Value(key);
                if (auto child = build(related)) record->addObject(relationship.name, child);
            }
        }
        stack.pop_back();
        return record;
    };
    return build(quorrel);
}

// Expects one entry, the entity name with its values, as in {"Test": {...}}. Only the first entry
// is read; an empty dictionary, or an entry that is no dictionary, gives null.
DataManager::ObjectPtr DataManager::saveRecord(const Dictionary& record, bool flat, bool saveToPersistentStore) {
    if (record.empty()) return nullptr;
    auto input = record.begin()->second.dictionary();
    if (!input) return nullptr;
    Dictionary named = *input;
    named["ManagedObjectName"] = Value(record.begin()->first);
    auto context = managedObjectContext();
    auto object = managedObjectFromQuorrel(named, context, flat);
    if (!context) return object;
    context->performAndWait([&] {
        // Counts all changes waiting in the context, not just those of this record, so many small
        // records add up to one save.
        const auto pending =
            context->insertedObjects().size() + context->updatedObjects().size() + context->deletedObjects().size();
        const auto threshold = persistThreshold();
        // With a threshold of 20, 19 pending changes wait and the 20th triggers the save. A
        // threshold of 0 turns this off, leaving only explicit saves.
        if (!saveToPersistentStore && (threshold == 0 || pending < threshold)) return;
        if (!context->hasChanges()) return;
        // A failed save is logged and the record is still returned, so a non-null result does not
        // mean it was stored.
        if (auto saved = context->save(); !saved)
            test_utilities::logLine("Unresolved error:" + saved.error().localizedDescription());
    });
    return object;
}

DataManager::ObjectPtr DataManager::saveRecord(const Dictionary& record, bool flat) {
    return saveRecord(record, flat, false);
}
DataManager::ObjectPtr DataManager::saveFlatRecord(const Dictionary& record) { return saveRecord(record, true, false); }
DataManager::ObjectPtr DataManager::saveFlatRecord(const Dictionary& record, bool saveToPersistentStore) {
    return saveRecord(record, true, saveToPersistentStore);
}

// --- The fetch builder ------------------------------------------------------------------------

void DataManager::resetFetchComponents() {
    // The builder's state is shared between callers, so it is put back to its defaults under the
    // same lock that fetch takes to read it.
    std::lock_guard lock(resultsMutex_);
    expressions_.clear();
    sortDescriptors_.clear();
    predicate_.reset();
    fetchLimit_ = 0;
    fetchOffset_ = 0;
    shouldRefreshRefetchedObjects_ = true;
    returnsManagedObjects_ = false;
}

void DataManager::addSortDescriptorForKey(const std::string& key, bool ascending) {
    std::lock_guard lock(resultsMutex_);
    // Descriptors pile up, in the order of the calls, until resetFetchComponents clears them.
    sortDescriptors_.push_back({key, ascending});
}

void DataManager::setPredicateForKeyPath(const std::string& keyPath, Date from, Date to) {
    // %K takes a key path and %@ a value, which is why keyPath is passed twice. Both ends of the
    // range are included.
    auto predicate = persistence::Predicate::parse("(%K >= %@) AND (%K <= %@)",
                                                   {Value(keyPath), Value(from), Value(keyPath), Value(to)});
    if (!predicate) {
        test_utilities::logLine("No date range for key path " + keyPath);
        return;
    }
    setPredicate(std::move(predicate.value()));
}

std::optional<std::string> DataManager::addExpressionForKeyPath(const std::optional<std::string>& keyPath,
                                                               const std::string& function,
                                                               std::optional<persistence::AttributeType> resultType) {
    // A blank function is turned down silently; an unknown one, or a missing key path, is logged.
    if (isBlank(function)) return std::nullopt;
    auto allowed = aggregateFunction(function);
    if (!allowed || !keyPath) {
        test_utilities::logLine("Aggregate " + function + " over " + keyPath.value_or("nothing") + " is not available");
        return std::nullopt;
    }
    // The name is the key under which the result appears in the fetched row. It keeps the function
    // as given: "max:" over "duration" is "max:duration", while the expression itself gets "max".
    const auto name = function + *keyPath;
    std::lock_guard lock(resultsMutex_);
    expressions_.push_back({name, *keyPath, *allowed, resultType});
    return name;
}

std::optional<DataManager::BuilderFetch> DataManager::fetch(const std::string& entity) {
    return fetch(entity, backgroundManagedObjectContext());
}

std::optional<DataManager::BuilderFetch> DataManager::fetch(const std::string& entity, const ContextPtr& context) {
    persistence::FetchRequest request;
    {
        // The settings are copied under the lock and the fetch runs without it, so a slow fetch
        // does not block other users of the builder.
        std::lock_guard lock(resultsMutex_);
        request.fetchLimit = fetchLimit_;
        request.fetchOffset = fetchOffset_;
        request.shouldRefreshRefetchedObjects = shouldRefreshRefetchedObjects_;
        // A single expression is enough to turn the fetch into a dictionary fetch, which yields
        // computed rows instead of records.
        if (!expressions_.empty()) {
            request.resultType = persistence::FetchResultType::Dictionary;
            request.propertiesToFetch = expressions_;
        }
        request.predicate = predicate_;
        request.sortDescriptors = sortDescriptors_;
    }
    // Only a note in the log; the fetch goes on in whatever order the store gives.
    if (request.sortDescriptors.empty()) test_utilities::logLine("No sort descriptors given.");
    if (isBlank(entity) || !context) return std::nullopt;
    auto model = context->model();
    if (!model || !model->entityNamed(entity)) {
        test_utilities::logLine("DB Fetch: no entity " + entity + " in the model");
        return std::nullopt;
    }
    request.entityName = entity;
    // Stays empty on an error and also when nothing matches; only the log tells the two apart. The
    // returns inside the block leave just the block.
    std::optional<BuilderFetch> out;
    context->performAndWait([&] {
        if (request.resultType == persistence::FetchResultType::Dictionary) {
            auto rows = context->executeDictionaryFetch(request);
            if (!rows) {
                test_utilities::logLine("DB Fetch: " + rows.error().localizedDescription());
                return;
            }
            // Only the first row is passed on. Aggregates without grouping yield a single row.
            if (!rows.value().empty()) out = BuilderFetch(std::move(rows.value().front()));
            return;
        }
        auto records = context->executeFetchRequest(request);
        if (!records) {
            test_utilities::logLine("DB Fetch: " + records.error().localizedDescription());
            return;
        }
        if (!records.value().empty()) out = BuilderFetch(std::move(records.value()));
    });
    return out;
}

std::optional<Value> DataManager::aggregateOperation(const std::string& function, const std::string& attribute,
                                                     const std::string& entity,
                                                     std::optional<persistence::AttributeType> resultType) {
    // Joins whatever the builder already holds, so a predicate set beforehand narrows the
    // aggregate.
    auto name = addExpressionForKeyPath(attribute, function, resultType);
    if (!name) return std::nullopt;
    auto result = fetch(entity);
    // Reset before the result is examined, so that a failed fetch does not leave its expression
    // behind for the next one.
    resetFetchComponents();
    if (!result) return std::nullopt;
    auto row = std::get_if<Dictionary>(&*result);
    if (!row) return std::nullopt;
    auto it = row->find(*name);
    // A null aggregate counts as no result.
    if (it == row->end() || it->second.isNull()) return std::nullopt;
    return it->second;
}

DataManager::RecordFetch DataManager::fetchRecordsForEntity(const std::string& entity, const KeyPaths& keyPaths) {
    // Must be read before resetFetchComponents, which sets the flag back to false.
    const bool records = returnsManagedObjects();
    auto result = fetch(entity);
    resetFetchComponents();
    // Null when the fetch found nothing or gave a dictionary row; the caller then gets an empty
    // list of the kind asked for.
    auto list = result ? std::get_if<ObjectList>(&*result) : nullptr;
    if (records) return list ? *list : ObjectList{};
    std::vector<Dictionary> out;
    if (list)
        for (auto& record : *list) out.push_back(quorrelFromManagedObject(record, true, keyPaths));
    // Records are written in the flat form, limited to the relationships on keyPaths.
    return out;
}

std::optional<DataManager::RecordFetch> DataManager::fetchRecordsForEntity(const std::string& entity, Date since,
                                                                           const KeyPaths& keyPaths) {
    // The end of the range is the moment of the call.
    return fetchRecordsForEntity(entity, since, Date::now(), keyPaths);
}

std::optional<DataManager::RecordFetch> DataManager::fetchRecordsForEntity(const std::string& entity, Date from,
                                                                           Date to, const KeyPaths& keyPaths) {
    auto table = keyPathsForTimestamps();
    // Points into table, which therefore has to live until the predicate is set. An entry that is
    // not text is treated like a missing one.
    const Value* path = nullptr;
    if (table)
        if (auto it = table->find(entity); it != table->end() && it->second.text()) path = &it->second;
    if (!path) {
        test_utilities::logLine("No time stamp for " + entity + ": no records by date");
        return std::nullopt;
    }
    setPredicateForKeyPath(*path->text(), from, to);
    return fetchRecordsForEntity(entity, keyPaths);
}

// Builds the table from entity name to the key path leading to the time stamp. The first call
// ignores its arguments and starts at "Info"; once a table exists, a call adds the paths found
// from the given entity.
void DataManager::determineKeyPathsForTimestamps(const persistence::EntityDescription* entity,
                                                 std::vector<std::string> keyPath) {
    auto model = managedObjectModel();
    std::function<void(const persistence::EntityDescription*, std::vector<std::string>&, Dictionary&)> walk =
        [&](const persistence::EntityDescription* node, std::vector<std::string>& path, Dictionary& table) {
            if (!node) return;
            std::string joined;
            for (auto& part : path) joined += (joined.empty() ? "" : ".") + part;
            // Written on each visit, so for an entity reached by several ways the last one walked
            // stays.
            table[node->name()] = Value(joined);
            // A path as long as the model has entities has gone round a loop of relationships.
            if (model && path.size() > model->entities().size()) return;
            for (auto& relationship : node->relationships()) {
                // Keeps the walk from turning straight back: coming from "Info", the path already
                // holds "info", so a relationship of that name is skipped.
                if (listHas(path, relationship.name)) continue;
                // The path is read from the destination back, so this node goes in front: an
                // entity related to "Info" gets "info.info_timestamp". This relies on the way back
                // being named like the lowercased entity.
                path.insert(path.begin(), platform::foundation::text::lowercase(node->name()));
                walk(relationship.destination, path, table);
                // Undoes the insert, so the next relationship starts from the same path.
                path.erase(path.begin());
            }
        };
    auto table = keyPathsForTimestamps();
    if (!table) {
        Dictionary fresh;
        std::vector<std::string> start{"info_timestamp"};
        // Without a model an empty table is stored, and later calls then take the branch for an
        // existing table.
        if (model) walk(model->entityNamed("Info"), start, fresh);
        setKeyPathsForTimestamps(std::move(fresh));
        return;
    }
    // A null entity adds nothing, and the table is stored back unchanged.
    walk(entity, keyPath, *table);
    setKeyPathsForTimestamps(std::move(*table));
}

}  // namespace trelmo
