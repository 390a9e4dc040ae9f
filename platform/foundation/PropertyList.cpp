// Property lists: the binary form by our own codec (PropertyListInternal.h), the XML form
// through libplist.
//
// The binary codec is our own because libplist 2.2 cannot write unsigned integers above the
// signed range, cuts texts at a NUL byte and parses nested containers recursively.  Its XML
// reader and writer are used as they are, after a scan that bounds the nesting of the input.

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyListInternal.h"
#include "platform/foundation/Serialization.h"

namespace platform::foundation {
namespace detail {
namespace {

// The eight leading bytes that mark the binary form. They also count as file content: object
// offsets and the offset table can't be smaller than 8, and both reader checks use this size as
// their lower limit.
constexpr std::string_view kMagic = "bplist00";
// Six unused bytes, two size bytes and three 8-byte numbers (object count, root object, table
// offset): 6 + 2 + 24 = 32.
constexpr std::size_t kTrailerSize = 32;
// Nesting bound of the XML reader and the XML writer.
constexpr std::size_t kMaxXmlDepth = 512;

// Error for input that can't be read. The readers and the XML scan use it, so callers can tell bad
// bytes from a value that a format can't hold.
Error malformed(std::string what) {
    return Error::withDescription(kFoundationErrorDomain, kErrorMalformedInput, "Malformed property list: " + what);
}

// Error for a value the chosen output format can't express. Only the writers use it, with a
// different code from malformed().
Error unsupported(std::string what) {
    return Error::withDescription(kFoundationErrorDomain, kErrorUnsupportedValue,
                                  "Value not supported in a property list: " + what);
}

// --- UTF-8 <-> UTF-16 -------------------------------------------------------------------

// Decodes one code point at `i`; a faulty sequence yields U+FFFD and consumes one byte.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    // The cast to unsigned matters: with a signed char, bytes from 0x80 up would be negative and
    // the comparison with 0x80 would take them for ASCII.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // The lead byte sets how many continuation bytes follow, its own payload bits, and the
    // smallest code point that needs this length. E2 82 AC starts with extra = 2 and cp = 2, and
    // ends as 0x20AC.
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A stray continuation byte (0x80 to 0xBF) or a lead byte from 0xF8 up lands here.
        ++i;
        return 0xFFFD;
    }
    // i + extra is the index of the last byte needed, so a sequence cut off by the end of the text
    // is refused before any read past it. A text ending in E2 82 gives two U+FFFD, one for each
    // byte.
    if (i + extra >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, values past the Unicode range and encoded surrogates. C0 80 decodes
    // to 0, which is below min 0x80, so it does not pass as a NUL character.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += extra + 1;
    return cp;
}

// Converts for the UTF-16 text objects of the binary form. Faulty bytes become U+FFFD, so the
// conversion can't fail but may not give back the same bytes.
std::u16string utf16FromUtf8(std::string_view s) {
    std::u16string out;
    // One unit per byte is an upper bound: a faulty byte gives one unit, and four valid bytes give
    // at most two.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char32_t cp = nextCodePoint(s, i);
        if (cp >= 0x10000) {
            // Splits the code point into a surrogate pair. For U+1F600 the remainder is 0xF600:
            // its upper bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Encodes without checking: surrogates would be written as three bytes, so the caller has to
// replace unpaired ones first, as decodeText() does.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// --- Binary encoder ---------------------------------------------------------------------

class BinaryWriter {
public:
    // With tagging, kinds that the plain format lacks are written as marker dictionaries. Without
    // it they are refused, except unsigned integers, which become plain numbers.
    explicit BinaryWriter(bool tagging) : tagging_(tagging) {}

    // Works in two passes because every container stores its references at one fixed width, which
    // must be known before the first container is written. It uses explicit stacks, so deep
    // nesting costs heap memory and not call stack. The result is moved out of out_ and the tables
    // stay filled, so one writer serves one run.
    Result<std::string> run(const Value& root) {
        // First pass: the number of objects bounds the reference size.  With tagging, a tagged
        // value adds at most two containers; the tag texts are written once and shared.
        std::uint64_t objects = 16;
        // Holds pointers into the caller's tree, which must stay unchanged until run() returns.
        // The order of visiting doesn't matter here, as this pass only counts and refuses.
        std::vector<const Value*> pending{&root};
        while (!pending.empty()) {
            const Value* v = pending.back();
            pending.pop_back();
            ++objects;
            switch (v->kind()) {
                case Value::Kind::Null:
                case Value::Kind::Url:
                case Value::Kind::Set:
                    // The refusal comes before anything is written. That is why writeScalar() and
                    // writeContainer() have no error path of their own.
                    if (!tagging_) return unsupported(Value::kindName(v->kind()));
                    // Covers the marker dictionary and a URL's text object. The marker texts
                    // themselves, nine at most, fit in the 16 that the count starts with.
                    objects += 2;
                    if (const Set* set = v->set())
                        for (const Value& item : *set) pending.push_back(&item);
                    break;
                case Value::Kind::Unsigned:
                    objects += 2;
                    break;
                case Value::Kind::Array:
                    for (const Value& item : *v->array()) pending.push_back(&item);
                    break;
                case Value::Kind::Dictionary:
                    // Two extra for a dictionary that has to be escaped. The keys are counted one
                    // by one below, since each occurrence of a key is written as its own text
                    // object.
                    objects += 2;
                    for (const auto& [key, item] : *v->dictionary()) {
                        ++objects;
                        pending.push_back(&item);
                    }
                    break;
                default:
                    break;
            }
        }
        // The count may be too high but not too low, so a reference can't outgrow its width. 245
        // plain values in one array, the array included, count as 245 + 16 = 261 and get 2-byte
        // references although one byte would do.
        refSize_ = bytesFor(objects);
        out_.reserve(64 + objects * 8);
        out_.append(kMagic);
        offsets_.reserve(objects);

        // Second pass, in post-order: children first, so a container knows its children's numbers.
        std::vector<Frame> stack;
        std::uint64_t top = 0;
        // Starts one value: a scalar is written at once and its number returned; a container only
        // gets a frame and returns nothing, as its number exists once its children are written.
        const auto enter = [&](const Value& v) -> std::optional<std::uint64_t> {
            Frame f;
            f.value = &v;
            switch (v.kind()) {
                case Value::Kind::Array:
                    f.shape = Shape::Array;
                    f.items.reserve(v.array()->size());
                    break;
                case Value::Kind::Dictionary:
                    // A user's dictionary that holds the marker key itself would read like a tag,
                    // so with tagging on it is wrapped in a tag of its own.
                    f.shape = tagging_ && v.contains(kKindKey) ? Shape::EscapedDictionary : Shape::Dictionary;
                    f.entry = v.dictionary()->begin();
                    f.keys.reserve(v.dictionary()->size());
                    f.items.reserve(v.dictionary()->size());
                    break;
                case Value::Kind::Set:
                    f.shape = Shape::Set;
                    f.member = v.set()->begin();
                    f.items.reserve(v.set()->size());
                    break;
                default:
                    return writeScalar(v);
            }
            stack.push_back(std::move(f));
            return std::nullopt;
        };
        // A scalar root is complete here and the loop below does not run. For a container root,
        // top is set when the last frame is popped.
        if (auto ref = enter(root)) top = *ref;
        while (!stack.empty()) {
            // This reference holds only until the next push. Child pointers go into the value
            // tree, not into the frame, so they survive the stack's growth.
            Frame& f = stack.back();
            const Value* child = nullptr;
            if (f.shape == Shape::Array) {
                if (f.next < f.value->array()->size()) child = &(*f.value->array())[f.next++];
            } else if (f.shape == Shape::Set) {
                if (f.member != f.value->set()->end()) child = &*f.member++;
            } else if (f.entry != f.value->dictionary()->end()) {
                // The key is written before its value is entered, and keys and items grow in step.
                // writeCollection() relies on both lists having the same order and length.
                f.keys.push_back(writeText(f.entry->first));
                child = &f.entry->second;
                ++f.entry;
            }
            if (child) {
                // When enter() returns a number, nothing was pushed and f is still valid. When it
                // pushed a frame, f may dangle and is not touched; the child's number is added
                // after its own frame is done.
                if (auto ref = enter(*child)) f.items.push_back(*ref);
                continue;
            }
            // All children have numbers now. The frame is popped before the number is handed on,
            // so that stack.back() is the parent.
            const std::uint64_t ref = writeContainer(f);
            stack.pop_back();
            if (stack.empty())
                top = ref;
            else
                stack.back().items.push_back(ref);
        }

        const std::uint64_t tableOffset = out_.size();
        // The table's own position is larger than the offset of each object before it, so its
        // width fits them all. With the table at 300, every offset takes 2 bytes.
        const std::uint8_t offsetSize = bytesFor(tableOffset);
        for (std::uint64_t offset : offsets_) appendBigEndian(offset, offsetSize);
        // The trailer has a fixed layout, counted from the end of the file, and
        // BinaryReader::run() reads the fields at the same positions. Changing the order or a
        // width here breaks reading.
        out_.append(6, '\0');
        out_.push_back(static_cast<char>(offsetSize));
        out_.push_back(static_cast<char>(refSize_));
        appendBigEndian(offsets_.size(), 8);
        appendBigEndian(top, 8);
        appendBigEndian(tableOffset, 8);
        return std::move(out_);
    }

private:
    enum class Shape { Array, Dictionary, EscapedDictionary, Set };
    // A container whose children are still being written. Only the cursor that matches the shape
    // is used: next for arrays, member for sets, entry for dictionaries.
    struct Frame {
        const Value* value = nullptr;
        Shape shape = Shape::Array;
        std::size_t next = 0;
        Dictionary::const_iterator entry;
        Set::const_iterator member;
        std::vector<std::uint64_t> keys;
        std::vector<std::uint64_t> items;
    };

    // Writes the finished container and returns the number of its outermost object. For escaped
    // dictionaries and sets that is the tag, so the parent refers to the tag and not to the inner
    // collection.
    std::uint64_t writeContainer(const Frame& f) {
        switch (f.shape) {
            case Shape::Array:
                return writeCollection(0xA, {}, f.items);
            case Shape::Dictionary:
                return writeCollection(0xD, f.keys, f.items);
            case Shape::EscapedDictionary: {
                const std::uint64_t inner = writeCollection(0xD, f.keys, f.items);
                return writeTag("dict", kItemsKey, inner);
            }
            case Shape::Set: {
                const std::uint64_t items = writeCollection(0xA, {}, f.items);
                return writeTag("set", kItemsKey, items);
            }
        }
        return 0;
    }

    std::uint64_t writeCollection(unsigned type, const std::vector<std::uint64_t>& keys,
                                  const std::vector<std::uint64_t>& items) {
        // Nothing else may start an object between this line and the return, because an object's
        // bytes have to be contiguous. All children and keys are written before.
        const std::uint64_t ref = begin();
        appendMarker(type, items.size());
        // All keys come first, then all values, so value i of a dictionary sits count + i
        // references after the start. Arrays pass no keys.
        for (std::uint64_t k : keys) appendBigEndian(k, refSize_);
        for (std::uint64_t i : items) appendBigEndian(i, refSize_);
        return ref;
    }

    // {"$kind": kind} or {"$kind": kind, payloadKey: payload}.
    std::uint64_t writeTag(std::string_view kind, std::string_view payloadKey = {}, std::uint64_t payload = 0) {
        // constant() may write a text object, so both lists are built before writeCollection()
        // begins the dictionary. The payload must already have been written by the caller.
        std::vector<std::uint64_t> keys{constant(kKindKey)};
        std::vector<std::uint64_t> items{constant(kind)};
        if (!payloadKey.empty()) {
            keys.push_back(constant(payloadKey));
            items.push_back(payload);
        }
        return writeCollection(0xD, keys, items);
    }

    // Tag texts are written once and referred to wherever they occur.
    std::uint64_t constant(std::string_view text) {
        // A linear search is enough for the handful of marker texts. The list keeps views, so a
        // text passed here must outlive the writer; ordinary values and keys go through
        // writeText() instead.
        for (const auto& [t, ref] : constants_)
            if (t == text) return ref;
        const std::uint64_t ref = writeText(text);
        constants_.emplace_back(text, ref);
        return ref;
    }

    // The smallest width of 1, 2, 4 or 8 bytes that holds n. The reader accepts only these four:
    // 255 gives 1, 256 gives 2, 65536 gives 4.
    static std::uint8_t bytesFor(std::uint64_t n) {
        if (n <= 0xFF) return 1;
        if (n <= 0xFFFF) return 2;
        if (n <= 0xFFFFFFFFull) return 4;
        return 8;
    }

    // Assigns the next object number and records where its bytes start. It must be called right
    // before the object's marker is appended.
    std::uint64_t begin() {
        offsets_.push_back(out_.size());
        return offsets_.size() - 1;
    }

    void appendBigEndian(std::uint64_t v, unsigned bytes) {
        // The index counts down from the top byte: 0x0102 in two bytes gives 01, then 02. Higher
        // bits that don't fit are dropped, so the caller has to choose a sufficient width.
        for (unsigned i = bytes; i-- > 0;) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }

    void appendInteger(std::uint64_t v, bool negative) {
        // A negative number takes the full eight bytes in two's complement, since the reader
        // extends shorter integers with zeros. -1 becomes 13 followed by eight FF bytes; FF in one
        // byte would read back as 255.
        if (negative) {
            out_.push_back(static_cast<char>(0x13));
            appendBigEndian(v, 8);
            return;
        }
        const std::uint8_t size = bytesFor(v);
        // The marker's low digit is the power of two of the size: 0 to 3 for 1, 2, 4 and 8 bytes.
        // 300 is written as 11 01 2C.
        out_.push_back(static_cast<char>(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
        appendBigEndian(v, size);
    }

    void appendMarker(unsigned type, std::uint64_t length) {
        // Lengths up to 14 fit in the marker. The value 15 says that an integer object with the
        // real length follows: an ASCII text of 3 bytes starts with 53, one of 20 bytes with 5F 10
        // 14.
        if (length < 15) {
            out_.push_back(static_cast<char>((type << 4) | length));
        } else {
            out_.push_back(static_cast<char>((type << 4) | 0xF));
            appendInteger(length, false);
        }
    }

    void appendDouble(double d) {
        std::uint64_t bits;
        // Copies the bit pattern, so the exact value is kept, including NaN and negative zero.
        std::memcpy(&bits, &d, sizeof bits);
        appendBigEndian(bits, 8);
    }

    std::uint64_t writeText(std::string_view s) {
        const std::uint64_t ref = begin();
        // A text with only ASCII bytes is stored byte for byte, embedded NUL bytes included. One
        // other character makes the whole text UTF-16.
        bool ascii = true;
        for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
            appendMarker(0x5, s.size());
            out_.append(s);
        } else {
            const std::u16string units = utf16FromUtf8(s);
            // The length counts UTF-16 units, not bytes or characters: a lone U+00E9 is written as
            // 61 00 E9.
            appendMarker(0x6, units.size());
            for (char16_t u : units) appendBigEndian(u, 2);
        }
        return ref;
    }

    std::uint64_t writeUnsigned(std::uint64_t u) {
        const std::uint64_t ref = begin();
        // An eight-byte integer is read as signed, so larger values take the 16-byte form with a
        // zero upper half. 2^63 is written as 14, eight zero bytes, 80 and seven more zero bytes.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out_.push_back(static_cast<char>(0x14));
            appendBigEndian(0, 8);
            appendBigEndian(u, 8);
        } else {
            appendInteger(u, false);
        }
        return ref;
    }

    std::uint64_t writeScalar(const Value& v) {
        // These kinds start their own objects, sometimes more than one, so they return before the
        // begin() below. Calling begin() first would leave an object number pointing at another
        // object's bytes.
        switch (v.kind()) {
            case Value::Kind::Text:
                return writeText(*v.text());
            case Value::Kind::Null:
                return writeTag("null");
            case Value::Kind::Url: {
                const std::uint64_t text = writeText(v.url()->text);
                return writeTag("url", kTextKey, text);
            }
            case Value::Kind::Unsigned: {
                const std::uint64_t number = writeUnsigned(*v.unsignedInteger());
                // Untagged, a small unsigned number looks just like a signed one and comes back as
                // an Integer. The tag keeps the kind.
                return tagging_ ? writeTag("unsigned", kValueKey, number) : number;
            }
            default:
                break;
        }
        const std::uint64_t ref = begin();
        switch (v.kind()) {
            case Value::Kind::Bool:
                out_.push_back(static_cast<char>(*v.boolean() ? 0x09 : 0x08));
                break;
            case Value::Kind::Integer: {
                const std::int64_t i = *v.integer();
                // The cast keeps the two's complement bits, and the flag makes appendInteger()
                // write all eight of them for a negative number.
                appendInteger(static_cast<std::uint64_t>(i), i < 0);
                break;
            }
            case Value::Kind::Double:
                out_.push_back(static_cast<char>(0x23));
                appendDouble(*v.number());
                break;
            case Value::Kind::Date:
                out_.push_back(static_cast<char>(0x33));
                // The format counts dates from 2001 and Value from 1970, hence the shift.
                // dateFromPropertyListSeconds() undoes it when reading.
                appendDouble(v.date()->secondsSince1970 - kSecondsFrom1970To2001);
                break;
            case Value::Kind::Data: {
                const Data& d = *v.data();
                appendMarker(0x4, d.size());
                out_.append(reinterpret_cast<const char*>(d.data()), d.size());
                break;
            }
            default:
                break;  // refused in the first pass
        }
        return ref;
    }

    bool tagging_;
    std::string out_;
    // Byte position of each object, indexed by object number; written out as the offset table at
    // the end.
    std::vector<std::uint64_t> offsets_;
    std::vector<std::pair<std::string_view, std::uint64_t>> constants_;
    // Width of all references. It is set after the first pass and must not change once a container
    // has been written.
    std::uint8_t refSize_ = 1;
};

// --- Binary decoder ---------------------------------------------------------------------

class BinaryReader {
public:
    // Keeps a view of the bytes, which must stay alive until run() has returned. The resulting
    // Value owns copies.
    BinaryReader(std::string_view bytes, const BinaryDecodeBounds& bounds) : b_(bytes), bounds_(bounds) {}

    Result<Value> run() {
        // The smallest input is the header, one object byte and the trailer: 8 + 1 + 32 = 41
        // bytes. This check also keeps the subtraction below from wrapping.
        if (b_.size() < kMagic.size() + 1 + kTrailerSize || b_.substr(0, kMagic.size()) != kMagic)
            return malformed("too short or no binary header");
        const std::size_t t = b_.size() - kTrailerSize;
        offsetSize_ = byte(t + 6);
        refSize_ = byte(t + 7);
        const std::uint64_t objects = readBigEndian(t + 8, 8);
        const std::uint64_t top = readBigEndian(t + 16, 8);
        tableOffset_ = readBigEndian(t + 24, 8);
        // The widths are checked before offsetSize_ is used as a divisor; zero is refused here.
        const auto validSize = [](unsigned s) { return s == 1 || s == 2 || s == 4 || s == 8; };
        if (!validSize(offsetSize_) || !validSize(refSize_)) return malformed("bad trailer sizes");
        if (objects == 0 || top >= objects) return malformed("bad object count");
        // Dividing the room for the table, instead of multiplying objects by the width, can't
        // overflow. It also limits the object count to the input's size, and so the arrays that
        // measure() allocates per object.
        if (tableOffset_ < kMagic.size() || tableOffset_ > t || (t - tableOffset_) / offsetSize_ < objects)
            return malformed("bad offset table");
        objects_ = objects;
        dataEnd_ = t;

        // A container being filled. A dictionary's key waits here while its value, perhaps a whole
        // subtree, is built.
        struct Frame {
            bool dict;
            std::uint64_t count;
            std::size_t refs;  // position of the first reference
            std::uint64_t next = 0;
            Value value;
            std::string key;
        };
        std::vector<Frame> stack;
        Value root;
        // Hands a finished value to the innermost open container, or makes it the root. If a
        // dictionary repeats a key, the last entry wins.
        const auto attach = [&](Value v) {
            if (stack.empty()) {
                root = std::move(v);
                return;
            }
            Frame& parent = stack.back();
            if (parent.dict)
                parent.value.dictionary()->insert_or_assign(std::move(parent.key), std::move(v));
            else
                parent.value.array()->push_back(std::move(v));
        };
        // Decodes object `ref`: a scalar is attached at once, a container is opened.
        const auto visit = [&](std::uint64_t ref) -> std::optional<Error> {
            // Counts every visit, so a shared object counts again at each reference. It also
            // covers a root that is a single scalar, for which measure() checks no element count.
            if (++elements_ > bounds_.maxElements) return malformed("too many elements");
            Object o;
            if (auto error = open(ref, o)) return error;
            if (o.type != 0xA && o.type != 0xD) {
                Value v;
                if (auto error = scalar(o, v)) return error;
                attach(std::move(v));
                return std::nullopt;
            }
            if (stack.size() + 1 > bounds_.maxDepth) return malformed("nested too deeply");
            const bool dict = o.type == 0xD;
            const std::uint64_t refCount = dict ? o.length * 2 : o.length;
            // The first test keeps the doubled length from having wrapped unnoticed. The second
            // demands that all references lie in the input, which also limits the reserve() below
            // to what the bytes can back.
            if (o.length > dataEnd_ || refCount > (dataEnd_ - o.start) / refSize_)
                return malformed("container out of range");
            Frame f{dict, o.length, o.start, 0, dict ? Value(Dictionary{}) : Value(Array{}), {}};
            if (!dict) f.value.array()->reserve(o.length);
            stack.push_back(std::move(f));
            return std::nullopt;
        };

        // Measure the tree before building it: shared objects may expand far beyond the bytes.
        if (auto error = measure(top)) return *error;
        if (auto error = visit(top)) return *error;
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next == f.count) {
                // The value is moved out before the pop destroys its frame, and the pop comes
                // before attach(), which adds to the container then on top: the parent.
                Value done = std::move(f.value);
                stack.pop_back();
                attach(std::move(done));
                continue;
            }
            const std::uint64_t index = f.next++;
            if (f.dict) {
                Object k;
                // Keys are opened directly and not through visit(), so they don't count as
                // elements. measure() adds their bytes instead.
                if (auto error = open(readRef(f.refs + index * refSize_), k)) return *error;
                Value key;
                // The type is tested first, so scalar() runs only for text objects and key.text()
                // below has a text to return.
                if ((k.type != 0x5 && k.type != 0x6) || scalar(k, key)) return malformed("dictionary key is no text");
                f.key = *key.text();
            }
            // Values follow all the keys. In a dictionary of 3 entries with 2-byte references,
            // value 1 is reference 3 + 1 = 4, at byte 8.
            const std::uint64_t child = readRef(f.refs + (f.dict ? f.count + index : index) * refSize_);
            // May push a frame and invalidate f, so nothing may use f after this line.
            if (auto error = visit(child)) return *error;
        }
        return root;
    }

private:
    struct Object {
        unsigned type = 0;
        unsigned info = 0;
        std::uint64_t length = 0;  // element count or byte count, for the sized kinds
        std::size_t start = 0;  // first byte after the marker (and the length)
    };

    // Does no range check; callers must have made sure that the position lies in the input.
    unsigned byte(std::size_t at) const { return static_cast<unsigned char>(b_[at]); }

    std::uint64_t readBigEndian(std::size_t at, unsigned bytes) const {
        std::uint64_t v = 0;
        // Shifts earlier bytes up and adds the next: 01 2C gives 1 * 256 + 44 = 300.
        for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | byte(at + i);
        return v;
    }

    std::uint64_t readRef(std::size_t at) const { return readBigEndian(at, refSize_); }

    // Reads the marker (and the length, when the kind has one) of object `ref`.
    std::optional<Error> open(std::uint64_t ref, Object& o) const {
        // This check makes the table read below stay inside the table, whose size run() has
        // checked against objects_.
        if (ref >= objects_) return malformed("reference out of range");
        const std::uint64_t offset = readBigEndian(tableOffset_ + ref * offsetSize_, offsetSize_);
        if (offset < kMagic.size() || offset >= dataEnd_) return malformed("object offset out of range");
        std::size_t pos = offset;
        const unsigned marker = byte(pos++);
        o.type = marker >> 4;
        o.info = marker & 0xF;
        // Only data, both text kinds, arrays and dictionaries carry a length. For the others the
        // low digit is a size or a value, which scalar() interprets.
        const bool sized = o.type == 0x4 || o.type == 0x5 || o.type == 0x6 || o.type == 0xA || o.type == 0xD;
        if (sized) {
            o.length = o.info;
            if (o.info == 0xF) {
                if (pos >= dataEnd_) return malformed("length out of range");
                const unsigned lengthMarker = byte(pos++);
                // The low digit is a power of two, up to 2^15 here, so sizes above 8 are refused
                // before the read. 10 14 has size 1 and gives the length 20.
                const unsigned lengthSize = 1u << (lengthMarker & 0xF);
                if ((lengthMarker >> 4) != 0x1 || lengthSize > 8 || lengthSize > dataEnd_ - pos)
                    return malformed("bad length");
                o.length = readBigEndian(pos, lengthSize);
                pos += lengthSize;
            }
        }
        // start is at most dataEnd_ at this point, so later subtractions of start from dataEnd_
        // can't wrap. The length itself isn't checked yet; that is up to need() or the container
        // checks.
        o.start = pos;
        return std::nullopt;
    }

    // The bytes of data or text that object `o` holds (UTF-16 texts at two bytes a unit), or
    // nothing for the kinds without a payload.
    static std::uint64_t payloadBytes(const Object& o) {
        if (o.type == 0x4 || o.type == 0x5) return o.length;
        // A length too large to double is returned as it is, which is still far above what an
        // input can hold, instead of wrapping to a small number.
        if (o.type == 0x6) return o.length > std::numeric_limits<std::uint64_t>::max() / 2 ? o.length : o.length * 2;
        return 0;
    }

    // Walks the object graph once, remembering each container's expanded size (in values and
    // in bytes) and depth, and refuses cycles, and trees deeper or larger than the bounds,
    // before any value is built.  Every reference counts in full: a data or text object
    // referred to a million times costs a million copies, keys of dictionaries included.
    std::optional<Error> measure(std::uint64_t top) const {
        enum : std::uint8_t { kUnseen, kOpen, kDone };
        // kOpen marks containers on the current path, and meeting one again means a cycle. kDone
        // marks finished objects, so each is walked once however often it is referred to.
        std::vector<std::uint8_t> state(objects_, kUnseen);
        std::vector<std::uint64_t> size(objects_, 1);
        std::vector<std::uint64_t> bytes(objects_, 0);
        std::vector<std::uint32_t> depth(objects_, 0);
        struct Step {
            std::uint64_t ref;
            std::uint64_t count;
            std::size_t refs;  // of the values; a dictionary's keys come before them
            std::uint64_t next;
            bool dict;
        };
        std::vector<Step> stack;
        // Adds without wrapping and stops at the largest number. Expanded sizes can double per
        // level: an array that refers twice to the next one, 30 levels deep, stands for 2^31 - 1
        // values in a few hundred bytes.
        const auto limit = [](std::uint64_t a, std::uint64_t b) {
            return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                                     : a + b;
        };
        // Opens `ref` when it is a container not yet measured; answers whether it was pushed.
        const auto enter = [&](std::uint64_t ref, bool& pushed) -> std::optional<Error> {
            pushed = false;
            if (ref >= objects_) return malformed("reference out of range");
            if (state[ref] == kOpen) return malformed("an object contains itself");
            if (state[ref] == kDone) {
                // Measured before, elsewhere in the tree: here it may sit deeper.
                if (stack.size() + depth[ref] > bounds_.maxDepth) return malformed("nested too deeply");
                return std::nullopt;
            }
            Object o;
            if (auto error = open(ref, o)) return error;
            if (o.type != 0xA && o.type != 0xD) {
                // The full payload length is recorded unchecked here; whether the bytes exist is
                // tested when the scalar is decoded.
                bytes[ref] = payloadBytes(o);
                state[ref] = kDone;
                return std::nullopt;
            }
            if (stack.size() + 1 > bounds_.maxDepth) return malformed("nested too deeply");
            const bool dict = o.type == 0xD;
            if (o.length > dataEnd_ || (dict ? o.length * 2 : o.length) > (dataEnd_ - o.start) / refSize_)
                return malformed("container out of range");
            state[ref] = kOpen;
            // refs points at the values, past a dictionary's keys. Keys are not entered: they must
            // be texts and can't lead to a cycle.
            stack.push_back({ref, o.length, o.start + (dict ? o.length * refSize_ : 0), 0, dict});
            pushed = true;
            return std::nullopt;
        };
        bool pushed = false;
        if (auto error = enter(top, pushed)) return error;
        // A root without children does not reach the loop, where containers have their sizes
        // compared with the bounds.
        if (!pushed && bytes[top] > bounds_.maxBytes) return malformed("too large when expanded");
        while (!stack.empty()) {
            Step& step = stack.back();
            if (step.next < step.count) {
                // The position is advanced before enter(), which may push and invalidate step; the
                // loop fetches the top anew each time round.
                const std::uint64_t child = readRef(step.refs + step.next++ * refSize_);
                if (auto error = enter(child, pushed)) return error;
                continue;
            }
            const std::uint64_t ref = step.ref;
            std::uint64_t total = 1;
            // Each entry costs one byte besides its payload, so an array of many empty texts still
            // counts towards maxBytes.
            std::uint64_t totalBytes = step.count;
            std::uint32_t deepest = 0;
            // All children are done by now, so their sizes are final and their references are
            // known to be in range.
            for (std::uint64_t i = 0; i < step.count; ++i) {
                const std::uint64_t child = readRef(step.refs + i * refSize_);
                total = limit(total, size[child]);
                totalBytes = limit(totalBytes, bytes[child]);
                deepest = std::max(deepest, depth[child]);
                if (step.dict) {
                    Object key;
                    // The keys lie right before the values. With 3 entries and 2-byte references
                    // they start 6, 4 and 2 bytes before step.refs.
                    if (auto error = open(readRef(step.refs - (step.count - i) * refSize_), key)) return error;
                    if (key.type != 0x5 && key.type != 0x6) return malformed("dictionary key is no text");
                    totalBytes = limit(totalBytes, payloadBytes(key));
                }
            }
            if (total > bounds_.maxElements) return malformed("too many elements");
            if (totalBytes > bounds_.maxBytes) return malformed("too large when expanded");
            size[ref] = total;
            bytes[ref] = totalBytes;
            // Scalars keep depth 0, so a container with only scalars has height 1.
            depth[ref] = deepest + 1;
            state[ref] = kDone;
            stack.pop_back();
        }
        return std::nullopt;
    }

    std::optional<Error> need(const Object& o, std::uint64_t bytes) const {
        // Compares with the bytes left instead of adding to start, which a huge length could make
        // wrap.
        if (bytes > dataEnd_ - o.start) return malformed("object runs past the end");
        return std::nullopt;
    }

    double readDouble(std::size_t at, unsigned bytes) const {
        // The format has 4-byte and 8-byte reals. A float widens to double without loss.
        if (bytes == 4) {
            const std::uint32_t bits = static_cast<std::uint32_t>(readBigEndian(at, 4));
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        const std::uint64_t bits = readBigEndian(at, 8);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // Decodes an object that open() has read. On an error, out is left as it was.
    std::optional<Error> scalar(const Object& o, Value& out) const {
        switch (o.type) {
            case 0x0:
                if (o.info == 0x8 || o.info == 0x9) {
                    out = Value(o.info == 0x9);
                    return std::nullopt;
                }
                return malformed("unsupported marker");
            case 0x1: {
                if (o.info > 4) return malformed("bad integer size");
                const unsigned size = 1u << o.info;
                if (auto error = need(o, size)) return error;
                if (size < 8) {
                    // Sizes below eight are extended with zeros and come out non-negative: 10 FF
                    // is 255, not -1.
                    out = Value(static_cast<std::int64_t>(readBigEndian(o.start, size)));
                } else if (size == 8) {
                    out = Value(static_cast<std::int64_t>(readBigEndian(o.start, 8)));
                } else {
                    // The upper half must be pure sign extension. Zero with a low half above the
                    // signed range gives an unsigned value, zero with a smaller one a signed
                    // value, and all ones with the top bit of low set a negative value. Anything
                    // else needs more than 64 bits.
                    const std::uint64_t high = readBigEndian(o.start, 8);
                    const std::uint64_t low = readBigEndian(o.start + 8, 8);
                    const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
                    if (high == 0 && low > max)
                        out = Value(low);
                    else if (high == 0 || (high == ~std::uint64_t{0} && low > max))
                        out = Value(static_cast<std::int64_t>(low));
                    else
                        return malformed("integer out of range");
                }
                return std::nullopt;
            }
            case 0x2:
            case 0x3: {
                // Low digits 2 and 3 stand for 4 and 8 bytes. Dates are accepted only with 8.
                if (o.info != 2 && o.info != 3) return malformed("bad real size");
                if (o.type == 0x3 && o.info != 3) return malformed("bad date size");
                const unsigned size = 1u << o.info;
                if (auto error = need(o, size)) return error;
                const double d = readDouble(o.start, size);
                if (o.type == 0x2)
                    out = Value(d);
                else
                    out = Value(Date{dateFromPropertyListSeconds(d)});
                return std::nullopt;
            }
            case 0x4: {
                if (auto error = need(o, o.length)) return error;
                const auto* p = reinterpret_cast<const std::uint8_t*>(b_.data() + o.start);
                out = Value(Data(p, p + o.length));
                return std::nullopt;
            }
            case 0x5:
            case 0x6: {
                // Keeps the doubled length below from wrapping and passing the range check.
                if (o.type == 0x6 && o.length > dataEnd_ / 2) return malformed("text out of range");
                if (auto error = need(o, o.type == 0x6 ? o.length * 2 : o.length)) return error;
                out = Value(text(o));
                return std::nullopt;
            }
            default:
                return malformed("unsupported marker");
        }
    }

    // A text object referred to more than once (a shared key, above all) is decoded once;
    // later references copy the decoded text.  Short texts decode as fast as they copy.
    std::string text(const Object& o) const {
        // Longer texts go through the cache, keyed by where their payload starts.
        if (o.length < 64) return decodeText(o);
        if (const auto cached = texts_.find(o.start); cached != texts_.end()) return cached->second;
        std::string s = decodeText(o);
        // The first use only notes the position, so texts used once are not stored twice in
        // memory. The second use decodes again and keeps the result; with five uses, the third to
        // fifth are copies.
        if (!textsSeen_.insert(o.start).second) texts_.emplace(o.start, s);
        return s;
    }

    // The UTF-8 text of a checked ASCII (Latin-1 beyond ASCII) or UTF-16 text object.
    std::string decodeText(const Object& o) const {
        std::string s;
        // Only a first estimate, since characters beyond ASCII take two or three bytes each. The
        // string grows when needed.
        s.reserve(o.length);
        if (o.type == 0x5) {
            for (std::size_t i = 0; i < o.length; ++i) {
                const unsigned b = byte(o.start + i);
                if (b < 0x80)
                    s.push_back(static_cast<char>(b));
                else
                    appendUtf8(s, b);
            }
            return s;
        }
        for (std::size_t i = 0; i < o.length; ++i) {
            char32_t u = static_cast<char32_t>(readBigEndian(o.start + 2 * i, 2));
            // A high surrogate is joined only with a low one right behind it. D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = U+1F600. Otherwise the next unit is left for its
            // own turn.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < o.length) {
                const auto low = static_cast<char32_t>(readBigEndian(o.start + 2 * (i + 1), 2));
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;  // unpaired surrogate
            appendUtf8(s, u);
        }
        return s;
    }

    std::string_view b_;
    BinaryDecodeBounds bounds_;
    // Both caches are mutable because the const decoding methods fill them, so one reader must not
    // be used by several threads at once.
    mutable std::unordered_set<std::size_t> textsSeen_;
    mutable std::unordered_map<std::size_t, std::string> texts_;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    std::uint64_t objects_ = 0;
    std::uint64_t tableOffset_ = 0;
    // Where the trailer starts. No object may begin or extend past it.
    std::size_t dataEnd_ = 0;
    std::size_t elements_ = 0;
};

// --- XML through libplist ---------------------------------------------------------------

struct PlistDeleter {
    // Frees the node with everything below it, so dropping a half-built container after an error
    // leaks nothing.
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// For the buffers libplist allocates for its caller: dictionary iterators, keys and the XML
// output.
struct MallocDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Builds a libplist tree by recursion. depth is the number of containers around v, so 512 nested
// containers pass and the next one is refused, which limits the recursion. The caller owns the
// result.
Result<PlistPtr> toPlist(const Value& v, std::size_t depth) {
    switch (v.kind()) {
        case Value::Kind::Bool:
            return PlistPtr(plist_new_bool(*v.boolean() ? 1 : 0));
        case Value::Kind::Integer:
            // libplist keeps every integer as 64 bits and writes them signed.
            return PlistPtr(plist_new_uint(static_cast<std::uint64_t>(*v.integer())));
        case Value::Kind::Unsigned: {
            const auto i = v.integer();
            // The value has to fit the signed range here, as XML integers are written signed; a
            // larger one would come out negative.
            if (!i) return unsupported("unsigned integer above the signed range in XML");
            return PlistPtr(plist_new_uint(static_cast<std::uint64_t>(*i)));
        }
        case Value::Kind::Double:
            return PlistPtr(plist_new_real(*v.number()));
        case Value::Kind::Text:
            // plist_new_string() takes a C string, so a NUL would silently cut off the rest. Keys
            // are checked for the same reason.
            if (v.text()->find('\0') != std::string::npos) return unsupported("text with a NUL character in XML");
            return PlistPtr(plist_new_string(v.text()->c_str()));
        case Value::Kind::Data: {
            const Data& d = *v.data();
            return PlistPtr(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
        }
        case Value::Kind::Date: {
            const double s = v.date()->secondsSince1970 - kSecondsFrom1970To2001;
            // Rounds down, so the fraction is not negative even before 2001: s = -0.25 gives whole
            // = -1 and 750000 microseconds. The range test must come before the casts, as
            // converting an out-of-range double is undefined.
            const double whole = std::floor(s);
            if (!std::isfinite(s) || whole < std::numeric_limits<std::int32_t>::min() ||
                whole > std::numeric_limits<std::int32_t>::max())
                return unsupported("date out of range");
            auto usec = static_cast<std::int32_t>(std::llround((s - whole) * 1e6));
            auto sec = static_cast<std::int32_t>(whole);
            // Rounding may yield a full second: 4.9999999 has the fraction 0.9999999, which rounds
            // to 1000000 and carries to second 5. The largest second has no room for the carry.
            if (usec >= 1000000) {
                if (sec == std::numeric_limits<std::int32_t>::max()) return unsupported("date out of range");
                ++sec, usec -= 1000000;
            }
            return PlistPtr(plist_new_date(sec, usec));
        }
        case Value::Kind::Array: {
            if (depth >= kMaxXmlDepth) return unsupported("nested too deeply");
            PlistPtr array(plist_new_array());
            for (const Value& item : *v.array()) {
                auto child = toPlist(item, depth + 1);
                if (!child) return child.error();
                // The array takes over the child, so release() gives up ownership here; keeping it
                // would free the node twice.
                plist_array_append_item(array.get(), child.value().release());
            }
            return array;
        }
        case Value::Kind::Dictionary: {
            if (depth >= kMaxXmlDepth) return unsupported("nested too deeply");
            PlistPtr dict(plist_new_dict());
            for (const auto& [key, item] : *v.dictionary()) {
                if (key.find('\0') != std::string::npos) return unsupported("key with a NUL character in XML");
                auto child = toPlist(item, depth + 1);
                if (!child) return child.error();
                plist_dict_set_item(dict.get(), key.c_str(), child.value().release());
            }
            return dict;
        }
        default:
            return unsupported(std::string(Value::kindName(v.kind())) + " in XML");
    }
}

// Copies a node and its children into a Value. The node stays with the caller, and the depth check
// limits the recursion as in toPlist().
Result<Value> fromPlist(plist_t node, std::size_t depth) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // Turns the 64 bits back into a signed number, the reverse of the cast in toPlist().
            return Value(static_cast<std::int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING: {
            std::uint64_t length = 0;
            // The pointer belongs to the node and is only read, so there is nothing to free. The
            // length keeps the copy independent of a terminator.
            const char* s = plist_get_string_ptr(node, &length);
            return Value(std::string(s ? s : "", s ? length : 0));
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const auto* p = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
            return Value(p ? Data(p, p + length) : Data{});
        }
        case PLIST_DATE: {
            std::int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            return Value(Date{dateFromPropertyListSeconds(static_cast<double>(sec) + usec / 1e6)});
        }
        case PLIST_ARRAY: {
            if (depth >= kMaxXmlDepth) return malformed("nested too deeply");
            Array out;
            const std::uint32_t n = plist_array_get_size(node);
            out.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                auto item = fromPlist(plist_array_get_item(node, i), depth + 1);
                if (!item) return item.error();
                out.push_back(std::move(item).value());
            }
            return Value(std::move(out));
        }
        case PLIST_DICT: {
            if (depth >= kMaxXmlDepth) return malformed("nested too deeply");
            Dictionary out;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            // The iterator is allocated by libplist but not part of the node, so it needs its own
            // owner, also for the early returns below.
            std::unique_ptr<void, MallocDeleter> iterOwner(it);
            while (true) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                // Each key is a fresh copy that the caller must free. It gets its owner before the
                // break and the returns, so each way out releases it.
                std::unique_ptr<char, MallocDeleter> keyOwner(key);
                // A null item marks the end of the dictionary.
                if (!item) break;
                if (!key) return malformed("dictionary entry without a key");
                auto value = fromPlist(item, depth + 1);
                if (!value) return value.error();
                out.insert_or_assign(std::string(key), std::move(value).value());
            }
            return Value(std::move(out));
        }
        default:
            return malformed("unsupported element");
    }
}

// Checks what libplist's XML reader should not see, or would let pass: NUL bytes, nesting of
// arrays and dictionaries deeper than kMaxXmlDepth (its reader recurses), unterminated
// markup, unbalanced or mismatched tags, a <plist> element holding other than one value, and
// anything but white space, comments and processing instructions after the top element (its
// reader stops at the first value and ignores the rest).
std::optional<Error> scanXml(std::string_view xml) {
    if (xml.find('\0') != std::string_view::npos) return malformed("NUL byte in XML");
    // plist_from_xml() takes a 32-bit length, and readXmlPropertyList() casts to it relying on
    // this check.
    if (xml.size() > std::numeric_limits<std::uint32_t>::max()) return malformed("too large");
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // Both lists grow and shrink together. The names are views into xml, so no copies are made.
    std::vector<std::string_view> open;  // names of the open elements
    std::vector<std::size_t> children;  // child elements of each open element so far
    std::size_t depth = 0;  // open arrays and dictionaries
    // Set once the top element is closed. A second element is refused from then on, and at the end
    // it shows that there was an element at all.
    bool topDone = false;
    std::size_t pos = 0;
    // Moves past `end`; false when it does not occur.
    const auto skipPast = [&](std::string_view end) {
        const std::size_t found = xml.find(end, pos);
        if (found == std::string_view::npos) return false;
        pos = found + end.size();
        return true;
    };
    while (pos < xml.size()) {
        if (xml[pos] != '<') {
            // When no further '<' exists, find() gives npos and min() turns that into the end of
            // the text.
            const std::size_t next = std::min(xml.find('<', pos), xml.size());
            if (open.empty() && !std::all_of(xml.begin() + pos, xml.begin() + next, isSpace))
                return malformed("text outside the top element");
            pos = next;
            continue;
        }
        // The order of the tests matters: comments and character data also start with '<!' and
        // must be tried before declarations. Their content is skipped whole, so tags inside them
        // don't count.
        const std::string_view rest = xml.substr(pos);
        if (rest.starts_with("<!--")) {
            if (!skipPast("-->")) return malformed("unterminated comment");
        } else if (rest.starts_with("<![CDATA[")) {
            if (open.empty()) return malformed("character data outside the top element");
            if (!skipPast("]]>")) return malformed("unterminated character data");
        } else if (rest.starts_with("<?")) {
            if (!skipPast("?>")) return malformed("unterminated processing instruction");
        } else if (rest.starts_with("<!")) {
            // Declarations such as the document type belong before the top element only.
            if (!open.empty() || topDone) return malformed("declaration inside the document");
            if (!skipPast(">")) return malformed("unterminated declaration");
        } else {
            const bool closing = rest.starts_with("</");
            // The tag ends at the first '>' outside quoted attribute values.
            std::size_t end = pos + (closing ? 2 : 1);
            const std::size_t nameStart = end;
            while (end < xml.size() && !isSpace(xml[end]) && xml[end] != '>' && xml[end] != '/') ++end;
            const std::string_view name = xml.substr(nameStart, end - nameStart);
            char quote = 0;
            // A '>' within quotes doesn't end the tag, and a quote ends only with its own kind, so
            // an apostrophe inside double quotes is plain text.
            for (; end < xml.size() && (quote || xml[end] != '>'); ++end) {
                if (quote && xml[end] == quote)
                    quote = 0;
                else if (!quote && (xml[end] == '"' || xml[end] == '\''))
                    quote = xml[end];
            }
            if (end >= xml.size()) return malformed("unterminated tag");
            if (name.empty()) return malformed("tag without a name");
            // Only these two count towards the depth; other elements are tracked for matching tags
            // only.
            const bool container = name == "array" || name == "dict";
            if (closing) {
                // The name has to match the innermost open element. This also keeps depth from
                // going below zero, since a closing container was counted when it opened.
                if (open.empty() || open.back() != name) return malformed("mismatched closing tag");
                if (name == "plist" && children.back() != 1) return malformed("a property list holds one value");
                if (container) --depth;
                open.pop_back();
                children.pop_back();
                topDone = open.empty();
            } else {
                if (topDone) return malformed("content after the top element");
                // Counts before the new element is pushed, so that the count goes to the parent.
                if (!children.empty()) ++children.back();
                // A slash right before the '>' closes the element at once. It is not pushed and
                // does not add to depth; an empty array at level 513 is therefore left to the
                // check in fromPlist().
                const bool empty = xml[end - 1] == '/';
                if (empty) {
                    if (name == "plist") return malformed("a property list holds one value");
                    topDone = open.empty();
                } else {
                    if (container && ++depth > kMaxXmlDepth) return malformed("nested too deeply");
                    open.push_back(name);
                    children.push_back(0);
                }
            }
            pos = end + 1;
        }
    }
    if (!open.empty()) return malformed("unterminated element");
    if (!topDone) return malformed("no element");
    return std::nullopt;
}

}  // namespace

// Shifts to 1970 and rounds off the noise that the shift between the two epochs brings: a result
// of 0.30000001 becomes 0.3. Infinities and NaN are returned as they are.
double dateFromPropertyListSeconds(double secondsSince2001) {
    const double s = secondsSince2001 + kSecondsFrom1970To2001;
    // Property-list dates are kept to the microsecond; beyond ±1e11 s a double holds less.
    if (std::isfinite(s) && std::fabs(s) < 1e11) return std::round(s * 1e6) / 1e6;
    return s;
}

// Looks at the header only; a damaged list with this header still counts as binary, so its errors
// come from the binary reader.
bool isBinaryPropertyList(std::string_view bytes) { return bytes.starts_with(kMagic); }

Result<std::string> encodeBinaryPropertyList(const Value& value) { return BinaryWriter(false).run(value); }

std::string encodeArchive(const Value& value) {
    // With tagging on, run() has no failing path, as its only refusal applies to the untagged
    // form. The empty string is just what the return type needs for that case.
    auto bytes = BinaryWriter(true).run(value);
    return bytes ? std::move(bytes).value() : std::string();
}

Result<Value> decodeBinaryPropertyList(std::string_view bytes, const BinaryDecodeBounds& bounds) {
    return BinaryReader(bytes, bounds).run();
}

namespace {

Result<Value> readXmlPropertyList(std::string_view xml) {
    if (auto error = scanXml(xml)) return *error;
    // libplist reports failure by leaving root null, so it must start as null.
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
    if (!root) return malformed("not a property list");
    // Keeps the tree alive while fromPlist() copies out of it, and frees it on success and error
    // alike.
    PlistPtr owner(root);
    return fromPlist(root, 0);
}

Result<std::string> writeXmlPropertyList(const Value& value) {
    auto root = toPlist(value, 0);
    if (!root) return root.error();
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.value().get(), &xml, &length);
    // Takes the buffer before the null check; a null owner frees nothing.
    std::unique_ptr<char, MallocDeleter> owner(xml);
    if (!xml) return Error::withDescription(kFoundationErrorDomain, kErrorUnsupportedValue, "XML writing failed");
    // Copies the text by its length before the owner releases libplist's buffer.
    return std::string(xml, length);
}

}  // namespace
}  // namespace detail

