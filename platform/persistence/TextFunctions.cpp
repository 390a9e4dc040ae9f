/*
 * Gives SQL queries text folding and pattern, prefix, suffix and substring tests done in C++.
 * SQLite calls sqlFold and sqlTextOp with raw values; both copy the text out and fold it by mode,
 * and sqlTextOp folds value and argument alike before comparing. SQLite keeps such functions per
 * connection, so registration has to come before a query that names them is prepared.
 */
#include "platform/persistence/TextFunctions.h"

#include <sqlite3.h>

#include "platform/foundation/Text.h"

namespace platform::persistence {

namespace {

// --- Text functions registered on every connection --------------------------------------------

std::string foldText(std::string_view text, int mode) {
    if (mode == kFoldCaseDiacritics) return foundation::text::fold(text);
    if (mode == kFoldCase) return foundation::text::lowercase(text);
    return std::string(text);
}

// Pattern matching of LIKE: '*' any run, '?' one character, '\' takes the next one literally.
bool globMatch(const std::u16string& s, const std::u16string& p) {
    std::size_t si = 0, pi = 0, starP = std::u16string::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == u'*') {
            // The star first takes nothing, and the place to resume is remembered. For "abab"
            // against "*ab" the first "ab" leaves text over, so the star grows to "a", then to
            // "ab", and the last "ab" matches.
            starP = ++pi;
            starS = si;
            continue;
        }
        if (pi < p.size()) {
            char16_t pc = p[pi];
            std::size_t step = 1;
            bool any = pc == u'?';
            // The '?' test above saw the backslash, so an escaped '?' matches only itself. A
            // backslash that ends the pattern stands for itself.
            if (pc == u'\\' && pi + 1 < p.size()) {
                pc = p[pi + 1];
                step = 2;
            }
            if (any || pc == s[si]) {
                pi += step;
                ++si;
                continue;
            }
        }
        if (starP == std::u16string::npos) return false;
        pi = starP;
        si = ++starS;
    }
    while (pi < p.size() && p[pi] == u'*') ++pi;
    return pi == p.size();
}

std::string columnText(sqlite3_value* v) {
    auto p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string();
}

void sqlFold(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    // Numbers and blobs pass unfolded, so they still compare by their own type.
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) return sqlite3_result_value(ctx, argv[0]);
    std::string out = foldText(columnText(argv[0]), sqlite3_value_int(argv[1]));
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// trelmo_strop(op, mode, value, argument) -> 0 or 1; a missing value or argument never matches.
void sqlTextOp(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[2]) == SQLITE_NULL || sqlite3_value_type(argv[3]) == SQLITE_NULL)
        return sqlite3_result_int(ctx, 0);
    int op = sqlite3_value_int(argv[0]);
    int mode = sqlite3_value_int(argv[1]);
    std::string value = foldText(columnText(argv[2]), mode);
    std::string arg = foldText(columnText(argv[3]), mode);
    bool match = false;
    switch (op) {
        case kOpLike:
            match = globMatch(foundation::text::toUtf16(value), foundation::text::toUtf16(arg));
            break;
        case kOpBegins:
            // A value shorter than the argument compares unequal: "ab" does not begin with "abc".
            match = value.compare(0, arg.size(), arg) == 0;
            break;
        case kOpEnds:
            // The size test comes first because the subtraction is unsigned and would wrap.
            match = value.size() >= arg.size() && value.compare(value.size() - arg.size(), arg.size(), arg) == 0;
            break;
        case kOpContains:
            match = value.find(arg) != std::string::npos;
            break;
    }
    sqlite3_result_int(ctx, match ? 1 : 0);
}

}  // namespace

foundation::Result<void> registerTextFunctions(sqlite::Connection& connection) {
    // SQLite enforces the counts 2 and 4, so the callbacks index argv without checking.
    TRY(connection.createFunction("trelmo_fold", 2, sqlFold));
    TRY(connection.createFunction("trelmo_strop", 4, sqlTextOp));
    return {};
}

}  // namespace platform::persistence
