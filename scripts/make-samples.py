#!/usr/bin/env python3
"""Writes the sample documents of resources/Samples/ with LibreOffice: six documents with
six different base names (three .doc, three .docx), so that "Load Sample/Example Files"
followed by "Start Saving" converts all of them into one folder in either format.

Each is written as a flat OpenDocument text first (pictures drawn as SVG and rendered by
rsvg-convert), then converted by soffice in a throwaway profile.

Usage: scripts/make-samples.py [OUT_DIR]   (default resources/Samples; replaces its files)
"""

import base64
import html
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT_WIDTH = "16.6cm"  # A4 less two margins of 2.2 cm


def esc(text):
    return html.escape(text, quote=False)


def p(text, style="Text_20_body"):
    return f'<text:p text:style-name="{style}">{text}</text:p>'


def h(level, text, style=None):
    style = style or f"Heading_20_{level}"
    return f'<text:h text:style-name="{style}" text:outline-level="{level}">{esc(text)}</text:h>'


def items(entries, list_style, paragraph="List_20_Contents", nested=False):
    """A list; an entry is a text or a (text, [sub-entries]) pair."""
    out = ["<text:list>" if nested else f'<text:list text:style-name="{list_style}">']
    for entry in entries:
        text, sub = (entry, None) if isinstance(entry, str) else entry
        out.append(f'<text:list-item><text:p text:style-name="{paragraph}">{text}</text:p>')
        if sub:
            out.append(items(sub, list_style, paragraph, nested=True))
        out.append("</text:list-item>")
    out.append("</text:list>")
    return "".join(out)


def table(name, widths, header, rows, numeric_from=1, total=False):
    cols = "".join(f'<table:table-column table:style-name="{name}.C{i}"/>' for i in range(len(widths)))
    styles = [f'<style:style style:name="{name}" style:family="table">'
              f'<style:table-properties style:width="{sum(widths):.2f}cm" table:align="center" '
              f'fo:margin-top="0.2cm" fo:margin-bottom="0.35cm"/></style:style>']
    for i, w in enumerate(widths):
        styles.append(f'<style:style style:name="{name}.C{i}" style:family="table-column">'
                      f'<style:table-column-properties style:column-width="{w:.2f}cm"/></style:style>')

    def cell(text, kind, col):
        para = "Table_20_Heading" if kind == "head" else ("Table_20_Number" if col >= numeric_from else "Table_20_Contents")
        if kind == "total":
            text = f'<text:span text:style-name="Strong">{text}</text:span>'
        if kind == "head" and col >= numeric_from:
            para = "Table_20_Heading_20_Number"
        return (f'<table:table-cell table:style-name="Cell_{kind}" office:value-type="string">'
                f'<text:p text:style-name="{para}">{text}</text:p></table:table-cell>')

    body = ['<table:table-header-rows><table:table-row>']
    body += [cell(esc(t), "head", i) for i, t in enumerate(header)]
    body.append("</table:table-row></table:table-header-rows>")
    for r, row in enumerate(rows):
        kind = "total" if total and r == len(rows) - 1 else ("odd" if r % 2 else "even")
        body.append("<table:table-row>" + "".join(cell(esc(t), kind, i) for i, t in enumerate(row)) + "</table:table-row>")
    xml = f'<table:table table:name="{name}" table:style-name="{name}">{cols}{"".join(body)}</table:table>'
    return xml, "".join(styles)


def picture(png, width_cm, height_cm, name):
    with open(png, "rb") as f:
        data = base64.b64encode(f.read()).decode()
    return (f'<text:p text:style-name="Picture">'
            f'<draw:frame draw:style-name="PictureFrame" draw:name="{name}" text:anchor-type="as-char" '
            f'svg:width="{width_cm}cm" svg:height="{height_cm}cm" draw:z-index="0">'
            f'<draw:image><office:binary-data>{data}</office:binary-data></draw:image>'
            f'<svg:title>{esc(name)}</svg:title></draw:frame></text:p>')


