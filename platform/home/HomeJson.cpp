#include "platform/home/HomeJson.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/foundation/Serialization.h"

namespace platform::home {
namespace fs = std::filesystem;
using foundation::Value;
using nlohmann::json;

namespace {

std::string hexOf(const foundation::Data& d) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : d) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

json toJson(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null: return nullptr;
        case Value::Kind::Bool: return *v.boolean();
        case Value::Kind::Integer: return *v.integer();
        case Value::Kind::Unsigned: return *v.unsignedInteger();
        case Value::Kind::Double: return *v.number();
        case Value::Kind::Text: return *v.text();
        case Value::Kind::Data: return json{{"hex", hexOf(*v.data())}};
        case Value::Kind::Date: return json{{"date", v.date()->secondsSince1970}};
        case Value::Kind::Url: return v.url()->text;
        case Value::Kind::Array: {
            json a = json::array();
            for (const auto& e : *v.array()) a.push_back(toJson(e));
            return a;
        }
        case Value::Kind::Dictionary: {
            json o = json::object();
            for (const auto& [k, e] : *v.dictionary()) o[k] = toJson(e);
            return o;
        }
        case Value::Kind::Set: {
            json a = json::array();
            for (const auto& e : *v.set()) a.push_back(toJson(e));
            return a;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<Value> HomeJson::parse(std::string_view text, std::string* error) {
    // The foundation reader: iterative and bounded in depth, and it reads the whole input.
    auto value = foundation::readJson(text);
    if (!value) {
        if (error) *error = "malformed JSON: " + value.error().localizedDescription();
        return std::nullopt;
    }
    return std::move(value).value();
}

std::optional<Value> HomeJson::readFile(const fs::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open file";
        return std::nullopt;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return parse(ss.str(), error);
}

std::string HomeJson::write(const Value& value) { return toJson(value).dump(1); }

bool HomeJson::writeFile(const fs::path& file, const Value& value, std::string* error) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::permissions(file.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    std::string tmpl = (file.parent_path() / (file.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());  // created 0600
    if (fd < 0) {
        if (error) *error = "cannot create a temporary file";
        return false;
    }
    std::string text = write(value);
    const char* p = text.data();
    std::size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    ::close(fd);
    if (ok && std::rename(name.data(), file.c_str()) != 0) ok = false;
    if (!ok) {
        std::remove(name.data());
        if (error) *error = "cannot write the file";
    }
    return ok;
}

Value HomeJson::decodeSpecial(const Value& v) {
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
                out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
            }
            return Value(std::move(out));
        }
        if (auto s = v["date"].number(); s && v.contains("date")) return Value(foundation::Date{*s});
    }
    return v;
}

}  // namespace platform::home
