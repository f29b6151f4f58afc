#!/usr/bin/env python3
"""Writes the delivery-note templates of the station as xlsx files.

    python3 delivery/templates/make_templates.py [output folder]

Makes "送货单竖打.xlsx" (portrait) and "送货单.xlsx" (landscape), and the test
workbook "no-sheet1.xlsx" (a note whose sheet has another name). Only the
standard library is used: an xlsx file is a zip of a few XML parts. The
station writes values into single cells and places the two licence pictures
into the picture areas; everything else of the printed note (title, labels,
borders, fonts, page setup) comes from here.
"""
import os
import sys
import zipfile
from xml.sax.saxutils import escape

# Column widths in characters of the default font (A and F are margins).
PORTRAIT_COLUMNS = {"A": 2, "B": 12, "C": 26, "D": 12, "E": 26, "F": 2}
LANDSCAPE_COLUMNS = {"A": 2, "B": 14, "C": 40, "D": 14, "E": 40, "F": 2}

# Style numbers of styles.xml below.
TITLE, LABEL, VALUE, AREA, PLAIN, AREA_LABEL = 1, 2, 3, 4, 5, 6

STYLES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<fonts count="5">
<font><sz val="11"/><name val="Calibri"/><family val="2"/></font>
<font><b/><sz val="22"/><name val="Calibri"/><family val="2"/></font>
<font><b/><sz val="11"/><name val="Calibri"/><family val="2"/></font>
<font><sz val="12"/><name val="Calibri"/><family val="2"/></font>
<font><sz val="9"/><color rgb="FF808080"/><name val="Calibri"/><family val="2"/></font>
</fonts>
<fills count="3">
<fill><patternFill patternType="none"/></fill>
<fill><patternFill patternType="gray125"/></fill>
<fill><patternFill patternType="solid"><fgColor rgb="FFEDEDED"/><bgColor indexed="64"/></patternFill></fill>
</fills>
<borders count="2">
<border><left/><right/><top/><bottom/><diagonal/></border>
<border><left style="thin"><color auto="1"/></left><right style="thin"><color auto="1"/></right>\
<top style="thin"><color auto="1"/></top><bottom style="thin"><color auto="1"/></bottom><diagonal/></border>
</borders>
<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>
<cellXfs count="7">
<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>
<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1" applyAlignment="1">\
<alignment horizontal="center" vertical="center"/></xf>
<xf numFmtId="0" fontId="2" fillId="2" borderId="1" xfId="0" applyFont="1" applyFill="1" applyBorder="1" \
applyAlignment="1"><alignment horizontal="center" vertical="center"/></xf>
<xf numFmtId="49" fontId="3" fillId="0" borderId="1" xfId="0" applyNumberFormat="1" applyFont="1" \
applyBorder="1" applyAlignment="1"><alignment horizontal="left" vertical="center" indent="1"/></xf>
<xf numFmtId="0" fontId="4" fillId="0" borderId="1" xfId="0" applyFont="1" applyBorder="1" \
applyAlignment="1"><alignment horizontal="center" vertical="center"/></xf>
<xf numFmtId="0" fontId="4" fillId="0" borderId="0" xfId="0" applyFont="1"/>
<xf numFmtId="0" fontId="2" fillId="2" borderId="1" xfId="0" applyFont="1" applyFill="1" applyBorder="1" \
applyAlignment="1"><alignment horizontal="center" vertical="center"/></xf>
</cellXfs>
<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>
</styleSheet>
"""


class Sheet:
    """Cells, merges and row heights of one worksheet."""

    def __init__(self, name, columns):
        self.name = name
        self.columns = columns
        self.cells = {}  # (row, column letter) -> (text, style)
        self.heights = {}
        self.merges = []

    def put(self, ref, text, style):
        column, row = ref[0], int(ref[1:])
        self.cells[(row, column)] = (text, style)

    def box(self, first, last, text, style):
        """A merged block whose every cell carries the style (so its border is drawn)."""
        c1, r1, c2, r2 = first[0], int(first[1:]), last[0], int(last[1:])
        for row in range(r1, r2 + 1):
            for column in "ABCDEF"[ord(c1) - 65 : ord(c2) - 64]:
                self.cells[(row, column)] = ("", style)
        self.cells[(r1, c1)] = (text, style)
        if (c1, r1) != (c2, r2):
            self.merges.append(f"{first}:{last}")

    def xml(self, landscape, last_row):
        cols = "".join(
            f'<col min="{i + 1}" max="{i + 1}" width="{w}" customWidth="1"/>'
            for i, w in enumerate(self.columns.values())
        )
        rows = []
        for row in range(1, last_row + 1):
            cells = []
            for column in "ABCDEF":
                if (row, column) not in self.cells:
                    continue
                text, style = self.cells[(row, column)]
                ref = f"{column}{row}"
                if text:
                    cells.append(
                        f'<c r="{ref}" s="{style}" t="inlineStr"><is><t>{escape(text)}</t></is></c>'
                    )
                else:
                    cells.append(f'<c r="{ref}" s="{style}"/>')
            height = self.heights.get(row, 20)
            rows.append(f'<row r="{row}" ht="{height}" customHeight="1">{"".join(cells)}</row>')
        merges = "".join(f'<mergeCell ref="{m}"/>' for m in self.merges)
        orientation = "landscape" if landscape else "portrait"
        return f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" \
xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheetPr><pageSetUpPr fitToPage="1"/></sheetPr>
<dimension ref="A1:F{last_row}"/>
<sheetViews><sheetView workbookViewId="0" showGridLines="0"/></sheetViews>
<sheetFormatPr defaultRowHeight="20" customHeight="1"/>
<cols>{cols}</cols>
<sheetData>{"".join(rows)}</sheetData>
<mergeCells count="{len(self.merges)}">{merges}</mergeCells>
<printOptions horizontalCentered="1"/>
<pageMargins left="0.5" right="0.5" top="0.6" bottom="0.6" header="0.3" footer="0.3"/>
<pageSetup paperSize="9" orientation="{orientation}" fitToWidth="1" fitToHeight="1"/>
</worksheet>
"""


