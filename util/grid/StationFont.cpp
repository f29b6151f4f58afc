/*
 * Builds a font of the given pixel size and weight whose families are tried in list order.
 */
#include "StationFont.h"

#include <QStringList>

namespace gs {

QFont SongTi(int pixelSize, bool bold) {
    QFont font;
    font.setFamilies({"SimSun", "宋体", "WenQuanYi Zen Hei", "Noto Sans CJK SC", "Noto Sans CJK"});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace gs