COMMON_STYLES = f"""
<style:default-style style:family="graphic">
 <style:graphic-properties svg:stroke-color="#3465a4" draw:fill-color="#729fcf"/>
</style:default-style>
<style:default-style style:family="paragraph">
 <style:paragraph-properties fo:hyphenation-ladder-count="no-limit" style:writing-mode="page"/>
 <style:text-properties style:font-name="Times New Roman" fo:font-size="11.5pt" fo:language="en" fo:country="GB" fo:hyphenate="false"/>
</style:default-style>
<style:default-style style:family="table"/>
<style:style style:name="Standard" style:family="paragraph" style:class="text"/>
<style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph" style:parent-style-name="Standard" style:class="text">
 <style:paragraph-properties fo:margin-top="0cm" fo:margin-bottom="0.24cm" fo:line-height="118%" fo:text-align="justify"/>
</style:style>
<style:style style:name="Plain" style:family="paragraph" style:parent-style-name="Standard">
 <style:paragraph-properties fo:margin-top="0cm" fo:margin-bottom="0cm" fo:line-height="118%"/>
</style:style>
<style:style style:name="Heading" style:family="paragraph" style:parent-style-name="Standard" style:next-style-name="Text_20_body" style:class="text">
 <style:paragraph-properties fo:margin-top="0.5cm" fo:margin-bottom="0.2cm" fo:keep-with-next="always"/>
 <style:text-properties style:font-name="Arial" fo:font-weight="bold" fo:color="#1f4e79"/>
</style:style>
<style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:parent-style-name="Heading" style:default-outline-level="1" style:class="text">
 <style:paragraph-properties fo:margin-top="0.2cm" fo:margin-bottom="0.3cm" fo:padding-bottom="0.1cm" fo:border-bottom="0.06pt solid #1f4e79"/>
 <style:text-properties fo:font-size="18pt"/>
</style:style>
<style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:parent-style-name="Heading" style:default-outline-level="2" style:class="text">
 <style:text-properties fo:font-size="13.5pt" fo:color="#2e75b6"/>
</style:style>
<style:style style:name="Heading_20_3" style:display-name="Heading 3" style:family="paragraph" style:parent-style-name="Heading" style:default-outline-level="3" style:class="text">
 <style:text-properties fo:font-size="12pt" fo:color="#404040"/>
</style:style>
<style:style style:name="Title" style:family="paragraph" style:parent-style-name="Heading" style:class="chapter">
 <style:paragraph-properties fo:margin-top="0cm" fo:margin-bottom="0.15cm"/>
 <style:text-properties fo:font-size="26pt"/>
</style:style>
<style:style style:name="Subtitle" style:family="paragraph" style:parent-style-name="Standard" style:class="chapter">
 <style:paragraph-properties fo:margin-top="0cm" fo:margin-bottom="0.5cm"/>
 <style:text-properties style:font-name="Arial" fo:font-size="13pt" fo:color="#595959"/>
</style:style>
<style:style style:name="Caption" style:family="paragraph" style:parent-style-name="Standard" style:class="extra">
 <style:paragraph-properties fo:margin-top="0.1cm" fo:margin-bottom="0.4cm" fo:text-align="center"/>
 <style:text-properties style:font-name="Arial" fo:font-size="9.5pt" fo:font-style="italic" fo:color="#404040"/>
</style:style>
<style:style style:name="Picture" style:family="paragraph" style:parent-style-name="Standard">
 <style:paragraph-properties fo:margin-top="0.2cm" fo:margin-bottom="0cm" fo:text-align="center" fo:keep-with-next="always"/>
</style:style>
<style:style style:name="Header" style:family="paragraph" style:parent-style-name="Standard" style:class="extra">
 <style:paragraph-properties>
  <style:tab-stops><style:tab-stop style:position="8.3cm" style:type="center"/><style:tab-stop style:position="{TEXT_WIDTH}" style:type="right"/></style:tab-stops>
 </style:paragraph-properties>
 <style:text-properties style:font-name="Arial" fo:font-size="9pt" fo:color="#595959"/>
</style:style>
<style:style style:name="Footer" style:family="paragraph" style:parent-style-name="Header" style:class="extra"/>
<style:style style:name="Table_20_Contents" style:display-name="Table Contents" style:family="paragraph" style:parent-style-name="Standard" style:class="extra">
 <style:paragraph-properties fo:margin-top="0.05cm" fo:margin-bottom="0.05cm"/>
 <style:text-properties style:font-name="Arial" fo:font-size="10pt"/>
</style:style>
<style:style style:name="Table_20_Number" style:display-name="Table Number" style:family="paragraph" style:parent-style-name="Table_20_Contents">
 <style:paragraph-properties fo:text-align="end"/>
</style:style>
<style:style style:name="Table_20_Heading" style:display-name="Table Heading" style:family="paragraph" style:parent-style-name="Table_20_Contents" style:class="extra">
 <style:text-properties fo:font-weight="bold" fo:color="#ffffff"/>
</style:style>
<style:style style:name="Table_20_Heading_20_Number" style:display-name="Table Heading Number" style:family="paragraph" style:parent-style-name="Table_20_Heading">
 <style:paragraph-properties fo:text-align="end"/>
</style:style>
<style:style style:name="List_20_Contents" style:display-name="List Contents" style:family="paragraph" style:parent-style-name="Standard" style:class="list">
 <style:paragraph-properties fo:margin-top="0cm" fo:margin-bottom="0.12cm" fo:line-height="115%"/>
</style:style>
<style:style style:name="Box" style:family="paragraph" style:parent-style-name="Standard">
 <style:paragraph-properties fo:margin-top="0.3cm" fo:margin-bottom="0.3cm" fo:padding="0.25cm" fo:border="0.75pt solid #c55a11" fo:background-color="#fbe5d6"/>
 <style:text-properties style:font-name="Arial" fo:font-size="10pt"/>
</style:style>
<style:style style:name="Contents_20_Heading" style:display-name="Contents Heading" style:family="paragraph" style:parent-style-name="Heading" style:class="index">
 <style:paragraph-properties fo:margin-top="0.8cm" fo:margin-bottom="0.3cm"/>
 <style:text-properties fo:font-size="15pt"/>
</style:style>
<style:style style:name="Contents_20_1" style:display-name="Contents 1" style:family="paragraph" style:parent-style-name="Standard" style:class="index">
 <style:paragraph-properties fo:margin-top="0.18cm" fo:margin-bottom="0.05cm">
  <style:tab-stops><style:tab-stop style:position="{TEXT_WIDTH}" style:type="right" style:leader-style="dotted" style:leader-text="."/></style:tab-stops>
 </style:paragraph-properties>
 <style:text-properties style:font-name="Arial" fo:font-size="11pt" fo:font-weight="bold"/>
</style:style>
<style:style style:name="Contents_20_2" style:display-name="Contents 2" style:family="paragraph" style:parent-style-name="Standard" style:class="index">
 <style:paragraph-properties fo:margin-left="0.6cm" fo:margin-top="0.05cm" fo:margin-bottom="0.05cm">
  <style:tab-stops><style:tab-stop style:position="16cm" style:type="right" style:leader-style="dotted" style:leader-text="."/></style:tab-stops>
 </style:paragraph-properties>
 <style:text-properties style:font-name="Arial" fo:font-size="10.5pt"/>
</style:style>
<style:style style:name="Strong" style:display-name="Strong Emphasis" style:family="text">
 <style:text-properties fo:font-weight="bold"/>
</style:style>
<style:style style:name="Emphasis" style:family="text">
 <style:text-properties fo:font-style="italic"/>
</style:style>
<text:outline-style style:name="Outline">
 <text:outline-level-style text:level="1" style:num-format=""/>
 <text:outline-level-style text:level="2" style:num-format=""/>
 <text:outline-level-style text:level="3" style:num-format=""/>
</text:outline-style>
<text:list-style style:name="Bullets">
 <text:list-level-style-bullet text:level="1" text:bullet-char="•">
  <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
   <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="0.8cm" fo:text-indent="-0.5cm" fo:margin-left="0.8cm"/>
  </style:list-level-properties>
  <style:text-properties style:font-name="Arial"/>
 </text:list-level-style-bullet>
 <text:list-level-style-bullet text:level="2" text:bullet-char="–">
  <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
   <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="1.6cm" fo:text-indent="-0.5cm" fo:margin-left="1.6cm"/>
  </style:list-level-properties>
  <style:text-properties style:font-name="Arial"/>
 </text:list-level-style-bullet>
</text:list-style>
<text:list-style style:name="Steps">
 <text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1" text:style-name="Strong">
  <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
   <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="0.8cm" fo:text-indent="-0.6cm" fo:margin-left="0.8cm"/>
  </style:list-level-properties>
 </text:list-level-style-number>
 <text:list-level-style-number text:level="2" style:num-suffix=")" style:num-format="a">
  <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
   <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="1.6cm" fo:text-indent="-0.6cm" fo:margin-left="1.6cm"/>
  </style:list-level-properties>
 </text:list-level-style-number>
</text:list-style>
"""

