/*
 * Reads backend replies into an insertion-ordered JSON tree through a SAX builder that wraps the
 * library's DOM builder, caps nesting depth and records the source text of each float number in
 * parse order. Parse pairs those texts with the tree's float nodes by address, so Text can return
 * decimals as received. The static helpers read members and coerce values, throwing
 * std::runtime_error where a required shape is absent.
 */
#include "JsonDoc.h"

#include "backend/ReplyReader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace gs {
namespace {

// Builds the document like the library's own parser and also keeps the text of
// every non-integer number (and of integers too long for 64 bits) in order.
// Refuses a document nested deeper than maxDepth, so that walking the tree
// afterwards (decimals, writing it to a log, freeing it) stays shallow.
class LexemeKeepingBuilder {
  public:
    explicit LexemeKeepingBuilder(Json& root, int maxDepth = kMaxReplyDepth)
        : dom_(root, false), maxDepth_(maxDepth) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    // Texts arrive in document order, which Parse pairs with the order in which CollectDecimals
    // visits the nodes.
    bool number_float(Json::number_float_t v, const std::string& text) {
        decimals.push_back(text);
        return dom_.number_float(v, text);
    }
    bool string(std::string& v) { return dom_.string(v); }
    bool binary(Json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return Deeper() && dom_.start_object(n); }
    bool key(std::string& k) { return dom_.key(k); }
    bool end_object() {
        // With maxDepth 2, [[1]] reaches depth 2 and passes, while [[[1]]] reaches 3 on its third
        // bracket and is refused.
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return Deeper() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error = e.what();
        return false;
    }

    std::vector<std::string> decimals;
    std::string error;

  private:
    bool Deeper() {
        if (++depth_ <= maxDepth_)
            return true;
        error = TooDeepError();
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    int maxDepth_;
    int depth_ = 0;
};

// Visits depth first in stored order, which matches the order the builder met the decimals unless
// a duplicate key replaced a value.
void CollectDecimals(const Json& value, std::vector<const Json*>& out) {
    if (value.is_number_float()) {
        out.push_back(&value);
    } else if (value.is_structured()) {
        for (const auto& child : value) CollectDecimals(child, out);
    }
}

}  // namespace

std::string CompactJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The kept decimal texts are not used here, so 12.50 is written as 12.5.
bool CompactJsonOf(std::string_view text, int maxDepth, std::string& out, std::string& error) {
    Json tree;
    LexemeKeepingBuilder builder(tree, maxDepth);
    // "invalid JSON" covers a refusal that left no message.
    if (!Json::sax_parse(text, &builder) || !builder.error.empty()) {
        error = builder.error.empty() ? "invalid JSON" : builder.error;
        return false;
    }
    out = CompactJson(tree);
    return true;
}

bool JsonDoc::Parse(const std::string& text, std::string& error) {
    // Both are reset first, so no decimal text keyed by an old node's address survives into the
    // new tree.
    root_ = Json();
    decimalText_.clear();
    LexemeKeepingBuilder builder(root_);
    if (!Json::sax_parse(text, &builder) || !builder.error.empty()) {
        error = builder.error.empty() ? "invalid JSON" : builder.error;
        // The builder may have left a partly built tree.
        root_ = Json();
        return false;
    }
    // Pair the kept texts with the decimals of the document. Duplicate keys can
    // drop or move values, so the pairing is used only when every text still
    // reads as the value it is paired with; otherwise decimals read in the
    // library's own shortest form.
    std::vector<const Json*> values;
    CollectDecimals(root_, values);
    // {"a":1.5,"a":2.5} gives two texts but one float node, because the second value replaces the
    // first; the map then stays empty and parsing still succeeds.
    if (values.size() != builder.decimals.size())
        return true;
    for (size_t i = 0; i < values.size(); ++i) {
        // 12.50 reads as 12.5 and matches a node holding 12.5. One mismatch drops the whole map,
        // so no text stays wrongly paired.
        if (std::strtod(builder.decimals[i].c_str(), nullptr) != values[i]->get<double>()) {
            decimalText_.clear();
            return true;
        }
        decimalText_.emplace(values[i], builder.decimals[i]);
    }
    return true;
}

std::string JsonDoc::Text(const Json& value) const {
    // A float finds its kept text only when value is a node of this document whose pairing
    // survived; otherwise CompactJson writes it. Integers, booleans and containers always go
    // through CompactJson, so 7 reads as "7" and true as "true".
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return std::string();
        case Json::value_t::string:
            return value.get_ref<const std::string&>();
        case Json::value_t::number_float: {
            const auto it = decimalText_.find(&value);
            return it != decimalText_.end() ? it->second : CompactJson(value);
        }
        default:
            return CompactJson(value);
    }
}

std::string JsonDoc::Field(const Json& obj, const char* key) const {
    return Text(Member(obj, key));
}

const Json& JsonDoc::Member(const Json& obj, const char* key) {
    // The static null gives callers a reference that outlives any document.
    static const Json null;
    if (!obj.is_object())
        return null;
    const auto it = obj.find(key);
    return it == obj.end() ? null : *it;
}

// Also throws when obj itself is not an object; the message names only the key.
const Json& JsonDoc::ObjectAt(const Json& obj, const char* key) {
    if (obj.is_object()) {
        const auto it = obj.find(key);
        if (it != obj.end() && it->is_object())
            return *it;
    }
    throw std::runtime_error(std::string("\"") + key + "\" is not an object");
}

const Json& JsonDoc::ArrayAt(const Json& obj, const char* key) {
    if (obj.is_object()) {
        const auto it = obj.find(key);
        if (it != obj.end() && it->is_array())
            return *it;
    }
    throw std::runtime_error(std::string("\"") + key + "\" is not an array");
}

long long JsonDoc::Integer(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return 0;
        case Json::value_t::boolean:
            return value.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer:
            return value.get<long long>();
        case Json::value_t::number_unsigned:
            if (value.get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX))
                break;
            return value.get<long long>();
        case Json::value_t::number_float: {
            const double d = value.get<double>();
            // The bounds keep the cast inside the range of long long. The cast truncates toward
            // zero, so 2.9 gives 2 and -2.9 gives -2.
            if (!(d > -9.2e18 && d < 9.2e18))
                break;  // also NaN
            return static_cast<long long>(d);
        }
        case Json::value_t::string: {
            const std::string& s = value.get_ref<const std::string&>();
            char* end = nullptr;
            errno = 0;
            const long long n = std::strtoll(s.c_str(), &end, 10);
            // The whole string must be consumed. strtoll skips leading white space, so " 42" gives
            // 42, while "42 ", "" and an out-of-range "99999999999999999999" (errno ERANGE) throw.
            if (!s.empty() && end == s.c_str() + s.size() && errno == 0)
                return n;
            throw std::runtime_error("\"" + s + "\" is not an integer");
        }
        default:
            break;
    }
    throw std::runtime_error(CompactJson(value) + " is not an integer");
}

bool JsonDoc::Truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;
        // Only emptiness counts, so "0" and "false" are truthy. Null, objects and arrays are false
        // even when non-empty.
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        default:
            return false;
    }
}

}  // namespace gs
