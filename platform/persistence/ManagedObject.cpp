/*
 * Gives access to one record's attributes and relationships, with the owning context doing the
 * loading and change tracking. The object holds its context weakly, and most calls first lock that
 * pointer, then the context's mutex, before they touch the row or the context's sets. Reads load
 * the row first if needed; writes check their input and then go through the context, so that it
 * learns of each change. Once the context is gone, writes do nothing and reads give only what is
 * already loaded, or nothing.
 */
#include "platform/persistence/ManagedObject.h"

#include <algorithm>

#include "platform/foundation/Assert.h"
#include "platform/persistence/ManagedObjectContext.h"

namespace platform::persistence {

using foundation::Value;

namespace {

// The value as the attribute's type keeps it, or nothing when the kinds do not fit.
std::optional<Value> coerce(AttributeType type, const Value& v) {
    // Null fits every type. The result is an optional that holds a null Value, unlike the empty
    // optional that means refusal.
    if (v.isNull()) return Value();
    switch (type) {
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
            // Text is turned away even if integer() can give a number for it.
            if (auto i = v.integer(); i && !v.text()) return Value(*i);
            return std::nullopt;
        case AttributeType::Boolean:
            if (auto b = v.boolean()) return Value(*b);
            // A number counts as true unless it is zero, so 2 is stored as true.
            if (auto n = v.number()) return Value(*n != 0);
            return std::nullopt;
        case AttributeType::Double:
        case AttributeType::Float:
        case AttributeType::Decimal:
            if (auto n = v.number()) return Value(*n);
            return std::nullopt;
        case AttributeType::String:
            if (v.text()) return v;
            // A URL given to a string attribute is stored as its text.
            if (auto u = v.url()) return Value(u->text);
            return std::nullopt;
        case AttributeType::Date:
            if (v.date()) return v;
            return std::nullopt;
        case AttributeType::Binary:
            if (v.data()) return v;
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

bool ManagedObject::acceptsValue(const AttributeDescription& attribute, const Value& value) {
    return coerce(attribute.type, value).has_value();
}

bool ManagedObject::isFault() const {
    auto ctx = context_.lock();
    // With no context left to ask, the loaded flag alone decides.
    if (!ctx) return !loaded_;
    std::lock_guard lock(ctx->m_);
    // An inserted object is not a fault even while its row is not marked as loaded.
    return !loaded_ && !ctx->inserted_.count(id_);
}

bool ManagedObject::isInserted() const {
    auto ctx = context_.lock();
    if (!ctx) return false;
    std::lock_guard lock(ctx->m_);
    return ctx->inserted_.count(id_) > 0;
}

bool ManagedObject::isUpdated() const {
    auto ctx = context_.lock();
    if (!ctx) return false;
    std::lock_guard lock(ctx->m_);
    return ctx->updated_.count(id_) > 0;
}

bool ManagedObject::isDeleted() const {
    auto ctx = context_.lock();
    if (!ctx) return false;
    std::lock_guard lock(ctx->m_);
    return ctx->deleted_.count(id_) > 0;
}

Value ManagedObject::value(std::string_view attribute) const {
    auto a = entity_->attributeNamed(attribute);
    PLATFORM_DEBUG_ASSERT(a, "No attribute '" + std::string(attribute) + "' in entity " + entity_->name());
    // An unknown name trips the assertion in debug builds; where assertions are off, the caller
    // gets a null value.
    if (!a) return {};
    auto ctx = context_.lock();
    if (!ctx) return loaded_ ? row_.attributes[static_cast<std::size_t>(a->index)] : Value();
    std::lock_guard lock(ctx->m_);
    // Must come before the row is read, since an unloaded object has no values to give yet. The
    // const_cast is needed because loading fills in the object even on a read.
    ctx->fireFault(const_cast<ManagedObject&>(*this));
    return row_.attributes[static_cast<std::size_t>(a->index)];
}

// Returns true when the attribute holds the value afterwards, including when it held it before. It
// returns false for an unknown attribute, a value of the wrong kind, a lost context or a deleted
// object.
bool ManagedObject::setValue(std::string_view attribute, Value value) {
    auto a = entity_->attributeNamed(attribute);
    PLATFORM_DEBUG_ASSERT(a, "No attribute '" + std::string(attribute) + "' in entity " + entity_->name());
    if (!a) return false;
    // Conversion comes first so that the comparison below is between stored forms: setting 2 on a
    // Boolean that is already true counts as no change.
    auto stored = coerce(a->type, value);
    PLATFORM_DEBUG_ASSERT(stored, "A " + std::string(Value::kindName(value.kind())) + " value for " + entity_->name() +
                                      "." + a->name + " (" + attributeTypeName(a->type) + ")");
    if (!stored) return false;
    auto ctx = context_.lock();
    if (!ctx) return false;
    std::lock_guard lock(ctx->m_);
    if (ctx->deleted_.count(id_)) return false;
    // Loads the row before the comparison and the write, so that the new value is compared with
    // the stored one and a later load does not replace it.
    ctx->fireFault(*this);
    auto& slot = row_.attributes[static_cast<std::size_t>(a->index)];
    // The value it already holds is no change: nothing to save, nothing to merge elsewhere.
    if (!missing_ && slot == *stored) return true;
    slot = std::move(*stored);
    ctx->attributeChanged(*this, a->index);
    return true;
}

// Reports the attribute as changed while leaving its value alone, which setValue cannot do because
// it returns early on an equal value. Deleted and missing objects are left untouched.
void ManagedObject::touchValue(std::string_view attribute) {
    auto a = entity_->attributeNamed(attribute);
    PLATFORM_DEBUG_ASSERT(a, "No attribute '" + std::string(attribute) + "' in entity " + entity_->name());
    if (!a) return;
    auto ctx = context_.lock();
    if (!ctx) return;
    std::lock_guard lock(ctx->m_);
    if (ctx->deleted_.count(id_)) return;
    ctx->fireFault(*this);
    if (!missing_) ctx->attributeChanged(*this, a->index);
}

std::shared_ptr<ManagedObject> ManagedObject::object(std::string_view relationship) const {
    auto ctx = context_.lock();
    if (!ctx) return nullptr;
    std::lock_guard lock(ctx->m_);
    // The last argument tells the lookup which kind is wanted: false for to-one here, true in the
    // to-many methods.
    auto rel = ctx->relationship(*this, relationship, false);
    if (!rel) return nullptr;
    ctx->fireFault(const_cast<ManagedObject&>(*this));
    auto& members = row_.relationships[static_cast<std::size_t>(rel->index)];
    // The row keeps IDs, not pointers; a to-one link is a list of which only the first entry is
    // read, and an empty list means no link.
    return members.empty() ? nullptr : ctx->objectWithID(members.front());
}

void ManagedObject::setObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& object) {
    auto ctx = context_.lock();
    if (!ctx) return;
    std::lock_guard lock(ctx->m_);
    auto rel = ctx->relationship(*this, relationship, false);
    if (!rel) return;
    PLATFORM_DEBUG_ASSERT(!object || (&object->entity() == rel->destination && object->context_.lock() == ctx),
                          "A record of another entity or context for " + entity_->name() + "." + rel->name);
    // A null object skips this check and reaches linkToOne as a null pointer. An object of another
    // entity or context leaves the existing link as it is.
    if (object && (&object->entity() != rel->destination || object->context_.lock() != ctx)) return;
    ctx->linkToOne(*this, *rel, object.get());
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::objects(std::string_view relationship) const {
    auto ctx = context_.lock();
    if (!ctx) return {};
    std::lock_guard lock(ctx->m_);
    auto rel = ctx->relationship(*this, relationship, true);
    if (!rel) return {};
    // Loads the member list before it is read; for a to-many relationship this takes the place of
    // fireFault.
    ctx->loadMany(const_cast<ManagedObject&>(*this), *rel);
    std::vector<std::shared_ptr<ManagedObject>> out;
    for (auto& id : row_.relationships[static_cast<std::size_t>(rel->index)]) out.push_back(ctx->objectWithID(id));
    return out;
}

void ManagedObject::setObjects(std::string_view relationship,
                               const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    auto ctx = context_.lock();
    if (!ctx) return;
    std::lock_guard lock(ctx->m_);
    auto rel = ctx->relationship(*this, relationship, true);
    if (!rel) return;
    ctx->loadMany(*this, *rel);
    // Taken as a copy because removeMember works on the same relationship while the loop is
    // running.
    auto current = row_.relationships[static_cast<std::size_t>(rel->index)];
    for (auto& id : current) ctx->removeMember(*this, *rel, id);
    // Unlike insertObject, this skips unsuitable or null entries without an assertion. The size is
    // read again for each entry, so every member is added at the current end: three accepted
    // objects added to an emptied list go to 0, 1 and 2.
    for (auto& o : objects)
        if (o && &o->entity() == rel->destination && o->context_.lock() == ctx)
            ctx->addMember(*this, *rel, *o, row_.relationships[static_cast<std::size_t>(rel->index)].size());
}

void ManagedObject::addObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& object) {
    // Converting -1 gives the largest size_t, an index beyond the end of any real list.
    insertObject(relationship, object, static_cast<std::size_t>(-1));
}

void ManagedObject::insertObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& object,
                                 std::size_t index) {
    auto ctx = context_.lock();
    if (!ctx || !object) return;
    std::lock_guard lock(ctx->m_);
    auto rel = ctx->relationship(*this, relationship, true);
    if (!rel) return;
    PLATFORM_DEBUG_ASSERT(&object->entity() == rel->destination && object->context_.lock() == ctx,
                          "A record of another entity or context for " + entity_->name() + "." + rel->name);
    // Repeats the asserted condition so that the object is also refused where assertions are off.
    if (&object->entity() != rel->destination || object->context_.lock() != ctx) return;
    ctx->addMember(*this, *rel, *object, index);
}

void ManagedObject::removeObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& object) {
    auto ctx = context_.lock();
    if (!ctx || !object) return;
    std::lock_guard lock(ctx->m_);
    auto rel = ctx->relationship(*this, relationship, true);
    if (!rel) return;
    // Only the ID is passed on, with no check of the object's entity or context.
    ctx->removeMember(*this, *rel, object->objectID());
}

std::string ManagedObject::identity() const {
    auto ctx = context_.lock();
    std::string uri;
    if (ctx)
        if (auto c = ctx->storeCoordinator()) uri = c->uriForObjectID(id_);
    // Falls back to the numeric key when there is no context, no coordinator or an empty URI, as
    // in "<Node: 12>" for an entity named Node.
    return "<" + entity_->name() + ": " + (uri.empty() ? std::to_string(id_.pk) : uri) + ">";
}

std::string ManagedObject::description() const {
    std::string out = identity();
    auto ctx = context_.lock();
    if (!ctx) return out;
    std::lock_guard lock(ctx->m_);
    // Describes a fault without loading it, so writing an object to a log does not cause a fetch.
    if (!loaded_ && !ctx->inserted_.count(id_)) return out + " (fault)";
    out += " {";
    for (auto& a : entity_->attributes()) {
        auto& v = row_.attributes[static_cast<std::size_t>(a.index)];
        // Null attributes are left out, and relationships are not listed at all.
        if (!v.isNull()) out += " " + a.name + " = " + v.description() + ";";
    }
    return out + " }";
}

}  // namespace platform::persistence
