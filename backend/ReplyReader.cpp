#include "ReplyReader.h"

#include "backend/JsonDoc.h"

#include <optional>

namespace gs {
namespace {

// nlohmann's SAX events of one reply, followed through a handful of depths:
// the top-level object (code, msg, result), the result object (list), the list
// array (rows) and each row object (fields). Everything else is only counted.
class StreamingHandler {
  public:
    StreamingHandler(ReplyHead& head, ListSink* list) : head_(head), list_(list) {}

    bool null() { return capture_ ? capture_->null() : Scalar(std::string()); }
    bool boolean(bool v) { return capture_ ? capture_->boolean(v) : Scalar(v ? "true" : "false"); }
    bool number_integer(Json::number_integer_t v) {
        return capture_ ? capture_->number_integer(v) : Scalar(std::to_string(v));
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        return capture_ ? capture_->number_unsigned(v) : Scalar(std::to_string(v));
    }
    // The text as received: a decimal keeps its digits, a long integer is not rounded.
    bool number_float(Json::number_float_t v, const std::string& text) {
        return capture_ ? capture_->number_float(v, text) : Scalar(text);
    }
    bool string(std::string& v) { return capture_ ? capture_->string(v) : Scalar(v); }
    bool binary(Json::binary_t&) { return true; }  // JSON text has no binary values

    bool start_object(std::size_t n) { return Open(true, n); }
    bool start_array(std::size_t n) { return Open(false, n); }
    bool end_object() { return Close(true); }
    bool end_array() { return Close(false); }

    bool key(std::string& k) {
        if (capture_)
            return capture_->key(k);
        target_ = nullptr;
        role_ = Role::Skip;
        if (depth_ == 1 && rootIsObject_) {
            if (k == "code") {
                Expect(&head_.code);
            } else if (k == "msg") {
                Expect(&head_.msg);
            } else if (k == "result" && list_) {
                role_ = Role::Result;
            }
        } else if (depth_ == resultDepth_ && k == "list") {
            role_ = Role::List;
        } else if (depth_ == rowDepth_) {
            if (std::string* field = list_->RowField(k))
                Expect(field);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error = e.what();
        return false;
    }

    std::string error;

  private:
    enum class Role { Skip, Text, Result, List };

    void Expect(std::string* target) {
        role_ = Role::Text;
        target_ = target;
    }

    // A value without children: text for a kept member, a row for a list element.
    bool Scalar(const std::string& text) {
        if (listDepth_ != 0 && depth_ == listDepth_)
            list_->AddRow();
        switch (role_) {
            case Role::Text:
                *target_ = text;
                break;
            case Role::Result:
                list_->StartResult(false);
                break;
            case Role::List:
                list_->StartList(false);
                break;
            case Role::Skip:
                break;
        }
        role_ = Role::Skip;
        return true;
    }

    bool Open(bool isObject, std::size_t n) {
        if (++depth_ > kMaxReplyDepth) {
            error = TooDeepError();
            return false;
        }
        if (capture_)
            return isObject ? capture_->start_object(n) : capture_->start_array(n);
        if (listDepth_ != 0 && depth_ - 1 == listDepth_) {
            list_->AddRow();
            if (isObject)
                rowDepth_ = depth_;
        }
        switch (role_) {
            case Role::Text:  // an object or array read as text: its compact JSON
                captured_ = Json();
                capture_.emplace(captured_, false);
                captureDepth_ = depth_;
                return isObject ? capture_->start_object(n) : capture_->start_array(n);
            case Role::Result:
                list_->StartResult(isObject);
                if (isObject)
                    resultDepth_ = depth_;
                break;
            case Role::List:
                list_->StartList(!isObject);
                if (!isObject)
                    listDepth_ = depth_;
                break;
            case Role::Skip:
                if (depth_ == 1)
                    rootIsObject_ = isObject;
                break;
        }
        role_ = Role::Skip;
        return true;
    }

    bool Close(bool isObject) {
        if (capture_) {
            if (!(isObject ? capture_->end_object() : capture_->end_array()))
                return false;
            if (depth_ == captureDepth_) {
                capture_.reset();
                *target_ = CompactJson(captured_);
                role_ = Role::Skip;
            }
        } else if (depth_ == rowDepth_) {
            rowDepth_ = 0;
        } else if (depth_ == listDepth_) {
            listDepth_ = 0;
        } else if (depth_ == resultDepth_) {
            resultDepth_ = 0;
        }
        --depth_;
        return true;
    }

    ReplyHead& head_;
    ListSink* list_;
    int depth_ = 0;  // containers open around the next event
    bool rootIsObject_ = false;
    // Depths of the containers being followed; 0 while not inside one.
    int resultDepth_ = 0;
    int listDepth_ = 0;
    int rowDepth_ = 0;
    // What the next value is, set by its key.
    Role role_ = Role::Skip;
    std::string* target_ = nullptr;
    // An object or array read as text is built as a small tree, then written compactly.
    Json captured_;
    std::optional<nlohmann::detail::json_sax_dom_parser<Json>> capture_;
    int captureDepth_ = 0;
};

}  // namespace

std::string TooDeepError() {
    return "reply nested deeper than " + std::to_string(kMaxReplyDepth) + " levels";
}

bool StreamReply(const std::string& body, ReplyHead& head, ListSink* list, std::string& error) {
    head = ReplyHead();
    StreamingHandler handler(head, list);
    if (!Json::sax_parse(body, &handler) || !handler.error.empty()) {
        error = handler.error.empty() ? "invalid JSON" : handler.error;
        return false;
    }
    return true;
}

}  // namespace gs
