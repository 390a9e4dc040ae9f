#pragma once

#include <string>
#include <string_view>

namespace trelmo {

// The media type (MIME type) of a report file, from its name.  A class without instances.
class ReportUtilities {
public:
    ReportUtilities() = delete;

    // The type of a file-name extension (without the dot, any letter case); "text/plain" for an
    // extension the table does not hold.
    static std::string mimeTypeForExtension(std::string_view extension);
    // The type of the extension of the name's last path component (the text after its last
    // "."); "text/plain" when it has none.
    static std::string mimeTypeForFileName(std::string_view fileName);
};

}  // namespace trelmo
