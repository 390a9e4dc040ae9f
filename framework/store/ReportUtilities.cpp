/*
 * Finds a media type by cutting the extension out of a file name and looking it up in a fixed
 * table. Both entry points end in the same lookup, so an unknown and a missing extension share one
 * fallback.
 */
#include "framework/store/ReportUtilities.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/foundation/Text.h"

namespace trelmo {

namespace {

// The files a report, its logs and archives are made of.
constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kTypes{{
    {"bz2", "application/x-bzip2"},
    {"csv", "text/csv"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"heic", "image/heic"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"json", "application/json"},
    {"log", "text/plain"},
    {"m4a", "audio/mp4"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"pdf", "application/pdf"},
    {"plist", "application/x-plist"},
    {"png", "image/png"},
    {"rtf", "text/rtf"},
    {"tar", "application/x-tar"},
    {"tgz", "application/gzip"},
    {"txt", "text/plain"},
    {"wav", "audio/wav"},
    {"xml", "application/xml"},
    {"zip", "application/zip"},
    {"sqlite", "application/vnd.sqlite3"},
}};

}  // namespace

std::string ReportUtilities::mimeTypeForExtension(std::string_view extension) {
    // The table keys are lowercase and compared exactly, so "PNG" matches only after this step.
    const std::string lowered = platform::foundation::text::lowercase(extension);
    // A linear scan, so table order does not matter; "sqlite" sits after "zip".
    for (const auto& [name, type] : kTypes)
        if (name == lowered) return std::string(type);
    return "text/plain";
}

std::string ReportUtilities::mimeTypeForFileName(std::string_view fileName) {
    const auto slash = fileName.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const auto dot = last.find_last_of('.');
    // Without the npos check, dot + 1 would wrap to 0 and a file named plainly "zip" would count
    // as an archive. "logs/run.tar.gz" gives "gz" and so "application/gzip".
    return mimeTypeForExtension(dot == std::string_view::npos ? std::string_view() : last.substr(dot + 1));
}

}  // namespace trelmo
