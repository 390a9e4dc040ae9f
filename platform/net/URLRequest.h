#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::net {

// A request to send over HTTP: URL, method, header fields, body and time-out.  It is only data;
// HttpsTransfer sends it.  Header field names are compared without regard to letter case and
// keep the case they were first set with.
class URLRequest {
public:
    URLRequest() = default;
    explicit URLRequest(std::optional<foundation::Url> url) : url_(std::move(url)) {}

    const std::optional<foundation::Url>& url() const { return url_; }
    void setURL(std::optional<foundation::Url> url) { url_ = std::move(url); }

    const std::string& httpMethod() const { return method_; }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }

    // The field's value, or nothing.
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    // Replaces the field's value (nothing removes the field).
    void setValue(const std::optional<std::string>& value, std::string_view field);
    // Adds to the field: a second value is joined to the first with ",".
    void addValue(const std::string& value, std::string_view field);
    const std::vector<std::pair<std::string, std::string>>& allHTTPHeaderFields() const { return fields_; }

    const std::optional<foundation::Data>& httpBody() const { return body_; }
    void setHTTPBody(std::optional<foundation::Data> body) { body_ = std::move(body); }

    // Seconds; the platform's default is 60.
    double timeoutInterval() const { return timeout_; }
    void setTimeoutInterval(double seconds) { timeout_ = seconds; }
    bool allowsCellularAccess() const { return cellular_; }
    void setAllowsCellularAccess(bool allowed) { cellular_ = allowed; }

private:
    std::optional<foundation::Url> url_;
    std::string method_ = "GET";
    std::vector<std::pair<std::string, std::string>> fields_;
    std::optional<foundation::Data> body_;
    double timeout_ = 60;
    bool cellular_ = true;
};

}  // namespace platform::net