COMMON_AUTOMATIC = """
<style:style style:name="Cell_head" style:family="table-cell">
 <style:table-cell-properties fo:background-color="#1f4e79" fo:padding="0.1cm" fo:border="0.5pt solid #1f4e79"/>
</style:style>
<style:style style:name="Cell_even" style:family="table-cell">
 <style:table-cell-properties fo:background-color="#ffffff" fo:padding="0.1cm" fo:border="0.5pt solid #9dc3e6"/>
</style:style>
<style:style style:name="Cell_odd" style:family="table-cell">
 <style:table-cell-properties fo:background-color="#deebf7" fo:padding="0.1cm" fo:border="0.5pt solid #9dc3e6"/>
</style:style>
<style:style style:name="Cell_total" style:family="table-cell">
 <style:table-cell-properties fo:background-color="#f2f2f2" fo:padding="0.1cm" fo:border-top="1.5pt solid #1f4e79" fo:border-bottom="0.5pt solid #9dc3e6" fo:border-left="0.5pt solid #9dc3e6" fo:border-right="0.5pt solid #9dc3e6"/>
</style:style>
<style:style style:name="PictureFrame" style:family="graphic">
 <style:graphic-properties style:vertical-pos="top" style:vertical-rel="baseline" fo:border="0.5pt solid #7f7f7f" fo:padding="0cm"/>
</style:style>
<style:style style:name="NewPage" style:family="paragraph" style:parent-style-name="Heading_20_1">
 <style:paragraph-properties fo:break-before="page"/>
</style:style>
<style:style style:name="Right" style:family="paragraph" style:parent-style-name="Plain">
 <style:paragraph-properties fo:text-align="end"/>
</style:style>
<style:style style:name="Letterhead" style:family="paragraph" style:parent-style-name="Header">
 <style:text-properties fo:font-size="20pt" fo:font-weight="bold" fo:color="#8b4513"/>
</style:style>
<style:style style:name="LetterheadLine" style:family="paragraph" style:parent-style-name="Header">
 <style:paragraph-properties fo:padding-bottom="0.15cm" fo:border-bottom="1.5pt solid #8b4513"/>
</style:style>
<style:style style:name="FooterLine" style:family="paragraph" style:parent-style-name="Footer">
 <style:paragraph-properties fo:text-align="center" fo:padding-top="0.15cm" fo:border-top="0.5pt solid #a6a6a6"/>
</style:style>
<style:style style:name="HeaderLine" style:family="paragraph" style:parent-style-name="Header">
 <style:paragraph-properties fo:padding-bottom="0.12cm" fo:border-bottom="0.5pt solid #a6a6a6"/>
</style:style>
<style:style style:name="Banner" style:family="paragraph" style:parent-style-name="Title">
 <style:paragraph-properties fo:text-align="center" fo:padding="0.3cm" fo:background-color="#3f8f5f"/>
 <style:text-properties fo:color="#ffffff" fo:font-size="30pt"/>
</style:style>
<style:style style:name="BannerSub" style:family="paragraph" style:parent-style-name="Subtitle">
 <style:paragraph-properties fo:text-align="center" fo:margin-top="0.15cm"/>
</style:style>
<style:style style:name="Columns" style:family="section">
 <style:section-properties text:dont-balance-text-columns="false">
  <style:columns fo:column-count="2" fo:column-gap="0.8cm"/>
 </style:section-properties>
</style:style>
<style:style style:name="Contents" style:family="section">
 <style:section-properties style:editable="false"/>
</style:style>
"""


