/*
 * Builds the station's status page as one self-contained HTML string. The page has a header with
 * version and status time, then cameras, backend, printing and the latest ledger rows, each from a
 * helper that returns a finished section. Every station-supplied text passes through Escape before
 * it meets markup, while fixed captions and numbers go in directly. RenderStatusPage joins the
 * sections inside main, whose grid sets the three small sections side by side and lets the ledger
 * span the full width. Each call renders afresh from the given status and rows.
 */
#include "health/StatusPage.h"

#include "ledger/LedgerText.h"

#include <algorithm>

namespace gs {
namespace {

// No scripts, no fonts or pictures from elsewhere: the page must work on a
// site without internet and under the server's Content-Security-Policy.
constexpr const char* kStyle = R"(
body{margin:0;font:15px/1.5 "WenQuanYi Zen Hei","Noto Sans CJK SC",sans-serif;background:#eef1f5;color:#1d2733}
header{background:#1f3b57;color:#fff;padding:12px 16px}
h1{font-size:20px;margin:0}
header p{margin:2px 0 0;font-size:13px;color:#c9d6e3}
main{display:grid;grid-template-columns:repeat(3,1fr);gap:12px;padding:12px;max-width:1200px;margin:0 auto}
section{background:#fff;border-radius:6px;padding:10px 14px;box-shadow:0 1px 2px rgba(0,0,0,.08);min-width:0}
section.wide{grid-column:1/-1}
h2{font-size:16px;margin:0 0 6px;color:#1f3b57}
ul{list-style:none;margin:0;padding:0}
li.camera{display:flex;flex-wrap:wrap;align-items:baseline;gap:2px 10px;padding:5px 0;border-top:1px solid #e3e7ec}
li.camera:first-child{border-top:0}
.name{font-weight:bold;min-width:3.2em}
.state{padding:0 8px;border-radius:10px;font-size:13px;white-space:nowrap}
.good{background:#dff3e4;color:#17653a}
.bad{background:#fde2e1;color:#a61b1b}
.idle{background:#e8ebef;color:#55606d}
.detail,.note,th,dt{color:#55606d}
.detail,.note{font-size:13px;overflow-wrap:anywhere}
.note{display:block}
dl{display:grid;grid-template-columns:auto 1fr;gap:4px 12px;margin:0}
dd{margin:0;overflow-wrap:anywhere}
p.empty{margin:0;color:#55606d}
table{width:100%;border-collapse:collapse}
th,td{text-align:left;padding:5px 8px;border-top:1px solid #e3e7ec;vertical-align:middle}
th{font-weight:normal;border-top:0}
.plate{font-weight:bold;white-space:nowrap}
td img{display:block;width:96px;height:54px;object-fit:cover;border-radius:3px;background:#e8ebef}
@media (max-width:900px){main{grid-template-columns:1fr 1fr}}
@media (max-width:600px){
main{grid-template-columns:1fr;padding:8px;gap:8px}
thead{display:none}
table,tbody,td{display:block}
tr{display:grid;grid-template-columns:1fr auto;column-gap:8px;border-top:1px solid #d5dbe2;padding:6px 0}
tr:first-child{border-top:0}
td{grid-column:1;border:0;padding:1px 0}
td[data-label]::before{content:attr(data-label) "\FF1A";color:#55606d}
td.photo{grid-column:2;grid-row:1/6;align-self:start}
}
)";

// Replaces the five characters that can end text or a quoted attribute, so the result fits both
// element text and attribute values: a<b&"c" becomes a&lt;b&amp;&quot;c&quot;.
std::string Escape(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Local "yyyy-MM-dd HH:mm:ss"; 0 is a time that never came.
std::string LocalSeconds(std::int64_t unixMs) {
    // Zero maps to a fixed caption instead of the epoch; otherwise the first 19 characters keep
    // date and seconds and drop the rest.
    return unixMs == 0 ? "从未" : FormatLocalTime(unixMs).substr(0, 19);
}

// tone picks the good, bad or idle CSS class. text is written unescaped, so callers pass only
// literals or digits.
std::string State(const char* tone, const char* text) {
    return std::string("<span class=\"state ") + tone + "\">" + text + "</span>";
}

// html must already be escaped; Item only wraps it in the dt/dd pair that the dl grid lays out in
// two columns.
std::string Item(const char* term, const std::string& html) {
    return std::string("<dt>") + term + "</dt><dd>" + html + "</dd>\n";
}

std::string Cameras(const std::vector<StationStatus::Camera>& cameras) {
    std::string html = "<section id=\"cameras\"><h2>相机</h2>\n";
    // An empty list gets an explicit notice instead of an empty ul.
    if (cameras.empty())
        return html + "<p class=\"empty\">未配置相机</p></section>\n";
    html += "<ul>\n";
    for (const StationStatus::Camera& camera : cameras) {
        // An empty address means not configured, which outranks the online flag: such a camera
        // shows idle even when online is set.
        const bool configured = !camera.address.empty();
        const std::string state = !configured     ? State("idle", "未配置")
                                  : camera.online ? State("good", "在线")
                                                  : State("bad", "离线");
        std::string detail = Escape(camera.kind);
        // The separator appears only when kind was non-empty, so an empty kind leaves just the
        // address.
        if (configured)
            detail += (detail.empty() ? "" : " · ") + Escape(camera.address);
        // data-camera carries the raw name, while the visible label prefers the caption and falls
        // back to the name.
        html += "<li class=\"camera\" data-camera=\"" + Escape(camera.name) + "\"><span class=\"name\">" +
                Escape(camera.caption.empty() ? camera.name : camera.caption) + "</span>" + state +
                "<span class=\"detail\">" + detail + "</span></li>\n";
    }
    return html + "</ul></section>\n";
}

std::string Backend(const StationStatus& status) {
    // Missing address or error shows a placeholder, and a zero last-answer time shows
    // LocalSeconds' never caption.
    std::string html = "<section id=\"backend\"><h2>后台</h2><dl>\n";
    html += Item("状态", status.backendLoggedIn ? State("good", "已登录") : State("bad", "未登录"));
    html += Item("地址", status.backendAddress.empty() ? "未设置" : Escape(status.backendAddress));
    html += Item("最近应答", LocalSeconds(status.backendLastAnswerMs));
    html += Item("最近错误", status.backendLastError.empty() ? "无" : Escape(status.backendLastError));
    return html + "</dl></section>\n";
}

std::string Printing(const StationStatus& status) {
    std::string html = "<section id=\"printing\"><h2>打印</h2><dl>\n";
    html += Item("办公软件", status.officeUp ? State("good", "运行中") : State("bad", "未运行"));
    html += Item("默认打印机", status.printer.empty() ? "无" : Escape(status.printer));
    // A positive count shows as a red badge and zero as plain text; to_string yields only digits,
    // which State may write unescaped.
    html += Item("未上报打印", status.unreportedPrints > 0
                                   ? State("bad", std::to_string(status.unreportedPrints).c_str())
                                   : std::string("0"));
    // The plate shows only while polling is active; otherwise the badge stands alone.
    html +=
        Item("入场轮询", status.pollingActive ? State("good", "轮询中") + " " + Escape(status.pollingPlate)
                                              : State("idle", "空闲"));
    return html + "</dl></section>\n";
}

std::string Barriers(const std::vector<BarrierOpening>& barriers) {
    // A dash fills the cell of a row with no openings.
    if (barriers.empty())
        return "—";
    std::string text;
    for (const BarrierOpening& barrier : barriers) {
        // The ideographic comma separates openings after the first.
        if (!text.empty())
            text += "、";
        // substr(11) skips the ten date characters and the space, leaving the HH:mm:ss part of
        // each opening.
        text += Escape(LaneCaption(barrier.camera)) + " " + LocalSeconds(barrier.timeMs).substr(11);
    }
    return text;
}

std::string Rows(const std::vector<LedgerEntry>& rows) {
    std::string html = "<section id=\"ledger\" class=\"wide\"><h2>最近通行</h2>\n";
    if (rows.empty())
        return html + "<p class=\"empty\">暂无通行记录</p></section>\n";
    html +=
        "<table><thead><tr><th>时间</th><th>车道</th><th>车牌</th><th>结果</th><th>道闸</th><th>照片</th></"
        "tr>"
        "</thead>\n<tbody>\n";
    // Caps the table at kStatusPageRows even when more rows are passed; rows keep the caller's
    // order.
    const std::size_t shown = std::min(rows.size(), kStatusPageRows);
    for (std::size_t i = 0; i < shown; ++i) {
        const LedgerEntry& row = rows[i];
        // The numeric id needs no escaping and is reused in data-row and the photo URL.
        const std::string id = std::to_string(row.id);
        std::string photo;
        if (!row.pictures.empty()) {
            // Only the first picture is linked, at index 0, in the /photo/<row>/<index> form.
            // loading=lazy defers thumbnails not yet in view.
            const std::string src = "/photo/" + id + "/0";
            photo = "<a href=\"" + src + "\"><img src=\"" + src + "\" loading=\"lazy\" alt=\"" +
                    Escape(row.plate) + " 照片\"></a>";
        }
        // The outcome text goes into a note span, which the .note rule puts on its own line.
        std::string outcome = Escape(OutcomeCaption(row.outcome));
        if (!row.outcomeText.empty())
            outcome += "<span class=\"note\">" + Escape(row.outcomeText) + "</span>";
        // Each data-label feeds the narrow-screen CSS, which prints the label before the value.
        // The photo cell has none and moves to the right column instead.
        html += "<tr data-row=\"" + id + "\"><td data-label=\"时间\">" + LocalSeconds(row.timeMs) +
                "</td><td data-label=\"车道\">" + Escape(LaneCaption(row.camera)) +
                "</td><td data-label=\"车牌\" class=\"plate\">" + Escape(row.plate) +
                "</td><td data-label=\"结果\">" + outcome + "</td><td data-label=\"道闸\">" +
                Barriers(row.barriers) + "</td><td class=\"photo\">" + photo + "</td></tr>\n";
    }
    return html + "</tbody></table></section>\n";
}

}  // namespace

std::string RenderStatusPage(const StationStatus& status, const std::vector<LedgerEntry>& rows) {
    // The refresh meta reloads the page every 5 seconds, the interval the header text names.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta http-equiv=\"refresh\" content=\"5\">\n<title>车辆进场打印 状态</title>\n<style>";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<header><h1>车辆进场打印 状态</h1><p>";
    // The version and its separator appear only when a version is set.
    if (!status.version.empty())
        html += "版本 " + Escape(status.version) + " · ";
    html += "状态时间 " + LocalSeconds(status.updatedMs) + " · 每 5 秒刷新</p></header>\n<main>\n";
    // Section order here is the page order; the ledger's wide class makes it span every grid
    // column.
    html += Cameras(status.cameras);
    html += Backend(status);
    html += Printing(status);
    html += Rows(rows);
    return html + "</main>\n</body>\n</html>\n";
}

}  // namespace gs
