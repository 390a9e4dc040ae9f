/*
 * Converts value trees to JSON text and back, and saves them to disk so that a file is replaced
 * whole or not at all. Writing runs in one direction through the helpers here: special kinds are
 * first recast into forms JSON has, then the text is made, then it goes to a temporary file that
 * is renamed into place. Reading only parses; the caller restores data and dates by passing each
 * value to decodeSpecial. Background saves share one serial queue, so snapshots land in the order
 * they were queued, and a flush waits for those queued before it.
 */
#include "platform/home/HomeJson.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Serialization.h"
#include "platform/home/HomeLog.h"

namespace platform::home {
namespace fs = std::filesystem;
using foundation::Error;
using foundation::Result;
using foundation::Value;

namespace {

// The foundation's writer refuses deeper values anyway; stopping here keeps this walk bounded.
constexpr int kMaxDepth = 512;

// Two lowercase digits per byte, high half first: the byte 165 gives 10 and 5, hence "a5".
// decodeSpecial relies on that order.
std::string hexOf(const foundation::Data& d) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : d) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

// The value with data, dates, URLs and sets in the forms JSON carries.
Result<Value> encodeSpecial(const Value& v, int depth) {
    // The outermost value has depth 0, so 512 levels of nesting below it pass and the next one
    // fails the whole write.
    if (depth > kMaxDepth) return HomeJson::error("a value nested too deeply to be written");
    switch (v.kind()) {
        case Value::Kind::Data:
            return Value::dictionary({{"hex", hexOf(*v.data())}});
        case Value::Kind::Date:
            return Value::dictionary({{"date", v.date()->secondsSince1970}});
        case Value::Kind::Url:
            // A URL becomes plain text with no marker, so it reads back as a string, just as a set
            // reads back as an array.
            return Value(v.url()->text);
        case Value::Kind::Array:
        case Value::Kind::Set: {
            foundation::Array out;
            auto add = [&](const Value& e) -> Result<void> {
                out.push_back(TRY(encodeSpecial(e, depth + 1)));
                return {};
            };
            if (const auto* a = v.array()) {
                for (const auto& e : *a) TRY(add(e));
            } else {
                for (const auto& e : *v.set()) TRY(add(e));
            }
            return Value(std::move(out));
        }
        case Value::Kind::Dictionary: {
            foundation::Dictionary out;
            // The first element that fails ends the walk, and its error is returned in place of a
            // partial dictionary.
            for (const auto& [k, e] : *v.dictionary()) out.emplace(k, TRY(encodeSpecial(e, depth + 1)));
            return Value(std::move(out));
        }
        default:
            return v;
    }
}

}  // namespace

Error HomeJson::error(std::string reason) { return Error::withDescription(kErrorDomain, 1, std::move(reason)); }

Result<Value> HomeJson::parse(std::string_view text) {
    auto doc = foundation::readJson(text);
    if (!doc) {
        // The foundation's text starts "Malformed JSON: "; the log line says what it is once.
        std::string why = doc.error().localizedDescription();
        static constexpr std::string_view prefix = "Malformed JSON: ";
        // Searching backwards from position 0 can match only at the start, so the same words later
        // in the message stay.
        if (why.rfind(prefix, 0) == 0) why.erase(0, prefix.size());
        return error("malformed JSON: " + why);
    }
    return doc;
}

Result<Value> HomeJson::readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return error("cannot open file");
    std::ostringstream ss;
    ss << in.rdbuf();
    return parse(ss.str());
}

Result<std::string> HomeJson::write(const Value& value) {
    Value encoded = TRY(encodeSpecial(value, 0));
    auto text = foundation::writeJson(encoded, {.pretty = true});
    if (!text) return error("cannot be written as JSON: " + text.error().localizedDescription());
    return text;
}

Result<void> HomeJson::writeFile(const fs::path& file, const Value& value) {
    // Encoding comes before any disk access, so a value that cannot be written leaves the folder
    // untouched.
    std::string text = TRY(write(value));
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::permissions(file.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    // The temporary file sits beside its target because a rename replaces a file atomically only
    // within one file system.
    std::string tmpl = (file.parent_path() / (file.filename().string() + ".XXXXXX")).string();
    // mkstemp overwrites the X characters in place, so it needs a writable buffer ending in a null
    // byte.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());  // created 0600
    if (fd < 0) return error("cannot create a temporary file");
    const char* p = text.data();
    std::size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        // A write may take fewer bytes than asked, so the loop advances by what was accepted until
        // nothing is left.
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The contents must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    if (ok && ::fsync(fd) != 0) ok = false;
    ::close(fd);
    if (ok && std::rename(name.data(), file.c_str()) != 0) ok = false;
    if (!ok) {
        // The earlier file, if there was one, keeps its contents; only the temporary one goes.
        std::remove(name.data());
        return error("cannot write the file");
    }
    return {};
}

namespace {
std::shared_ptr<dispatch::Queue> writerQueue() {
    static std::shared_ptr<dispatch::Queue> q = dispatch::Queue::serial("platform.home.files");
    return q;
}
}  // namespace

// The snapshot is owned by the queued block, so the caller can go on changing its own records. It
// returns before the write happens, and a failure shows up only in the log, labelled with `what`.
void HomeJson::writeInOrder(const fs::path& file, Value snapshot, std::string what) {
    writerQueue()->async([file, snapshot = std::move(snapshot), what = std::move(what)] {
        if (auto written = writeFile(file, snapshot); !written)
            HomeLog::error(what + " not saved: " + written.error().localizedDescription());
    });
}

void HomeJson::flushWrites() {
    // On a serial queue an empty block runs only after the blocks queued earlier have finished.
    writerQueue()->sync([] {});
}

// Undoes the data and date forms for this one value, without descending into nested ones. Whatever
// doesn't fit exactly comes back unchanged.
Value HomeJson::decodeSpecial(const Value& v) {
    // Requiring a single entry keeps larger dictionaries that happen to hold a "hex" or "date" key
    // as they are.
    if (const auto* d = v.dictionary(); d && d->size() == 1) {
        if (const auto* hex = v["hex"].text()) {
            foundation::Data out;
            if (hex->size() % 2 != 0) return v;
            for (std::size_t i = 0; i < hex->size(); i += 2) {
                auto nib = [](char c) -> int {
                    if (c >= '0' && c <= '9') return c - '0';
                    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                    return -1;
                };
                int hi = nib((*hex)[i]), lo = nib((*hex)[i + 1]);
                if (hi < 0 || lo < 0) return v;
                // "a5" gives 10 * 16 + 5 = 165.
                out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
            }
            return Value(std::move(out));
        }
        if (auto s = v["date"].number(); s && v.contains("date")) return Value(foundation::Date{*s});
    }
    return v;
}

}  // namespace platform::home