def page_layout(header_height="0cm", footer=True):
    footer_style = ('<style:footer-style><style:header-footer-properties fo:min-height="0cm" '
                    'fo:margin-top="0.5cm"/></style:footer-style>') if footer else ""
    return ('<style:page-layout style:name="A4">'
            '<style:page-layout-properties fo:page-width="21.001cm" fo:page-height="29.7cm" '
            'style:print-orientation="portrait" fo:margin-top="1.5cm" fo:margin-bottom="1.5cm" '
            'fo:margin-left="2.2cm" fo:margin-right="2.2cm"/>'
            f'<style:header-style><style:header-footer-properties fo:min-height="{header_height}" '
            f'fo:margin-bottom="0.6cm"/></style:header-style>{footer_style}</style:page-layout>')


def document(title, body, header="", footer="", automatic="", layout=None):
    master = f'<style:master-page style:name="Standard" style:page-layout-name="A4">'
    if header:
        master += f"<style:header>{header}</style:header>"
    if footer:
        master += f"<style:footer>{footer}</style:footer>"
    master += "</style:master-page>"
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:meta><dc:title>{esc(title)}</dc:title><dc:language>en-GB</dc:language></office:meta>
<office:font-face-decls>
 <style:font-face style:name="Times New Roman" svg:font-family="'Times New Roman'" style:font-family-generic="roman" style:font-pitch="variable"/>
 <style:font-face style:name="Arial" svg:font-family="Arial" style:font-family-generic="swiss" style:font-pitch="variable"/>
