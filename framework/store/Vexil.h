/*
 * Declares a persistent record whose fields are reached through pairs of typed getters and
 * setters, while the values themselves stay in the managed-object base class.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/persistence/ManagedObject.h"

namespace trelmo {

// Record of the test store's entity "Vexil"; accessors read and write the stored values
// (absent values are empty optionals).
class Vexil : public platform::persistence::ManagedObject {
public:
    using ManagedObject::setValue;
    using ManagedObject::value;

    // Must equal the entity's name in the store, as code that looks the entity up by this text has
    // nothing else to go by.
    static constexpr const char* kEntityName = "Vexil";
    // Each getter returns an optional by value, so changing the result does not change the record;
    // the setter has to be called.
    std::optional<std::int64_t> attachmentsCount() const;
    void setAttachmentsCount(std::optional<std::int64_t> value);
    std::optional<std::int64_t> fixOrder() const;
    void setFixOrder(std::optional<std::int64_t> value);
    // Optional like the other fields, so a record without an identifier is possible and callers
    // must check before using it.
    std::optional<std::int64_t> identifier() const;
    void setIdentifier(std::optional<std::int64_t> value);
    std::optional<std::int64_t> priority() const;
    void setPriority(std::optional<std::int64_t> value);
    std::optional<std::string> classification() const;
    void setClassification(std::optional<std::string> value);
    std::optional<std::string> componentName() const;
    void setComponentName(std::optional<std::string> value);
    std::optional<std::string> componentVersion() const;
    void setComponentVersion(std::optional<std::string> value);
    std::optional<std::string> fingerprint() const;
    void setFingerprint(std::optional<std::string> value);
    std::optional<std::string> originator() const;
    void setOriginator(std::optional<std::string> value);
    std::optional<std::string> pendingUploads() const;
    void setPendingUploads(std::optional<std::string> value);
    std::optional<std::string> reproducible() const;
    void setReproducible(std::optional<std::string> value);
    std::optional<std::string> resolution() const;
    void setResolution(std::optional<std::string> value);
    std::optional<std::string> state() const;
    void setState(std::optional<std::string> value);
    std::optional<std::string> substate() const;
    void setSubstate(std::optional<std::string> value);
    std::optional<std::string> title() const;
    void setTitle(std::optional<std::string> value);
    // Neither date is filled in by this class; both stay as they are until a setter is called.
    std::optional<platform::foundation::Date> createdAt() const;
    void setCreatedAt(std::optional<platform::foundation::Date> value);
    std::optional<platform::foundation::Date> lastModifiedAt() const;
    void setLastModifiedAt(std::optional<platform::foundation::Date> value);
};

}  // namespace trelmo
