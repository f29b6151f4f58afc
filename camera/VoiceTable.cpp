/*
 * Maps GBK phrases to positions in a fixed UTF-8 voice-clip table. VoiceCode converts the phrase
 * to UTF-8 and compares it with each entry in turn, with ASCII letters folded to upper case on
 * both sides. VoiceCodes splits a GBK text into one- or two-byte characters and joins their codes
 * with commas.
 */
#include "camera/VoiceTable.h"

#include "util/GbkText.h"

#include <cctype>

namespace gs {
namespace {

// UTF-8 has no ASCII bytes inside its multi-byte characters, so folding the
// ASCII letters of the UTF-8 forms compares without regard to letter case.
std::string FoldAscii(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

const std::array<const char*, kVoiceClipCount>& VoiceTable() {
    // The table is built on the first call and shared afterwards. An entry's position is its code,
    // so inserting or removing one shifts the code of every later entry.
    static const std::array<const char*, kVoiceClipCount> table = {
        "0",
        "1",
        "2",
        "3",
        "4",
        "5",
        "6",
        "7",
        "8",
        "9",
        "十",
        "百",
        "千",
        "年",
        "月",
        "日",
        "小时",
        "分钟",
        "秒",
        "元",
        "有卡请刷卡, 无卡请取卡",
        "请刷卡",
        "请刷卡，临时卡请交卡",
        "有效期到",
        "您的卡快到期，请及时充值",
        "您的卡已过期，请充值",
        "您的卡被当作临时卡使用",
        "卡未开通",
        "重新读卡",
        "无效卡",
        "挂失卡",
        "此卡已过期",
        "已进场",
        "已出场",
        "停车",
        "消费",
        "call in",
        "call out",
        "对方忙",
        "对方无应答",
        "系统时间错误",
        "未出子区",
        "未进主区",
        "未出主区",
        "网络通讯失败",
        "欢迎光临",
        "一路顺风",
        "余额不足，卡上余额只有",
        "本机禁止读卡",
        "本机处于禁止状态",
        "请插卡",
        "补交收费",
        "带卡进场",
        "带卡出场",
        "卡上余额",
        "收费",
        "读卡成功",
        "摩托车",
        "小型车",
        "中型车",
        "大型车",
        "超大车",
        "预留车",
        "无授权",
        "值班员请确认放行",
        "操作卡",
        "值班员请选择车型",
        "天",
        "临时卡请交卡",
        "请刷卡入场",
        "未注册用户卡",
        "当前时间段未授权",
        "请取票入场",
        "车位已满",
        "非工作时间段",
        "小型车，请交费",
        "A",
        "B",
        "C",
        "D",
        "E",
        "F",
        "G",
        "H",
        "J",
        "K",
        "L",
        "M",
        "N",
        "O",
        "P",
        "Q",
        "R",
        "S",
        "T",
        "U",
        "V",
        "W",
        "X",
        "Y",
        "Z",
        "澳",
        "川",
        "鄂",
        "甘",
        "赣",
        "港",
        "挂",
        "贵",
        "黑",
        "沪",
        "吉",
        "冀",
        "津",
        "晋",
        "京",
        "警",
        "辽",
        "领",
        "鲁",
        "蒙",
        "闽",
        "宁",
        "青",
        "琼",
        "陕",
        "使",
        "苏",
        "皖",
        "湘",
        "新",
        "学",
        "渝",
        "豫",
        "粤",
        "云",
        "藏",
        "浙",
        "月租车",
        "免费车",
        "临时车",
        "储值车",
        "角",
        "请缴费",
        "请尽快延期",
        "此卡可用日期",
    };
    return table;
}

std::string VoiceCode(const std::string& gbkPhrase) {
    // Both sides are folded, so lower-case "a" finds the entry "A" at position 76 and gives "76".
    // A phrase must equal a whole entry: "欢迎光临" gives 45, while "欢" alone matches nothing.
    const std::string wanted = FoldAscii(GbkToUtf8(gbkPhrase));
    const auto& table = VoiceTable();
    for (int code = 0; code < kVoiceClipCount; ++code) {
        if (FoldAscii(table[static_cast<std::size_t>(code)]) == wanted)
            return std::to_string(code);
    }
    return " ";
}

std::string VoiceCodes(const std::string& gbkText) {
    std::string codes;
    for (std::size_t i = 0; i < gbkText.size();) {
        // A lead byte of 0xA0 or more with nothing after it is taken as one byte. Each lookup gets
        // a single character, so multi-character entries such as "小时" are never found here; "a1"
        // gives "76,1".
        const bool wide = static_cast<unsigned char>(gbkText[i]) >= 0xA0 && i + 1 < gbkText.size();
        const std::size_t width = wide ? 2 : 1;
        if (i > 0)
            codes += ',';
        codes += VoiceCode(gbkText.substr(i, width));
        i += width;
    }
    return codes;
}

}  // namespace gs
