#include "ReplyReader.h"

#include "backend/JsonDoc.h"

#include <simdjson.h>

#include <locale.h>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace gs {
namespace {

namespace od = simdjson::ondemand;

// A number token of the JSON grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view t) {
    size_t i = 0;
    auto digits = [&] {
        const size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i > start;
    };
    if (i < t.size() && t[i] == '-')
        ++i;
    if (i < t.size() && t[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < t.size() && t[i] == '.' && (++i, !digits()))
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == t.size();
}

std::string_view TrimTrailingSpace(std::string_view t) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
        t.remove_suffix(1);
    return t;
}

// An integer token that fits 64 bits, signed or not.
bool FitsInteger(std::string_view token) {
    const char* end = token.data() + token.size();
    std::int64_t signedValue = 0;
    const auto asSigned = std::from_chars(token.data(), end, signedValue);
    if (asSigned.ec == std::errc() && asSigned.ptr == end)
        return true;
    std::uint64_t unsignedValue = 0;
    const auto asUnsigned = std::from_chars(token.data(), end, unsignedValue);
    return asUnsigned.ec == std::errc() && asUnsigned.ptr == end;
}

// A number the tree reader takes: a decimal (or an integer too long for 64
// bits) must not overflow a double.
bool IsReadableNumber(std::string_view token) {
    if (!IsJsonNumber(token))
        return false;
    if (FitsInteger(token))
        return true;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t());
    const std::string text(token);
    return std::isfinite(strtod_l(text.c_str(), nullptr, cLocale));
}

// A number as text, into out: exactly as received (a decimal keeps its
// digits, an integer too long for 64 bits is not rounded). An integer that
// fits 64 bits is in its decimal form already, as JSON has no leading zeros
// or plus signs, but for -0, which reads 0.
void AssignNumberText(std::string_view token, std::string& out) {
    if (token == "-0")
        out = "0";
    else
        out.assign(token);
}

// Walks one reply with simdjson's on-demand parser, visiting every value so
// that the whole text is checked as JSON, and keeps the envelope and the rows
// of result.list. depth: the containers around a value; one that would open
// deeper than kMaxReplyDepth ends the walk.
class ReplyWalker {
  public:
    // text: the whole reply as parsed.
    ReplyWalker(std::string_view text, ReplyHead& head, ListSink* list)
        : text_(text), head_(head), list_(list) {}

    bool Walk(od::document& doc) {
        od::json_type type = od::json_type::null;
        if (!Ok(doc.type().get(type)))
            return false;
        bool walked = false;
        if (type == od::json_type::object) {
            od::object root;
            walked = Ok(doc.get_object().get(root)) && Envelope(root);
        } else if (type == od::json_type::array) {
            od::array root;
            walked = Ok(doc.get_array().get(root)) && Elements(root, 1);
        } else {
            return RootScalar(doc, type);
        }
        // Past the reply's object or array there must be nothing but white space.
        const char* trailing = nullptr;
        if (walked && doc.current_location().get(trailing) == simdjson::SUCCESS)
            return Fail("trailing content after the reply");
        return walked;
    }

    std::string error;

  private:
    bool Ok(simdjson::error_code code) {
        return code == simdjson::SUCCESS || Fail(simdjson::error_message(code));
    }
    bool Fail(std::string text) {
        if (error.empty())
            error = std::move(text);
        return false;
    }
    bool Opens(int depth) { return depth < kMaxReplyDepth || Fail(TooDeepError()); }

    // Visits each member of an object with its key (escapes undone); false at
    // the first that is not JSON or that visit refuses.
    template <class Visit>
    bool Members(od::object object, const Visit& visit) {
        for (auto member : object) {
            od::field field;
            std::string_view key;
            if (!Ok(std::move(member).get(field)) || !Ok(field.unescaped_key().get(key)) ||
                !visit(key, field.value()))
                return false;
        }
        return true;
    }

    bool Envelope(od::object root) {
        return Members(root, [this](std::string_view key, od::value value) {
            if (key == "code")
                return Text(value, 1, head_.code);
            if (key == "msg")
                return Text(value, 1, head_.msg);
            if (key == "result" && list_)
                return Result(value);
            return Check(value, 1);
        });
    }

    bool Result(od::value value) {
        od::json_type type = od::json_type::null;
        if (!Ok(value.type().get(type)))
            return false;
        if (type != od::json_type::object) {
            list_->StartResult(false);
            return Check(value, 1);
        }
        list_->StartResult(true);
        od::object result;
        if (!Opens(1) || !Ok(value.get_object().get(result)))
            return false;
        return Members(result, [this](std::string_view key, od::value member) {
            return key == "list" ? List(member) : Check(member, 2);
        });
    }

    bool List(od::value value) {
        od::json_type type = od::json_type::null;
        if (!Ok(value.type().get(type)))
            return false;
        if (type != od::json_type::array) {
            list_->StartList(false);
            return Check(value, 2);
        }
        list_->StartList(true);
        od::array list;
        if (!Opens(2) || !Ok(value.get_array().get(list)))
            return false;
        // Counting skips over the rows without reading them; a list that cannot
        // be counted is refused by the walk below.
        size_t count = 0;
        if (list.count_elements().get(count) == simdjson::SUCCESS)
            list_->ExpectRows(count);
        for (auto element : list) {
            od::value row;
            if (!Ok(std::move(element).get(row)) || !Ok(row.type().get(type)))
                return false;
            // An element that is not an object is a row without fields.
            list_->AddRow();
            if (!(type == od::json_type::object ? Row(row) : Check(row, 3)))
                return false;
        }
        return true;
    }

