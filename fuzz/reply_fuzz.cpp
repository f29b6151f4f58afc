// A backend reply of any bytes: the streamed reading (envelope and detail
// rows) and the tree reading must both survive it and agree on what they read.

#include "backend/DeliveryDetail.h"
#include "backend/JsonDoc.h"
#include "backend/ReplyReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Decimals read through a tree whose duplicate keys moved them may fall back
// to their shortest form; the two readings are compared on everything else.
bool Comparable(const gs::Json& value) {
    return !value.is_number_float();
}

void Require(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);

    gs::ReplyHead head;
    std::string streamError;
    const bool streamed = gs::StreamReply(body, head, nullptr, streamError);

    gs::JsonDoc doc;
    std::string treeError;
    const bool parsed = doc.Parse(body, treeError);
    Require(streamed == parsed);
    if (!parsed) {
        Require(!streamError.empty() && !treeError.empty());
        Require(doc.Root().is_null());
    }

    std::vector<gs::DeliveryDetail> rows;
    std::string listError;
    const bool listed = gs::ReadDetailList(body, rows, listError);
    Require(listed || rows.empty());
    if (!parsed)
        return 0;

    // The envelope as both readings see it.
    const gs::Json& root = doc.Root();
    for (const char* key : {"code", "msg"}) {
        const gs::Json& value = gs::JsonDoc::Member(root, key);
        if (Comparable(value))
            Require(doc.Field(root, key) == (std::string(key) == "code" ? head.code : head.msg));
    }

    // The rows: one for each element of result.list, fields as the tree reads them.
    const gs::Json& result = gs::JsonDoc::Member(root, "result");
    const gs::Json& list = gs::JsonDoc::Member(result, "list");
    const bool listReadable = head.CodeIsZero() && result.is_object() && list.is_array();
    if (Comparable(gs::JsonDoc::Member(root, "code")))
        Require(listed == listReadable);
    if (!listed || !listReadable)
        return 0;
    Require(rows.size() == list.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (const auto& [key, field] : {std::make_pair("carNumber", &gs::DeliveryDetail::carNumber),
                                         std::make_pair("deliverFlag", &gs::DeliveryDetail::deliverFlag),
                                         std::make_pair("carNo", &gs::DeliveryDetail::carNo)}) {
            const gs::Json& value = gs::JsonDoc::Member(list[i], key);
            if (Comparable(value))
                Require(rows[i].*field == doc.Field(list[i], key));
        }
    }
    return 0;
}
