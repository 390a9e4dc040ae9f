#pragma once

#include <string_view>

namespace platform::webui {

struct Asset {
    std::string_view contentType;
    std::string_view body;
};

// The pages' fixed files by exact request path ("/", "/app.js", "/app.css", "/accessories",
// "/accessories.js"); nullptr for any other.
const Asset* assetFor(std::string_view path);

}  // namespace platform::webui
