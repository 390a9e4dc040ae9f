/*
 * Joins the parameters' names into one text: a typed "a" followed by an untyped "b" gives "a:b".
 */
#include "framework/store/API.h"

#include "framework/store/APIParameter.h"

namespace trelmo {

std::string API::getSignatureString() const {
    std::string signature;
    for (auto& parameter : parameters()) {
        signature += parameter->name().value_or("");
        if (parameter->type()) signature += ":";
    }
    return signature;
}

}  // namespace trelmo