def note_sheet(landscape, name="Sheet1"):
    """The delivery note: labels beside every cell the station fills.

    The station finds the sheet as "sheet1" without regard to case. It is
    called "Sheet1" here: LibreOffice renames a first sheet "sheet1" of an
    xlsx file to "sheet1 -1" on loading (it clashes with its own default
    name), and the print would then find no such sheet.
    """
    s = Sheet(name, LANDSCAPE_COLUMNS if landscape else PORTRAIT_COLUMNS)
    s.box("B1", "E1", "送  货  单", TITLE)
    s.heights.update({1: 40, 2: 10})
    s.put("B3", "日期", LABEL), s.put("C3", "", VALUE)
    s.put("D3", "发货地", LABEL), s.put("E3", "", VALUE)
    s.put("B4", "货主", LABEL), s.box("C4", "E4", "", VALUE)
    s.put("B5", "供货单位", LABEL), s.box("C5", "E5", "", VALUE)
    s.put("B6", "车号", LABEL), s.put("C6", "", VALUE)
    s.put("D6", "", LABEL), s.put("E6", "", VALUE)  # ship notes write 船号/车号 here
    s.put("B7", "货物名称", LABEL), s.box("C7", "E7", "", VALUE)
    s.put("B8", "司机签字", LABEL), s.put("C8", "", VALUE)
    s.put("D8", "联系电话", LABEL), s.put("E8", "", VALUE)
    for row in range(3, 9):
        s.heights[row] = 26
    s.heights[9] = 10
    if landscape:
        s.box("B10", "E10", "驾驶证", AREA_LABEL)
        s.box("B11", "E13", "", AREA)
        s.box("B14", "E14", "行驶证", AREA_LABEL)
        s.box("B15", "E17", "", AREA)
        s.heights.update({10: 20, 11: 34, 12: 34, 13: 34, 14: 20, 15: 34, 16: 34, 17: 34})
    else:
        s.box("B10", "C10", "驾驶证", AREA_LABEL)
        s.box("D10", "E10", "行驶证", AREA_LABEL)
        s.box("B11", "C17", "", AREA)
        s.box("D11", "E17", "", AREA)
        s.heights[10] = 20
        for row in range(11, 18):
            s.heights[row] = 40
    s.heights[18] = 12
    s.put("B19", "门卫签字", LABEL), s.put("C19", "", VALUE)
    s.put("D19", "收货人签字", LABEL), s.put("E19", "", VALUE)
    s.heights[19] = 30
    s.put("B20", "本单一式两联，进场卸货时交收货人。", PLAIN)
    return s


def side_sheet(name, text):
    """A further sheet around sheet1; the station prints sheet1 alone and drops these."""
    s = Sheet(name, {"A": 2, "B": 80, "C": 2, "D": 2, "E": 2, "F": 2})
    s.put("B1", text, PLAIN)
    return s


def write_workbook(path, sheets, landscape):
    names = "".join(
        f'<sheet name="{escape(s.name)}" sheetId="{i + 1}" r:id="rId{i + 1}"/>' for i, s in enumerate(sheets)
    )
    print_areas = "".join(
        f'<definedName name="_xlnm.Print_Area" localSheetId="{i}">\'{escape(s.name)}\'!$A$1:$F$20</definedName>'
        for i, s in enumerate(sheets)
    )
    workbook = f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" \
xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<bookViews><workbookView activeTab="0"/></bookViews>
<sheets>{names}</sheets>
<definedNames>{print_areas}</definedNames>
</workbook>
"""
    rels = "".join(
        f'<Relationship Id="rId{i + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        f'worksheet" Target="worksheets/sheet{i + 1}.xml"/>'
        for i in range(len(sheets))
    )
    n = len(sheets)
    workbook_rels = f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{rels}\
<Relationship Id="rId{n + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" \
Target="styles.xml"/></Relationships>
"""
    overrides = "".join(
        f'<Override PartName="/xl/worksheets/sheet{i + 1}.xml" '
        f'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        for i in range(n)
    )
    content_types = f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" \
ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/styles.xml" \
ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>{overrides}
</Types>
"""
    root_rels = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">\
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" \
Target="xl/workbook.xml"/></Relationships>
"""
    # Fixed timestamps keep the files byte-identical from run to run.
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:

        def add(name, text):
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text.encode("utf-8"))

        add("[Content_Types].xml", content_types)
        add("_rels/.rels", root_rels)
        add("xl/workbook.xml", workbook)
        add("xl/_rels/workbook.xml.rels", workbook_rels)
        add("xl/styles.xml", STYLES)
        for i, s in enumerate(sheets):
            add(f"xl/worksheets/sheet{i + 1}.xml", s.xml(landscape, 20))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    write_workbook(os.path.join(out, "送货单竖打.xlsx"), [note_sheet(False)], False)
    # Further sheets around the note, as templates in use often have them.
    landscape = [
        side_sheet("说明", "送货单模板：打印时只保留 sheet1，本页不打印。"),
        note_sheet(True),
        side_sheet("备用", "备用页"),
    ]
    write_workbook(os.path.join(out, "送货单.xlsx"), landscape, True)
    write_workbook(os.path.join(out, "no-sheet1.xlsx"), [note_sheet(False, "送货单")], False)


if __name__ == "__main__":
    main()
