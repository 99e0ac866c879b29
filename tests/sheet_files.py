#!/usr/bin/python3
"""Spreadsheet files for the tests of bookcat-export and bookcat-import,
made and read by libraries written elsewhere: openpyxl for .xlsx, odfpy for
.ods, and zipfile for parts written by hand (hostile files among them).

    sheet_files.py dump FILE.xlsx       every cell of the first sheet as openpyxl reads it
    sheet_files.py openpyxl OUT.xlsx    a workbook openpyxl writes, with strings rewritten
    sheet_files.py odf OUT.ods          a spreadsheet odfpy writes
        (either followed by "findable": the same books without the blanks and
        line breaks the console cannot find, which the import refuses)
    sheet_files.py xlsx OUT.xlsx        a workbook of the parts given as JSON on stdin:
                                        "sheet" (its rows; HEADER is the header row) or
                                        "sheet_xml" (the whole part), "shared", "styles";
                                        "sheet_target", "sheet_member", "before", "twice"
                                        (see package)
    sheet_files.py ods OUT.ods          a spreadsheet of the table given on stdin
    sheet_files.py ods-after-hidden OUT.ods  the same after a table hidden by its style
    sheet_files.py lying-members OUT.xlsx  a workbook whose end record claims 60,000 members
    sheet_files.py bomb OUT.xlsx        a sheet that inflates to 1 GiB and one byte
    sheet_files.py lying-bomb OUT.xlsx  the same, its headers saying it is 100 bytes
    sheet_files.py shared-text OUT.xlsx shared strings of more than 128 MiB of text
    sheet_files.py shared-count OUT.xlsx more than 2^23 shared strings
    sheet_files.py members OUT.xlsx     a workbook with 10,001 members in its archive
    sheet_files.py zip64-members OUT.xlsx  70,000 members, counted in a zip64 end record
    sheet_files.py repeated-row OUT.ods  a row of five 63 KB texts repeated 1,048,575 times
    sheet_files.py shared-row OUT.xlsx  1,048,575 rows whose five cells name one 63 KB string
"""
import datetime
import json
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
HEADER = ["登录号", "书名", "作者名", "分类号", "出版单位", "出版时间", "价格"]


def dump(path):
    import openpyxl
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    print("sheets", len(book.worksheets), "freeze", sheet.freeze_panes)
    for letter, dimension in sorted(sheet.column_dimensions.items()):
        print("width", letter, dimension.width)
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            print(cell.coordinate, cell.data_type, repr(cell.number_format),
                  "bold" if cell.font.b else "plain", repr(cell.value))