Result<Value> readPropertyList(std::string_view bytes) {
    if (detail::isBinaryPropertyList(bytes)) {
        // Without shared objects a list holds fewer values than bytes, and no more bytes of data
        // and text than its size; sharing may expand it, but only this far.
        detail::BinaryDecodeBounds bounds;
        // Small lists get a fixed allowance of a million values, larger ones as many values as
        // they have bytes: 3,000,000 bytes allow 3,000,000 values.
        bounds.maxElements = std::max<std::size_t>(1000000, bytes.size());
        // Raises the default bound for large inputs but does not lower it. Without this, a big
        // list of plain data could be refused for its own size.
        bounds.maxBytes = std::max(bounds.maxBytes, 4 * bytes.size());
        return detail::decodeBinaryPropertyList(bytes, bounds);
    }
    // Everything without the binary header is taken as XML; scanXml() then reports input that is
    // neither.
    return detail::readXmlPropertyList(bytes);
}

Result<std::string> writePropertyList(const Value& value, PropertyListFormat format) {
    // The untagged form is used here, so Null, Url and Set values give an error; encodeArchive()
    // is the one that can hold them.
    if (format == PropertyListFormat::Binary) return detail::encodeBinaryPropertyList(value);
    return detail::writeXmlPropertyList(value);
}

}  // namespace platform::foundation