    bool Row(od::value value) {
        od::object row;
        if (!Opens(3) || !Ok(value.get_object().get(row)))
            return false;
        return Members(row, [this](std::string_view key, od::value member) {
            std::string* target = list_->RowField(key);
            return target ? Text(member, 4, *target) : Check(member, 4);
        });
    }

    // A value read as text: strings as they are, numbers as AssignNumberText,
    // true/false, null as empty, objects and arrays as compact JSON.
    bool Text(od::value value, int depth, std::string& out) {
        od::json_type type = od::json_type::null;
        if (!Ok(value.type().get(type)))
            return false;
        switch (type) {
            case od::json_type::string: {
                std::string_view text;
                if (!Ok(value.get_string().get(text)))
                    return false;
                out.assign(text);
                return true;
            }
            case od::json_type::number: {
                const std::string_view token = TrimTrailingSpace(value.raw_json_token());
                if (!IsReadableNumber(token))
                    return Fail("invalid number " + std::string(token.substr(0, 40)));
                AssignNumberText(token, out);
                return true;
            }
            case od::json_type::boolean: {
                bool on = false;
                if (!Ok(value.get_bool().get(on)))
                    return false;
                out = on ? "true" : "false";
                return true;
            }
            case od::json_type::null:
                out.clear();
                return Null(value);
            case od::json_type::object:
            case od::json_type::array:
                return Compact(value, type, depth, out);
        }
        return Fail("unknown value");
    }

    // Rare: the backend sent a structure where text was expected. Its text is
    // read again into a tree so that it is written exactly as the tree reader
    // writes it.
    bool Compact(od::value value, od::json_type type, int depth, std::string& out) {
        if (!Opens(depth))
            return false;
        std::string_view raw;
        if (type == od::json_type::object) {
            od::object object;
            if (!Ok(value.get_object().get(object)) || !Ok(object.raw_json().get(raw)))
                return false;
        } else {
            od::array array;
            if (!Ok(value.get_array().get(array)) || !Ok(array.raw_json().get(raw)))
                return false;
        }
        std::string treeError;
        if (!CompactJsonOf(raw, kMaxReplyDepth - depth, out, treeError))
            return Fail(treeError);
        return true;
    }

    bool Null(od::value value) {
        bool isNull = false;
        if (!Ok(value.is_null().get(isNull)))
            return false;
        return isNull || Fail("invalid literal");
    }

    // A value not kept, checked all the same.
    bool Check(od::value value, int depth) {
        od::json_type type = od::json_type::null;
        if (!Ok(value.type().get(type)))
            return false;
        if (type == od::json_type::object) {
            od::object object;
            if (!Opens(depth) || !Ok(value.get_object().get(object)))
                return false;
            return Members(object, [this, depth](std::string_view, od::value member) {
                return Check(member, depth + 1);
            });
        }
        if (type == od::json_type::array) {
            od::array array;
            return Opens(depth) && Ok(value.get_array().get(array)) && Elements(array, depth + 1);
        }
        return Text(value, depth, scratch_);
    }

    bool Elements(od::array array, int depth) {
        for (auto element : array) {
            od::value value;
            if (!Ok(std::move(element).get(value)) || !Check(value, depth))
                return false;
        }
        return true;
    }

    bool RootScalar(od::document& doc, od::json_type type) {
        // The token runs with its white space up to the next token: the
        // reply's end when it is the only one.
        std::string_view token;
        if (!Ok(doc.raw_json_token().get(token)))
            return false;
        if (token.data() + token.size() != text_.data() + text_.size())
            return Fail("trailing content after the reply");
        switch (type) {
            case od::json_type::string: {
                std::string_view text;
                return Ok(doc.get_string().get(text));
            }
            case od::json_type::number:
                return IsReadableNumber(TrimTrailingSpace(token)) || Fail("invalid number");
            case od::json_type::boolean: {
                bool on = false;
                return Ok(doc.get_bool().get(on));
            }
            case od::json_type::null: {
                bool isNull = false;
                return Ok(doc.is_null().get(isNull)) && (isNull || Fail("invalid literal"));
            }
            default:
                return Fail("unknown value");
        }
    }

    std::string_view text_;
    std::string scratch_;  // values checked but not kept land here, one buffer for all
    ReplyHead& head_;
    ListSink* list_;
};

}  // namespace

std::string TooDeepError() {
    return "reply nested deeper than " + std::to_string(kMaxReplyDepth) + " levels";
}

bool StreamReply(const std::string& body, ReplyHead& head, ListSink* list, std::string& error) {
    head = ReplyHead();
    // A byte order mark before the reply is passed over, as the tree reader does.
    std::string_view text(body);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // The reply ends at a NUL byte, as for the tree reader (one inside a
    // string leaves the string open, which is refused either way).
    text = text.substr(0, text.find('\0'));
    const simdjson::padded_string padded(text);
    // Kept per thread: a day's list is read again and again, and a parser
    // that keeps its buffers spares their allocation and first touch. A reply
    // far larger than a day's list gets a parser of its own, so that its
    // buffers are not kept.
    constexpr size_t kKeptParserBytes = size_t{8} << 20;
    thread_local od::parser kept;
    od::parser own;
    od::parser& parser = padded.size() <= kKeptParserBytes ? kept : own;
    od::document doc;
    ReplyWalker walker(std::string_view(padded.data(), padded.size()), head, list);
    const simdjson::error_code started = parser.iterate(padded).get(doc);
    if (started != simdjson::SUCCESS) {
        error = simdjson::error_message(started);
        return false;
    }
    if (!walker.Walk(doc)) {
        error = walker.error.empty() ? "invalid JSON" : walker.error;
        return false;
    }
    return true;
}

}  // namespace gs
