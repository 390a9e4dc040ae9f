/*
 * Checks that what pf::archive writes comes back from pf::unarchive as an equal value of the same
 * kinds, and that unarchive returns nothing for input that is malformed, too deep, too large or of
 * a kind its limits leave out. A test builds a Value or raw bytes, then decodes them under an
 * UnarchiveLimits that starts from a preset and is usually tightened in one field, so a refusal
 * can be pinned to that field. Pairs of cases just inside and just outside a bound fix where it
 * lies. The last part runs seeded random trees through the same calls and then hands damaged bytes
 * to the readers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/Archive.h"
#include "platform/foundation/Serialization.h"
#include "tests/platform/foundation/FoundationTestHelpers.h"

namespace pf = platform::foundation;
using pf::UnarchiveLimits;
using pf::Value;
using Kind = Value::Kind;
using foundationtest::sameKinds;

namespace {

// The limits bind only the decoding step, since archive takes none. A value can therefore be
// archived in full and still come back as nothing.
std::optional<Value> roundTrip(const Value& v, const UnarchiveLimits& limits = UnarchiveLimits::allKinds()) {
    return pf::unarchive(pf::archive(v), limits);
}

// Works on its own copy of the limits, so a preset shared by several cases stays as it was.
UnarchiveLimits without(UnarchiveLimits limits, std::initializer_list<Kind> kinds) {
    for (Kind k : kinds) limits.allowedKinds.erase(k);
    return limits;
}

// `depth` nested arrays, the innermost empty, as raw binary property-list bytes: building them as a Value
// would itself take deep recursion.
std::string deepBinaryArrays(std::uint32_t depth) {
    // Object i is a one-element array, the byte A1 and a 4-byte reference to object i + 1; the
    // last is A0, an array of none. A depth of 3 gives A1 00000001, A1 00000002, A0. The reference
    // width must match the refSize of 4 passed to binaryPlist, or the reader would split the bytes
    // wrongly.
    std::vector<std::string> objects;
    for (std::uint32_t i = 0; i < depth; ++i)
        objects.push_back(i + 1 < depth ? "\xA1" + foundationtest::bigEndian(i + 1, 4) : std::string("\xA0"));
    return foundationtest::binaryPlist(objects, 4);
}

// Wraps from the inside out: depth 2 around 1 gives [[1]], and depth 0 returns inner as it is.
// Each pass copies the value built so far, which suits only small depths.
Value nestedArrays(int depth, Value inner) {
    for (int i = 0; i < depth; ++i) inner = Value::array({inner});
    return inner;
}

}  // namespace

TEST(Archive, EveryKindSurvivesARoundTripWithItsKind) {
    struct Case {
        const char* name;
        Value value;
    };
    // The text case passes its length of 9 because a plain C string would end at the embedded NUL.
    // The "$kind" cases matter because the archive marks its own tagged values with that key: a
    // caller's dictionary that happens to use it must come back as a dictionary, not as a null, a
    // URL or a set.
    const std::vector<Case> cases = {
        {"null", Value()},
        {"bool", Value(false)},
        {"integer", Value(-42)},
        {"small unsigned", Value(7u)},
        {"big unsigned", Value(std::numeric_limits<std::uint64_t>::max())},
        {"double", Value(2.0)},
        {"text", Value(std::string("caf\xC3\xA9\0end", 9))},
        {"data", Value(pf::Data{0, 1, 0xFF})},
        {"date", Value(pf::Date{1700000000.123456})},
        {"url", Value(pf::Url{"https://example.com/a?b=c"})},
        {"array", Value::array({1, Value(), "x"})},
        {"dictionary", Value::dictionary({{"a", 1u}, {"b", Value()}})},
        {"set", Value::set({1, "one", Value(pf::Url{"u"}), Value()})},
        {"empty containers", Value::array({pf::Array{}, pf::Dictionary{}, pf::Set{}})},
        {"dictionary with its own $kind", Value::dictionary({{"$kind", "null"}, {"other", Value()}})},
        {"dictionary that looks like a tag", Value::dictionary({{"$kind", "url"}, {"$text", "t"}})},
        {"dictionary with only $kind", Value::dictionary({{"$kind", Value::dictionary({{"$kind", "set"}})}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Alone, and deep inside each container kind.
        const Value wrapped = Value::dictionary({{"in array", Value::array({c.value})},
                                                 {"in set", Value::set({Value::array({c.value})})},
                                                 {"value", c.value}});
        for (const Value& v : {c.value, wrapped}) {
            auto back = roundTrip(v);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, v) << back->description();
            // A 2.0 that came back as the integer 2 would still pass the equality check above;
            // only the kind comparison catches it.
            EXPECT_TRUE(sameKinds(*back, v)) << back->description();
        }
    }
}

TEST(Archive, DepthIsBoundedAndDeepNestingIsRefusedWithoutExhaustingTheStack) {
    UnarchiveLimits limits = UnarchiveLimits::allKinds();
    limits.maxDepth = 3;
    // Containers count as levels and the number inside does not, so [[[1]]] just fits a maxDepth
    // of 3 and a fourth array breaks it.
    EXPECT_TRUE(roundTrip(nestedArrays(3, 1), limits));
    EXPECT_FALSE(roundTrip(nestedArrays(4, 1), limits));
    // Sets and escaped dictionaries count one level each, whatever their tags add.
    EXPECT_TRUE(roundTrip(nestedArrays(2, Value::set({Value()})), limits));
    // Three arrays and the set make four levels, one too many.
    EXPECT_FALSE(roundTrip(nestedArrays(3, Value::set({1})), limits));
    EXPECT_TRUE(roundTrip(nestedArrays(2, Value::dictionary({{"$kind", Value()}})), limits));
    EXPECT_FALSE(roundTrip(nestedArrays(3, Value::dictionary({{"$kind", 1}})), limits));

    const std::string deep = deepBinaryArrays(10000);
    UnarchiveLimits generous = UnarchiveLimits::allKinds();
    // Takes the caller's bound out of play, so the refusal of the 10000 levels below has to come
    // from a cap that no limits can lift.
    generous.maxDepth = std::numeric_limits<std::size_t>::max();
    EXPECT_FALSE(pf::unarchive(deep, UnarchiveLimits::allKinds()));
    EXPECT_FALSE(pf::unarchive(deep, generous));
    EXPECT_FALSE(pf::readPropertyList(deep).ok());
    // The preset's own bound: 64 arrays pass and 65 do not, with the empty innermost array counted
    // as a level.
    EXPECT_TRUE(pf::unarchive(deepBinaryArrays(64), UnarchiveLimits::allKinds()));
    EXPECT_FALSE(pf::unarchive(deepBinaryArrays(65), UnarchiveLimits::allKinds()));
}

TEST(Archive, DeepValuesAreArchivedAndDecodedUpToTheFixedCap) {
    // Built by moving, not copying: copies of such a value recurse as deep as it is.
    const auto deepValue = [](int depth) {
        // The empty set is itself the first level, which is why the loop starts at 1:
        // deepValue(1024) is 1023 arrays around one set. A set needs a tag in the archive, so the
        // cap is tried with a tag at the deepest level.
        Value v = Value(pf::Set{});
        for (int i = 1; i < depth; ++i) {
            pf::Array a;
            a.push_back(std::move(v));
            v = Value(std::move(a));
        }
        return v;
    };
    UnarchiveLimits unbounded = UnarchiveLimits::allKinds();
    unbounded.maxDepth = std::numeric_limits<std::size_t>::max();
    // The fixed cap is inclusive: 1024 levels survive and 1025 do not. The refusals are checked on
    // the whole chain of archive and unarchive, so they do not tell which of the two gives up.
    const Value atCap = deepValue(1024);
    auto back = pf::unarchive(pf::archive(atCap), unbounded);
    ASSERT_TRUE(back.has_value());
    // EXPECT_TRUE reports a mismatch without printing the operands; EXPECT_EQ would try to print
    // both 1024-level values.
    EXPECT_TRUE(*back == atCap);
    EXPECT_FALSE(pf::unarchive(pf::archive(deepValue(1025)), unbounded));
    // Well past the cap, yet shallow enough that destroying the value (recursive, about 22 frames
    // a level in a debug build) stays inside the thread sanitizer's 64K-frame shadow stack.
    EXPECT_FALSE(pf::unarchive(pf::archive(deepValue(2000)), unbounded));
}

TEST(Archive, KindsOutsideTheAllowedSetAreRefusedAnywhereInTheTree) {
    struct Case {
        const char* name;
        Value value;
        UnarchiveLimits limits;
        bool accepted;
    };
    // This preset admits URLs but not null, as the first two cases show. The other cases start
    // from it and take one kind away.
    const auto plist = UnarchiveLimits::propertyListKinds();
    // The refused value sits inside a container in nearly all cases, so a check of the outermost
    // value alone would not do. The 5u case shows that an unsigned number is not let in as an
    // integer, although the two compare equal when their values match.
    const std::vector<Case> cases = {
        {"null under property-list kinds", Value::array({1, Value()}), plist, false},
        {"url under property-list kinds", Value::array({pf::Url{"u"}}), plist, true},
        {"set when sets are not allowed", Value::dictionary({{"k", Value::array({Value::set({1})})}}),
         without(plist, {Kind::Set}), false},
        {"url when URLs are not allowed", Value::array({Value(pf::Url{"u"})}), without(plist, {Kind::Url}), false},
        {"unsigned when only integers are allowed", Value::array({Value(5u)}), without(plist, {Kind::Unsigned}), false},
        {"data inside a set", Value::set({pf::Data{1}}), without(plist, {Kind::Data}), false},
        // A tagged value counts as its own kind, not as the dictionary that carries it.
        {"set without dictionaries", Value::set({1, Value(pf::Url{"u"})}), without(plist, {Kind::Dictionary}), true},
        {"escaped dictionary without dictionaries", Value::dictionary({{"$kind", 1}}),
         without(plist, {Kind::Dictionary}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto back = roundTrip(c.value, c.limits);
        EXPECT_EQ(back.has_value(), c.accepted);
        if (back) {
            EXPECT_EQ(*back, c.value);
        }
    }
}

TEST(Archive, SizeAndElementBoundsHold) {
    // The count is the outer array, its three numbers, the set and its two items, the dictionary
    // and its null: 1 + 3 + 1 + 2 + 1 + 1 = 9. The key "k" does not count, nor do the dictionaries
    // that carry the tags of the set and the null.
    const Value value = Value::array({1, 2, 3, Value::set({4, 5}), Value::dictionary({{"k", Value()}})});  // 9 values
    const std::string bytes = pf::archive(value);
    UnarchiveLimits limits = UnarchiveLimits::allKinds();
    // The bound is inclusive: an archive of exactly maxBytes is still read.
    limits.maxBytes = bytes.size();
    EXPECT_TRUE(pf::unarchive(bytes, limits));
    limits.maxBytes = bytes.size() - 1;
    EXPECT_FALSE(pf::unarchive(bytes, limits));

    // Starting again from the preset drops the byte bound set above, which would otherwise refuse
    // the archive before the element count could be tested.
    limits = UnarchiveLimits::allKinds();
    limits.maxElements = 9;
    EXPECT_TRUE(pf::unarchive(bytes, limits));
    limits.maxElements = 8;
    EXPECT_FALSE(pf::unarchive(bytes, limits));
}

TEST(Archive, MalformedArchivesAndBadTagsGiveNothing) {
    // Writes a hand-made tag as a plain dictionary. Going through archive would not work here,
    // because it escapes a dictionary that has its own "$kind" key and the tag would come back as
    // ordinary data.
    const auto binary = [](const Value& v) { return pf::writePropertyList(v, pf::PropertyListFormat::Binary).value(); };
    // From "unknown tag" on, the bytes are well-formed property lists, so the refusal has to come
    // from checking the tags. An unsigned must be carried by a non-negative integer, which rules
    // out both -1 and 1.0, and a repeated set item is an error instead of being merged. The
    // truncated case keeps 20 bytes, fewer than the 32 of the trailer alone.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"XML instead of binary", pf::writePropertyList(Value(1), pf::PropertyListFormat::Xml).value()},
        {"truncated", pf::archive(Value::array({1, 2})).substr(0, 20)},
        {"unknown tag", binary(Value::dictionary({{"$kind", "bogus"}}))},
        {"tag that is no text", binary(Value::dictionary({{"$kind", 3}}))},
        {"null tag with extra keys", binary(Value::dictionary({{"$kind", "null"}, {"x", 1}}))},
        {"url tag without text", binary(Value::dictionary({{"$kind", "url"}, {"$text", 1}}))},
        {"negative unsigned", binary(Value::dictionary({{"$kind", "unsigned"}, {"$value", -1}}))},
        {"unsigned from a double", binary(Value::dictionary({{"$kind", "unsigned"}, {"$value", 1.0}}))},
        {"set holding an item twice", binary(Value::dictionary({{"$kind", "set"}, {"$items", Value::array({1, 1})}}))},
        {"set tag with a dictionary", binary(Value::dictionary({{"$kind", "set"}, {"$items", pf::Dictionary{}}}))},
        {"escape tag with an array", binary(Value::dictionary({{"$kind", "dict"}, {"$items", pf::Array{}}}))},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(pf::unarchive(bytes, UnarchiveLimits::allKinds()));
    }
}

// --- Fuzz-style robustness --------------------------------------------------------------

namespace {

// Values and mutations draw from one generator, so adding or moving a draw changes everything that
// follows for that seed. A seed reproduces a failure with the same build; another standard library
// or compiler may give other trees, since the distribution's algorithm and the evaluation order of
// function arguments are not fixed by the language.
class RandomValues {
public:
    explicit RandomValues(std::uint32_t seed) : rng_(seed) {}

    // Gives 0 to n - 1 inclusive. n must be at least 1, because for 0 the upper end wraps round to
    // the largest 64-bit number; mutate checks for empty bytes before it draws an index.
    std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }

    std::string text() {
        // Each piece is complete UTF-8, from one to four bytes long, so any joining of them is
        // valid text. "$kind" makes keys that clash with the archive's tags, and the NUL is built
        // by length because a C string would drop it.
        static const std::vector<std::string> pieces = {
            "a", "Z",  "0", " ", "$kind", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", std::string(1, '\0'),
            "<", "\"", "\\"};
        std::string s;
        for (std::uint64_t i = below(20); i > 0; --i) s += pieces[below(pieces.size())];
        return s;
    }

    Value value(int depth) {
        // Choices 9 to 11 are the containers and can be drawn only while depth is above 0. Each
        // passes depth - 1 on, so the recursion ends and a call with 4 nests at most four
        // containers.
        const std::uint64_t choice = below(depth > 0 ? 12 : 9);
        switch (choice) {
            case 0:
                return Value();
            case 1:
                return Value(below(2) == 0);
            case 2:
                return Value(static_cast<std::int64_t>(rng_()));
            case 3:
                // The random shift spreads the values over all magnitudes. Without it about half
                // would exceed the signed range and small numbers would hardly ever turn up.
                return Value(static_cast<std::uint64_t>(rng_()) >> below(64));
            case 4: {
                double d;
                // Random bits reach very small and very large doubles. NaN and the infinities are
                // drawn again; a NaN does not even equal itself, so it could not be compared after
                // the round trip.
                do {
                    const std::uint64_t bits = rng_();
                    std::memcpy(&d, &bits, sizeof d);
                } while (!std::isfinite(d));
                // The other half are exact eighths, some of them whole: 16 / 8 is 2.0, which must
                // not come back as an integer.
                return Value(below(2) ? d : static_cast<double>(static_cast<std::int32_t>(rng_())) / 8);
            }
            case 5:
                return Value(text());
            case 6: {
                pf::Data d(below(40));
                for (auto& b : d) b = static_cast<std::uint8_t>(rng_());
                return Value(std::move(d));
            }
            case 7: {
                // Microseconds within 1906..2033, where a property-list date keeps them exactly.
                const auto us = static_cast<std::int64_t>(below(4'000'000'000'000'000ull)) - 2'000'000'000'000'000ll;
                return Value(pf::Date{static_cast<double>(us) / 1e6});
            }
            case 8:
                return Value(pf::Url{text()});
            case 9: {
                pf::Array a;
                for (std::uint64_t i = below(6); i > 0; --i) a.push_back(value(depth - 1));
                return Value(std::move(a));
            }
            case 10: {
                pf::Dictionary d;
                // A key drawn twice replaces the earlier entry, so the dictionary may end up
                // smaller than the number drawn.
                for (std::uint64_t i = below(6); i > 0; --i) d.insert_or_assign(text(), value(depth - 1));
                return Value(std::move(d));
            }
            default: {
                pf::Set s;
                for (std::uint64_t i = below(5); i > 0; --i) s.insert(value(depth - 1));
                return Value(std::move(s));
            }
        }
    }

    std::string mutate(std::string bytes) {
        switch (below(4)) {
            case 0:  // truncate
                // The + 1 lets the length stay unchanged and keeps the bound at 1 when the input
                // is empty.
                bytes.resize(below(bytes.size() + 1));
                break;
            case 1:  // flip bits
                for (std::uint64_t i = 1 + below(4); i > 0 && !bytes.empty(); --i)
                    bytes[below(bytes.size())] ^= static_cast<char>(1u << below(8));
                break;
            case 2:  // overwrite with interesting bytes
                // Indexing the literal as an array reaches its leading NUL as well. The 10 must
                // equal the number of bytes written in it.
                for (std::uint64_t i = 1 + below(4); i > 0 && !bytes.empty(); --i)
                    bytes[below(bytes.size())] = "\x00\x01\x0F\x7F\x80\xFF\xAF\xDF\x5F\x13"[below(10)];
                break;
            default:  // insert or remove a run
                // The position is always an existing byte, and erase stops at the end of the
                // string if the run is longer than what is left.
                if (!bytes.empty()) {
                    const std::size_t at = below(bytes.size());
                    if (below(2))
                        bytes.insert(at, std::string(1 + below(8), static_cast<char>(rng_())));
                    else
                        bytes.erase(at, 1 + below(8));
                }
                break;
        }
        return bytes;
    }

private:
    std::mt19937_64 rng_;
};

}  // namespace

TEST(ArchiveFuzz, RandomTreesRoundTripAndMutatedBytesNeverCrash) {
    const UnarchiveLimits all = UnarchiveLimits::allKinds();
    for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE(seed);
        // A new generator for each seed lets a failing seed be rerun alone, without those before
        // it.
        RandomValues random(seed);
        const Value value = random.value(4);
        const std::string bytes = pf::archive(value);
        const auto back = pf::unarchive(bytes, all);
        // A failed ASSERT leaves the test at once, which protects the dereferences below and ends
        // the run at the first bad seed.
        ASSERT_TRUE(back.has_value()) << value.description();
        ASSERT_EQ(*back, value);
        ASSERT_TRUE(sameKinds(*back, value)) << value.description();

        std::vector<std::string> inputs = {bytes};
        // JSON and XML join the inputs only when their writer accepts the tree; the archive bytes
        // are always there.
        if (auto json = pf::writeJson(value); json.ok()) inputs.push_back(json.value());
        if (auto xml = pf::writePropertyList(value, pf::PropertyListFormat::Xml); xml.ok())
            inputs.push_back(xml.value());
        // Each mutation starts from the intact input, so damage does not pile up. All three
        // readers get each result whatever format it began as, which makes up to 3 x 3 x 3 = 27
        // reads a seed.
        for (const std::string& input : inputs) {
            for (int m = 0; m < 3; ++m) {
                const std::string mutated = random.mutate(input);
                // Any answer will do; the point is getting one.
                (void)pf::unarchive(mutated, all);
                (void)pf::readPropertyList(mutated);
                (void)pf::readJson(mutated);
            }
        }
    }
}