</office:font-face-decls>
<office:styles>{COMMON_STYLES}</office:styles>
<office:automatic-styles>{layout or page_layout()}{COMMON_AUTOMATIC}{automatic}</office:automatic-styles>
<office:master-styles>{master}</office:master-styles>
<office:body><office:text>{body}</office:text></office:body>
</office:document>
"""


PAGE_OF = ('Page <text:page-number text:select-page="current">1</text:page-number> of '
           '<text:page-count>1</text:page-count>')


def letter():
    header = (p("Harbour Lane Bakery", "Letterhead")
              + p("14 Harbour Lane · Port Ellis · PE3 7QT<text:tab/><text:tab/>01632 960 418 · orders@harbourlane.example",
                  "LetterheadLine"))
    footer = p("Harbour Lane Bakery Ltd · Registered in England and Wales No. 08123456 · VAT GB 123 4567 89", "FooterLine")
    body = [
        p("", "Plain"),
        p("12 March 2025", "Right"),
        p("", "Plain"),
        p("Ms Amelia Rowe", "Plain"),
        p("Events Coordinator", "Plain"),
        p("Port Ellis Library", "Plain"),
        p("2 Market Square", "Plain"),
        p("Port Ellis PE1 2AB", "Plain"),
        p("", "Plain"),
        p("Dear Ms Rowe,"),
        p('<text:span text:style-name="Strong">Catering for the Spring Reading Festival, Saturday 5 April</text:span>'),
        p("Thank you for your letter of 3 March and for thinking of us again this year. We are delighted to "
          "confirm that Harbour Lane Bakery will provide the refreshments for the Spring Reading Festival, "
          "as we did for the Autumn Story Trail last October."),
        p("As agreed on the telephone, we will deliver to the side entrance of the library at 9.30 in the "
          "morning: one hundred and twenty scones with clotted cream and strawberry jam, sixty cheese and "
          "chive savouries, four large lemon drizzle cakes cut into slices, and a gluten-free tray of "
          "flapjacks and almond biscuits. Every item will be labelled with its ingredients and allergens, and "
          "our staff will collect the trays and urns at 4 o'clock."),
        p("The total comes to £486.00, which includes delivery and the loan of two tea urns. Because the "
          "festival raises money for the children's reading scheme, we have taken 15 per cent off our usual "
          "prices; the enclosed quotation shows the details. We would be grateful for a deposit of £100 by "
          "21 March, with the balance due within thirty days of the event."),
        p("If the number of visitors changes, please let us know by Wednesday 2 April and we will adjust the "
          "order. We look forward to another festival full of good books and good baking."),
        p("Yours sincerely,"),
        p("", "Plain"),
        p("", "Plain"),
        p('<text:span text:style-name="Strong">Daniel Okafor</text:span>', "Plain"),
        p("Owner, Harbour Lane Bakery", "Plain"),
        p("", "Plain"),
        p('<text:span text:style-name="Emphasis">Enclosure: quotation no. Q-2025-031</text:span>', "Plain"),
    ]
    layout = page_layout(header_height="1.6cm")
    return document("Letter: catering for the Spring Reading Festival", "".join(body), header, footer, layout=layout)


def report():
    members, members_styles = table(
        "Membership", [6.0, 3.2, 3.2, 3.2], ["Category", "2023", "2024", "Change"],
        [["Adult", "148", "171", "+23"], ["Junior (under 18)", "52", "64", "+12"],
         ["Family", "31", "38", "+7"], ["Concession", "27", "25", "−2"], ["Total", "258", "298", "+40"]],
        total=True)
    income, income_styles = table(
        "Income", [9.0, 4.0], ["Source", "Amount (£)"],
        [["Membership fees", "11,920"], ["Sportive entry fees", "6,340"], ["Sponsorship", "3,500"],
         ["Kit sales", "2,115"], ["Grants", "1,800"], ["Total income", "25,675"]], total=True)
    spending, spending_styles = table(
        "Spending", [9.0, 4.0], ["Item", "Amount (£)"],
        [["Coaching and qualifications", "5,480"], ["Insurance and affiliation", "4,120"],
         ["Sportive costs", "3,960"], ["Club kit", "2,730"], ["Workshop tools and spares", "1,245"],
         ["Hall hire and events", "2,380"], ["Total spending", "19,915"]], total=True)
    toc_entries = [("1", "Summary", 2), ("1", "Membership", 3), ("1", "Finances", 4), ("2", "Income", 4),
                   ("2", "Spending", 4), ("1", "Plans for 2025", 5)]
    numbers = {"Summary": "1", "Membership": "2", "Finances": "3", "Income": "3.1", "Spending": "3.2",
               "Plans for 2025": "4"}
    template = "".join(
        f'<text:table-of-content-entry-template text:outline-level="{level}" text:style-name="Contents_20_{level}">'
        '<text:index-entry-text/><text:index-entry-tab-stop style:type="right" style:leader-char="."/>'
        '<text:index-entry-page-number/></text:table-of-content-entry-template>' for level in (1, 2))
    entries = "".join(p(f"{numbers[t]}  {esc(t)}<text:tab/>{page}", f"Contents_20_{level}")
                      for level, t, page in toc_entries)
    toc = (f'<text:table-of-content text:style-name="Contents" text:protected="true" text:name="Contents">'
           f'<text:table-of-content-source text:outline-level="2">'
           f'<text:index-title-template text:style-name="Contents_20_Heading">Contents</text:index-title-template>'
           f'{template}</text:table-of-content-source><text:index-body>'
           f'<text:index-title text:style-name="Contents" text:name="Contents_Head">'
           f'{p("Contents", "Contents_20_Heading")}</text:index-title>{entries}</text:index-body></text:table-of-content>')

    def h1(text):
        return h(1, f"{numbers[text]}  {text}", "NewPage")

    def h2(text):
        return h(2, f"{numbers[text]}  {text}")

    body = [
        p("Annual Report 2024", "Title"),
        p("Northfield Cycling Club · presented to the Annual General Meeting, 22 February 2025", "Subtitle"),
        p("Prepared by the club committee: Priya Desai (chair), Tom Hallworth (treasurer) and Grace Lindqvist "
          "(membership secretary)."),
        toc,
        h1("Summary"),
        p("2024 was the club's busiest year since it was founded in 1987. Membership grew by 40 to 298, the "
          "Northfield Sportive sold out for the first time, and the new junior coaching programme ran every "
          "Saturday from March to October. The club ends the year with a surplus of £5,760, most of which "
          "will go towards the workshop and a second set of coaching bikes."),
        p("Riders logged more than 410,000 kilometres on club rides, and the Wednesday evening group became "
          "so popular that it now leaves in three groups of different pace. The committee thanks the ride "
          "leaders, marshals and coaches who made all of this possible: more than sixty volunteers gave their "
          "time during the year."),
        p("This report sets out the membership figures, the accounts for the year and the committee's plans "
          "for 2025, which members will be asked to approve at the meeting."),
        h1("Membership"),
        p("Every category except concessions grew. Juniors grew fastest, thanks to the coaching sessions and "
          "the school holiday rides; most new junior members joined with a parent, which also explains the "
          "rise in family memberships. The table below compares the numbers at 31 December."),
        members,
        p("Retention remained high: 91 per cent of the members of 2023 renewed for 2024. The small fall in "
          "concession memberships follows the change in the age band agreed at last year's meeting."),
        h1("Finances"),
        p("The club's income rose by 18 per cent, while spending rose by 11 per cent. The accounts have been "
          "examined by an independent reviewer and are summarised here; the full accounts are available from "
          "the treasurer."),
        h2("Income"),
        income,
        h2("Spending"),
        spending,
        p("The surplus of £5,760 brings the club's reserves to £14,300, comfortably above the policy of "
          "keeping six months' running costs in hand."),
        h1("Plans for 2025"),
        p("The committee proposes three priorities for the coming year:"),
        items(["Buy six more coaching bikes in junior sizes, so that no child has to wait for a turn.",
               "Refit the workshop with a second stand and a tool board, and run monthly maintenance evenings.",
               "Hold a second sportive in September, on a shorter route for newer riders."], "Bullets"),
        p("Membership fees will stay at their 2024 levels. Members who would like to help with any of these "
          "plans are warmly invited to speak to a committee member at the meeting."),
    ]
    footer = p(f"Northfield Cycling Club · Annual Report 2024<text:tab/><text:tab/>{PAGE_OF}", "FooterLine")
    return document("Annual Report 2024", "".join(body), footer=footer,
                    automatic=members_styles + income_styles + spending_styles)


def with_picture(png):
    body = [
        p("The Lighthouse at Karrow Point", "Title"),
        p("A short guide for visitors to the harbour", "Subtitle"),
        p("For almost two hundred years the lighthouse at Karrow Point has watched over the approach to Port "
          "Ellis. Its red and white tower is the first thing sailors see of the town, and at sunset, when the "
          "lantern is lit, it is the picture that most visitors take home with them."),
        picture(png, 15.0, 10.0, "Karrow Point lighthouse at sunset"),
        p("Figure 1. Karrow Point lighthouse at sunset, seen from the harbour wall.", "Caption"),
        h(2, "A little history"),
        p("The first light on the point was a coal fire in an iron basket, lit by the harbour master in 1791 "
          "after three fishing boats were lost on the rocks in a single winter. The present tower was built "
          "in 1834 from local granite, painted in bands so that it could be told apart from the church tower "
          "across the bay. Its lamp burned whale oil, then paraffin, and finally electricity from 1952."),
        p("The last keeper, Walter Pengelly, left in 1989 when the light was automated. His logbooks, which "
          "record every storm, wreck and rescue of his thirty-one years, are on display in the keeper's "
          "cottage at the foot of the tower."),
        h(2, "Visiting"),
        p("The tower is open from Easter to the end of October, every day except Monday, from 10 in the "
          "morning until 5 in the afternoon. There are 112 steps to the lantern gallery, from where on a clear "
          "day you can see the hills on the far side of the estuary. Children must be accompanied by an adult, "
          "and sturdy shoes are recommended for the path across the rocks."),
    ]
    return document("The Lighthouse at Karrow Point", "".join(body))


def checklist():
    steps = [
        ('<text:span text:style-name="Strong">Eight weeks before</text:span>', [
            "Book the removal company, or a van and two strong friends.",
            "Start using up the food in the freezer and the cupboards.",
            "Sort each room into keep, give away, sell and recycle."]),
        ('<text:span text:style-name="Strong">Four weeks before</text:span>', [
            "Tell your employer, bank, doctor, dentist and insurers your new address.",
            "Arrange for your post to be redirected for at least three months.",
            "Order boxes, tape and labels; pack the things you rarely use first."]),
        ('<text:span text:style-name="Strong">One week before</text:span>', [
            "Confirm the date and time with the removal company and the estate agent.",
            "Defrost the freezer and clean the oven.",
            "Pack a box of essentials for the first night (see the list below)."]),
        ('<text:span text:style-name="Strong">Moving day</text:span>', [
            "Read the gas, electricity and water meters, and photograph them.",
            "Check every cupboard, the loft and the shed before you lock up.",
            "Hand over the keys and leave a note of your new address for the new owners."]),
        ('<text:span text:style-name="Strong">The first week in your new home</text:span>', [
            "Register with a local doctor and find the nearest pharmacy.",
            "Update your address on the electoral register and with the council.",
            "Introduce yourself to the neighbours."]),
    ]
    essentials = ["Kettle, mugs, tea, coffee and milk", "Phone chargers and a torch",
                  "Toilet paper, soap and towels", "Bedding and pyjamas for everyone",
                  "Basic tools: screwdriver, scissors and a tape measure",
                  "Important documents: contracts, passports and the keys"]
    body = [
        p("Moving House: A Checklist", "Title"),
        p("Everything to do before, during and after the move, in the order to do it", "Subtitle"),
        p("Moving is easier when it is broken into small steps. Work through the list from the top, tick off "
          "each task as you go, and keep this page somewhere you will see it every day."),
        h(2, "Step by step"),
        items(steps, "Steps"),
        h(2, "The first-night box"),
        p("Pack these last and carry them with you rather than in the van:"),
        items(essentials, "Bullets"),
        p("Good luck with the move!", "Caption"),
    ]
    return document("Moving House: A Checklist", "".join(body))


def minutes():
    header = p("Riverside Community Garden<text:tab/><text:tab/>Committee meeting · 4 February 2025", "HeaderLine")
    footer = p(f"Minutes approved at the meeting of 4 March 2025<text:tab/><text:tab/>{PAGE_OF}", "FooterLine")
    actions, actions_styles = table(
        "Actions", [8.6, 4.0, 3.0], ["Action", "Who", "By"],
        [["Order seed potatoes and onion sets", "Hannah", "14 February"],
         ["Get three quotes for the new shed roof", "Marcus", "28 February"],
         ["Draft the spring newsletter", "Joy", "21 February"],
         ["Write to the council about the water supply", "Chair", "14 February"],
         ["Update the plot waiting list", "Secretary", "4 March"]], numeric_from=9)

    def item(number, title, paragraphs):
        return h(3, f"{number}. {title}") + "".join(p(t) for t in paragraphs)

    body = [
        p("Committee Meeting Minutes", "Title"),
        p("Tuesday 4 February 2025, 7.00 pm, in the garden pavilion", "Subtitle"),
        p('<text:span text:style-name="Strong">Present:</text:span> Eleanor Marsh (chair), Sam Whitfield '
          '(secretary), Hannah Cole (treasurer), Marcus Reid, Joy Adeyemi, Peter Lam.'),
        p('<text:span text:style-name="Strong">Apologies:</text:span> Ruth Bellamy.'),
        item(1, "Minutes of the last meeting", [
            "The minutes of the meeting of 7 January were agreed as a true record and signed by the chair."]),
        item(2, "Treasurer's report", [
            "Hannah reported a balance of £3,412.60 in the current account and £1,250 in the reserve account. "
            "Plot rents for the new season have been received from 41 of the 46 plot holders; reminders will go "
            "to the other five this week.",
            "The committee agreed to keep the annual rent at £35 for a full plot and £20 for a half plot."]),
        item(3, "Seeds and supplies", [
            "The bulk order from last year saved members about a third on seed potatoes. Hannah will place the "
            "same order this year, adding onion sets and green manure seed, which several members asked for."]),
        item(4, "The shed roof", [
            "Marcus showed photographs of the damage from the January storms. The felt has torn along the ridge "
            "and water is getting in above the tool racks. A temporary tarpaulin is in place.",
            "The committee agreed that Marcus should get three quotes for re-roofing, to be decided by email "
            "if they arrive before the next meeting."]),
        item(5, "Water supply", [
            "The standpipe at the river end of the site has failed again. The council is responsible for the "
            "supply; the chair will write to them asking for a repair before the growing season begins."]),
        item(6, "Spring open day", [
            "The open day will be on Saturday 12 April, from 11 am to 3 pm. Joy will include it in the spring "
            "newsletter, and Peter offered to run the seedling stall again. Volunteers for teas and tours "
            "should give their names to the secretary."]),
        item(7, "Any other business", [
            "Sam reported that there are now nine names on the waiting list. The committee asked him to check "
            "that everyone on the list still wants a plot.",
            "The meeting closed at 8.40 pm. The next meeting will be on Tuesday 4 March at 7.00 pm."]),
        h(3, "Action summary"),
        actions,
    ]
    layout = page_layout(header_height="0.6cm")
    return document("Committee Meeting Minutes, 4 February 2025", "".join(body), header, footer,
                    automatic=actions_styles, layout=layout)


def newsletter(png):
    body = [
        p("The Garden Gate", "Banner"),
        p("Newsletter of the Riverside Community Garden · Spring 2025", "BannerSub"),
        picture(png, 14.0, 7.84, "Volunteer hours per month"),
        p("Figure 1. Hours given by volunteers in the first half of the year.", "Caption"),
        '<text:section text:style-name="Columns" text:name="Articles">',
        h(2, "A record spring"),
        p("Thank you to everyone who turned out for the work parties this spring. Between January and June "
          "volunteers gave 510 hours to the garden, more than in the whole of last year. The new Saturday "
          "morning shift made all the difference: June alone saw 141 hours, and the orchard has never looked "
          "better."),
        h(2, "The new shed roof"),
        p("After the January storms tore the old felt, the committee chose the second of three quotes, and "
          "the new roof went on in March. The tool racks have dried out, and the rusty loppers have been "
          "replaced with a donated pair. Please hang tools back in their marked places."),
        h(2, "Seedling swap"),
        p("Bring your spare tomato, courgette and bean plants to the pavilion on the first Sunday of May "
          "and swap them for something new. Label your pots with the variety and the sowing date; last year "
          "somebody grew a very surprising pumpkin."),
        h(2, "Welcome"),
        p("We welcome six new plot holders this season, including the Year 4 class of Riverside Primary, who "
          "are growing potatoes and sunflowers on plot 12. Do say hello when you see them."),
        "</text:section>",
        p('<text:span text:style-name="Strong">Dates for your diary:</text:span> open day, Saturday 12 April; '
          'seedling swap, Sunday 4 May; summer barbecue, Saturday 19 July. Everyone is welcome, and bring a '
          'friend.', "Box"),
    ]
    return document("The Garden Gate, Spring 2025", "".join(body))


def render(svg_path, png_path):
    subprocess.run(["rsvg-convert", svg_path, "-o", png_path], check=True)


def convert(soffice_profile, source, out_dir, target):
    subprocess.run(["soffice", f"-env:UserInstallation=file://{soffice_profile}", "--headless", "--norestore",
                    "--convert-to", target, "--outdir", out_dir, source],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "resources", "Samples"))
    pictures = os.path.join(HERE, "samples")
    with tempfile.TemporaryDirectory() as work:
        lighthouse = os.path.join(work, "lighthouse.png")
        chart = os.path.join(work, "chart.png")
        render(os.path.join(pictures, "lighthouse.svg"), lighthouse)
        render(os.path.join(pictures, "chart.svg"), chart)
        documents = [
            ("Sample Letter", "doc", letter()),
            ("Sample Report", "docx", report()),
            ("Sample With Picture", "doc", with_picture(lighthouse)),
            ("Sample Checklist", "docx", checklist()),
            ("Sample Minutes", "doc", minutes()),
            ("Sample Newsletter", "docx", newsletter(chart)),
        ]
        os.makedirs(out, exist_ok=True)
        for name in os.listdir(out):
            os.remove(os.path.join(out, name))
        profile = os.path.join(work, "profile")
        for name, extension, xml in documents:
            source = os.path.join(work, name + ".fodt")
            with open(source, "w", encoding="utf-8") as f:
                f.write(xml)
            target = "doc:MS Word 97" if extension == "doc" else "docx:MS Word 2007 XML"
            convert(profile, source, out, target)
            if not os.path.exists(os.path.join(out, f"{name}.{extension}")):
                sys.exit(f"{name}.{extension} was not written")
            print(f"wrote {os.path.join(out, name + '.' + extension)}")
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