def package(path, sheet, shared=None, styles=None, zip64=True, sheet_target="worksheets/sheet1.xml",
            sheet_member="xl/worksheets/sheet1.xml", before=(), twice=None):
    """A workbook of one sheet from its parts' XML; the workbook names the sheet
    sheet_target, which is written as sheet_member whatever it says. Sheets
    `before` it (each a dict of its "name", "state" and rows, "sheet", or
    the "target" of another's part) come first in the workbook; the member
    named `twice` is written twice."""
    types = ('<?xml version="1.0" encoding="UTF-8"?>'
             '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/></Types>')
    relations = ('<?xml version="1.0" encoding="UTF-8"?>'
                 '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
                 '</Relationships>')
    workbook = ('<?xml version="1.0" encoding="UTF-8"?>'
                f'<workbook xmlns="{MAIN}" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                '<sheets>' + "".join(
                    f'<sheet name="{other["name"]}" sheetId="{k + 2}" state="{other["state"]}" r:id="rIdb{k}"/>'
                    for k, other in enumerate(before))
                + '<sheet name="books" sheetId="1" r:id="rId1"/></sheets></workbook>')
    parts = ('<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="' + sheet_target + '"/>')
    parts += "".join(
        f'<Relationship Id="rIdb{k}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="{other.get("target", f"worksheets/before{k}.xml")}"/>'
        for k, other in enumerate(before))
    if shared is not None:
        parts += '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="/xl/sharedStrings.xml"/>'
    if styles is not None:
        parts += '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("[Content_Types].xml", types)
        archive.writestr("_rels/.rels", relations)
        archive.writestr("xl/workbook.xml", workbook)
        archive.writestr("xl/_rels/workbook.xml.rels",
                         '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns='
                         '"http://schemas.openxmlformats.org/package/2006/relationships">'
                         + parts + '</Relationships>')
        for k, other in enumerate(before):
            if "target" in other:
                continue
            archive.writestr(f"xl/worksheets/before{k}.xml",
                             f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN}">'
                             f'<sheetData>{other["sheet"]}</sheetData></worksheet>')
        if callable(sheet):
            with archive.open(sheet_member, "w", force_zip64=zip64) as out:
                sheet(out)
        else:
            archive.writestr(sheet_member,
                             f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN}">'
                             f'<sheetData>{sheet}</sheetData></worksheet>')
        if twice is not None:
            import warnings
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                archive.writestr(twice, archive.read(twice))
        if shared is not None:
            if callable(shared):
                with archive.open("xl/sharedStrings.xml", "w", force_zip64=True) as out:
                    shared(out)
            else:
                archive.writestr("xl/sharedStrings.xml",
                                 f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{MAIN}">{shared}</sst>')
        if styles is not None:
            archive.writestr("xl/styles.xml",
                             f'<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="{MAIN}">{styles}</styleSheet>')


def header_row():
    cells = "".join(f'<c t="inlineStr"><is><t>{name}</t></is></c>' for name in HEADER)
    return f'<row r="1">{cells}</row>'


def write_openpyxl(path, findable=False):
    """Text and number cells, shared strings (openpyxl's way), empty rows
    and sparse cells; then one string made inline and one made rich text
    with a phonetic reading, which openpyxl does not write itself. The rich
    text's last run keeps a trailing blank, unless findable."""
    import openpyxl
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.append(HEADER)
    sheet.append([1001, "红楼梦", "曹雪芹", 242, "人民文学出版社", "1982.03", "59.70"])
    sheet.append([])
    sheet.append([])
    # Numbers in text columns: general format, and a fixed one; whole
    # numbers stored as 12.0.
    sheet.append([1002.0, "INLINE", "罗贯中", 242.0, "人民文学出版社", 1999.1, 59.7])
    sheet.cell(row=6, column=1, value=1003)
    sheet.cell(row=6, column=2, value="RICH")
    sheet.cell(row=6, column=4, value=7)
    price = sheet.cell(row=6, column=7, value=2.675)
    price.number_format = "0.00"
    date = sheet.cell(row=6, column=6, value=1984)
    date.number_format = "0"
    # Sparse: only A, B and D, far below.
    sheet.cell(row=9, column=1, value=1004)
    sheet.cell(row=9, column=2, value="=1+1").data_type = "s"
    sheet.cell(row=9, column=4, value=-5)
    book.save(path)
    share_strings(path, inline={"INLINE": "<r><t>三国</t></r><r><t>志</t></r>"},
                  rich={"RICH": '<r><rPr><b/></rPr><t>三国</t></r><r><t xml:space="preserve">演义' + ('' if findable else ' ') + '</t></r>'
                                '<rPh sb="0" eb="2"><t>sanguo</t></rPh>'})


def share_strings(path, inline, rich):
    """openpyxl writes every string inline: here each goes to a shared
    strings part instead (repeated ones once), as Excel and LibreOffice
    save them; the strings named in `inline` stay inline as the runs given,
    those named in `rich` become shared runs."""
    import re
    with zipfile.ZipFile(path) as archive:
        parts = {info.filename: archive.read(info.filename) for info in archive.infolist()}
    strings = []

    def shared(match):
        reference, text = match.group(1), match.group(2)
        if text in inline:
            return f'<c r="{reference}" t="inlineStr"><is>{inline[text]}</is></c>'
        item = rich.get(text, f"<t>{text}</t>")
        if item not in strings:
            strings.append(item)
        return f'<c r="{reference}" t="s"><v>{strings.index(item)}</v></c>'

    sheet = parts["xl/worksheets/sheet1.xml"].decode()
    sheet = re.sub(r'<c r="(\w+)" t="inlineStr"><is><t>(.*?)</t></is></c>', shared, sheet)
    parts["xl/worksheets/sheet1.xml"] = sheet.encode()
    parts["xl/sharedStrings.xml"] = (
        f'<sst xmlns="{MAIN}" count="{len(strings)}" uniqueCount="{len(strings)}">'
        + "".join(f"<si>{item}</si>" for item in strings) + "</sst>").encode()
    relations = parts["xl/_rels/workbook.xml.rels"].decode()
    parts["xl/_rels/workbook.xml.rels"] = relations.replace(
        "</Relationships>",
        '<Relationship Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        'sharedStrings" Target="sharedStrings.xml" Id="rId9"/></Relationships>').encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in parts.items():
            archive.writestr(name, data)


def write_odf(path, findable=False):
    """Repeated columns and rows, empty ones among them, spaces as text:s,
    two paragraphs, a note, a float cell shown with two decimals. Findable,
    the title has no spaces and the publisher is one paragraph."""
    from odf.opendocument import OpenDocumentSpreadsheet
    from odf.table import Table, TableRow, TableCell, CoveredTableCell
    from odf.text import P, S, Span
    from odf.office import Annotation
    document = OpenDocumentSpreadsheet()
    table = Table(name="books")

    def text_cell(text, repeat=1):
        cell = TableCell(valuetype="string", numbercolumnsrepeated=repeat)
        cell.addElement(P(text=text))
        return cell

    def number_cell(value, shown):
        cell = TableCell(valuetype="float", value=value)
        cell.addElement(P(text=shown))
        return cell

    row = TableRow()
    for name in HEADER:
        row.addElement(text_cell(name))
    table.addElement(row)

    row = TableRow()
    row.addElement(number_cell(2001, "2001"))
    title = TableCell(valuetype="string")
    paragraph = P(text="呐")
    if not findable:
        paragraph.addElement(S(c=3))
    paragraph.addElement(Span(text="喊"))
    title.addElement(paragraph)
    note = Annotation()
    note.addElement(P(text="a note, no part of the cell"))
    title.addElement(note)
    row.addElement(title)
    row.addElement(text_cell("鲁迅"))
    row.addElement(number_cell(246.0, "246.00"))
    publisher = TableCell(valuetype="string")
    if findable:
        publisher.addElement(P(text="人民文学出版社"))
    else:
        publisher.addElement(P(text="人民文学"))
        publisher.addElement(P(text="出版社"))
    row.addElement(publisher)
    row.addElement(number_cell(1999.1, "1999.10"))
    row.addElement(number_cell(12.5, "12.50"))
    # A billion empty cells after the book, as a spreadsheet leaves them.
    row.addElement(TableCell(numbercolumnsrepeated=1000000000))
    table.addElement(row)

    table.addElement(TableRow(numberrowsrepeated=3))
    row = TableRow()
    row.addElement(number_cell(2002, "2002"))
    row.addElement(text_cell("同"))
    row.addElement(TableCell())
    row.addElement(number_cell(1, "1"))
    row.addElement(CoveredTableCell())
    table.addElement(row)
    row = TableRow(numberrowsrepeated=1000000000)
    row.addElement(TableCell(numbercolumnsrepeated=1024))
    table.addElement(row)
    document.spreadsheet.addElement(table)
    document.save(path)


def raw_ods(path, body, hidden_first=False):
    """A spreadsheet whose first table's rows are `body`; or, hidden_first,
    whose first table is a note hidden by its style, and the second those
    rows."""
    hidden = ('<office:automatic-styles><style:style style:name="ta1" style:family="table">'
              '<style:table-properties table:display="true"/></style:style>'
              '<style:style style:name="ta2" style:family="table">'
              '<style:table-properties table:display="false"/></style:style></office:automatic-styles>'
              '<office:body><office:spreadsheet><table:table table:name="说明" table:style-name="ta2">'
              '<table:table-row><table:table-cell office:value-type="string"><text:p>说明</text:p>'
              '</table:table-cell></table:table-row></table:table>'
              '<table:table table:name="books" table:style-name="ta1">')
    content = ('<?xml version="1.0" encoding="UTF-8"?>'
               '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
               ' xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"'
               ' xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"'
               ' xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"'
               ' xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"'
               ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
               + (hidden if hidden_first else '<office:body><office:spreadsheet><table:table table:name="books">')
               + body + '</table:table><table:table table:name="second"><table:table-row>'
               '<table:table-cell office:value-type="string"><text:p>not read</text:p></table:table-cell>'
               '</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet")
        archive.writestr("content.xml", content)


def spaces(out, size):
    chunk = b" " * (1 << 20)
    while size > 0:
        out.write(chunk[:min(size, len(chunk))])
        size -= min(size, len(chunk))


def bomb(path, lying=False):
    """A valid start, then spaces up to one byte past 1 GiB, which the
    archive's headers say; or, lying, that the part is 100 bytes."""
    import struct

    def sheet(out):
        start = f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN}"><sheetData>'.encode()
        out.write(start)
        spaces(out, (1 << 30) + 1 - len(start))
    package(path, sheet, zip64=False)
    if not lying:
        return
    data = bytearray(open(path, "rb").read())
    name = b"xl/worksheets/sheet1.xml"
    for signature, size_at, name_length_at, name_at in ((b"PK\x03\x04", 22, 26, 30),
                                                      (b"PK\x01\x02", 24, 28, 46)):
        at = data.find(signature)
        while at >= 0:
            length = struct.unpack("<H", data[at + name_length_at:at + name_length_at + 2])[0]
            if data[at + name_at:at + name_at + length] == name:
                data[at + size_at:at + size_at + 4] = struct.pack("<I", 100)
            at = data.find(signature, at + 4)
    open(path, "wb").write(data)


def shared_text(path):
    """2,097,153 shared strings of 64 bytes: 134 MB of text, in strings short
    enough to be kept."""
    def shared(out):
        out.write(f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{MAIN}">'.encode())
        text = (b"<si><t>" + b"x" * 64 + b"</t></si>") * 4096
        for _ in range(512):
            out.write(text)
        out.write(b"<si><t>" + b"x" * 64 + b"</t></si></sst>")
    package(path, header_row(), shared)


def shared_count(path):
    """2^23 + 1 empty shared strings."""
    def shared(out):
        out.write(f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{MAIN}">'.encode())
        chunk = b"<si/>" * 4096
        for _ in range((1 << 23) // 4096):
            out.write(chunk)
        out.write(b"<si/></sst>")
    package(path, header_row(), shared)


def lying_members(path):
    """A workbook whose end record says it has 60,000 members, with a
    directory of the few it has."""
    import struct
    package(path, header_row())
    data = bytearray(open(path, "rb").read())
    end = data.rfind(b"PK\x05\x06")
    data[end + 8:end + 12] = struct.pack("<HH", 60000, 60000)
    open(path, "wb").write(data)


def members(path, count=10001):
    package(path, header_row())
    with zipfile.ZipFile(path, "a") as archive:
        for number in range(count - len(archive.infolist())):
            archive.writestr(f"extra/{number}", "")


LONG = 64512  # 63 KB: more than any field holds, less than a cell may have


def repeated_row(path):
    """The header, then one row of five long texts repeated to the sheet's
    last row: a file of about 1.4 KB."""
    header = "<table:table-row>" + "".join(
        f'<table:table-cell office:value-type="string"><text:p>{name}</text:p></table:table-cell>'
        for name in HEADER) + "</table:table-row>"
    cell = ('<table:table-cell office:value-type="string"><text:p>' + "x" * LONG
            + "</text:p></table:table-cell>")
    raw_ods(path, header + '<table:table-row table:number-rows-repeated="1048575">' + cell * 5
            + "</table:table-row>")


def shared_row(path):
    """The header, then every row to the sheet's last with five cells that
    name the one long shared string: a file of about 600 KB."""
    def sheet(out):
        out.write(f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN}"><sheetData>'.encode())
        out.write(header_row().encode())
        # Rows and cells without references follow the ones before.
        row = ("<row>" + '<c t="s"><v>0</v></c>' * 5 + "</row>").encode()
        for _ in range(1048575 // 4095):
            out.write(row * 4095)
        out.write(row * (1048575 % 4095) + b"</sheetData></worksheet>")
    package(path, sheet, "<si><t>" + "x" * LONG + "</t></si>")


def main():
    command, path = sys.argv[1], sys.argv[2]
    findable = sys.argv[3:] == ["findable"]
    if command == "dump":
        dump(path)
    elif command == "openpyxl":
        write_openpyxl(path, findable)
    elif command == "odf":
        write_odf(path, findable)
    elif command == "xlsx":
        parts = json.load(sys.stdin)
        sheet = parts.get("sheet", "").replace("HEADER", header_row())
        if "sheet_xml" in parts:
            sheet = lambda out: out.write(parts["sheet_xml"].encode())
        package(path, sheet, parts.get("shared"), parts.get("styles"),
                sheet_target=parts.get("sheet_target", "worksheets/sheet1.xml"),
                sheet_member=parts.get("sheet_member", "xl/worksheets/sheet1.xml"),
                before=parts.get("before", ()), twice=parts.get("twice"))
    elif command == "ods":
        raw_ods(path, sys.stdin.read())
    elif command == "ods-after-hidden":
        raw_ods(path, sys.stdin.read(), hidden_first=True)
    elif command == "lying-members":
        lying_members(path)
    elif command == "bomb":
        bomb(path)
    elif command == "lying-bomb":
        bomb(path, lying=True)
    elif command == "shared-text":
        shared_text(path)
    elif command == "shared-count":
        shared_count(path)
    elif command == "members":
        members(path)
    elif command == "zip64-members":
        members(path, 70000)
    elif command == "repeated-row":
        repeated_row(path)
    elif command == "shared-row":
        shared_row(path)
    else:
        sys.exit(f"sheet_files.py: unknown command {command}")


if __name__ == "__main__":
    main()
