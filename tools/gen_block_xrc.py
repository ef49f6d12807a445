#!/usr/bin/env python3
"""Writes the block plug-in's embedded dialog resources.

One XRC document per user-interface language (English, German, Japanese),
each holding the four dialogs with the same controls in the same order; only
labels, dialog sizes and control positions and widths differ. The output is a
C++ raw string literal per language, included by block_plugin/xrc_resources.cpp:

    python3 tools/gen_block_xrc.py        # rewrites resources/block_plugin/xrc_*.inc
"""
import os
import sys
from xml.sax.saxutils import escape

LANGS = ("en", "de", "ja")
OUT = {"en": "xrc_engl.inc", "de": "xrc_deu.inc", "ja": "xrc_jpn.inc"}

# Control kinds and their toolkit classes.
KIND = {
    "box": "wxStaticBox",
    "radio": "wxRadioButton",
    "edit": "wxTextCtrl",
    "text": "wxStaticText",
    "check": "wxCheckBox",
    "button": "wxButton",
}

# A control: (name, kind, labels (en, de, ja) or None, pos, size, starts group,
#             {lang: (pos, size)} overrides).
def c(name, kind, labels, pos, size, group=False, **over):
    return dict(name=name, kind=kind, labels=labels, pos=pos, size=size, group=group, over=over)

OKCANCEL = (("OK", "OK", "OK"), ("Cancel", "Abbrechen", "キャンセル"))

DIALOGS = [
    dict(
        name="DLG_DIALOG_DUPLICATE",
        title=("Duplicate Blocks", "Blöcke duplizieren", "ブロックの一括複製"),
        size={"en": (350, 210), "de": (370, 210), "ja": (400, 210)},
        controls=[
            c("IDC_STATIC", "box", ("Duplicate which Blocks?", "Welche Blöcke duplizieren?", "複製するブロック"),
              (15, 10), (200, 80), de=((15, 10), (220, 80)), ja=((15, 10), (250, 80))),
            c("IDC_RADIO_SELECTED_BLOCKS", "radio", ("Selected Blocks", "Ausgewählte Blöcke", "選択されているブロック"),
              (24, 35), (160, 20), True, de=((24, 35), (190, 20)), ja=((24, 35), (220, 20))),
            c("IDC_RADIO_ALL_BLOCKS", "radio", ("All Blocks on this Page", "Alle Blöcke auf dieser Seite", "このページ上の全ブロック"),
              (24, 62), (160, 20), de=((24, 62), (190, 20)), ja=((24, 62), (220, 20))),
            c("IDC_STATIC", "box", ("Duplicate on which Pages?", "Auf welchen Seiten duplizieren?", "複製先ページ"),
              (15, 110), (325, 85), de=((15, 110), (345, 85)), ja=((15, 110), (375, 85))),
            c("IDC_RADIO_ALL_PAGES", "radio", ("All Pages", "Alle Seiten", "全ページ"), (24, 135), (240, 20), True),
            c("IDC_RADIO_FROM_PAGE", "radio", ("From:", "Von:", "ページ範囲:"), (24, 162), (60, 20),
              ja=((24, 162), (90, 20))),
            c("IDC_EDIT_FROM_PAGE", "edit", None, (90, 160), (65, 24), ja=((120, 160), (65, 24))),
            c("IDC_STATIC_TO_PAGE", "text", ("To:", "bis:", "～"), (165, 162), (20, 20), de=((165, 162), (25, 20)),
              ja=((195, 162), (20, 20))),
            c("IDC_EDIT_TO_PAGE", "edit", None, (195, 160), (65, 24), ja=((225, 160), (65, 24))),
            c("IDC_STATIC_OF", "text", ("of", "von", "(全)"), (270, 162), (16, 16), de=((270, 162), (25, 16)),
              ja=((300, 162), (30, 16))),
            c("IDC_STATIC_OF_PAGES", "text", ("NN", "dNN", "NN"), (290, 162), (45, 16), de=((300, 162), (55, 16)),
              ja=((335, 162), (50, 16))),
            c("wxID_OK", "button", OKCANCEL[0], (240, 18), (100, 24), de=((260, 18), (100, 24)), ja=((290, 18), (100, 24))),
            c("wxID_CANCEL", "button", OKCANCEL[1], (240, 48), (100, 24), de=((260, 48), (100, 24)), ja=((290, 48), (100, 24))),
        ],
    ),
    dict(
        name="DLG_DIALOG_EXPORT",
        title=("Export Blocks", "Blöcke exportieren", "ブロックの書き出し"),
        size={"en": (375, 495), "de": (400, 495), "ja": (425, 495)},
        controls=[
            c("IDC_STATIC", "box", ("Export Blocks from which Pages?", "Blöcke von welchen Seiten exportieren?", "読み込み元"),
              (15, 8), (345, 80), de=((15, 8), (370, 80)), ja=((15, 8), (395, 80))),
            c("IDC_RADIO_ALL_PAGES", "radio", ("All Pages", "Alle Seiten", "全ページ"), (24, 35), (250, 20), True),
            c("IDC_RADIO_FROM_PAGE", "radio", ("Pages from:", "Seiten von:", "ページ範囲:"), (24, 60), (110, 20),
              ja=((24, 60), (120, 20))),
            c("IDC_EDIT_FROM_PAGE", "edit", None, (135, 56), (60, 24), ja=((150, 56), (60, 24))),
            c("IDC_STATIC_TO_PAGE", "text", ("To:", "bis:", "～"), (200, 60), (20, 16), de=((200, 60), (25, 16)),
              ja=((215, 60), (20, 16))),
            c("IDC_EDIT_TO_PAGE", "edit", None, (225, 56), (60, 24), de=((230, 56), (60, 24)), ja=((240, 56), (60, 24))),
            c("IDC_STATIC_OF", "text", ("of", "von", "(全)"), (290, 60), (20, 16), de=((295, 60), (25, 16)),
              ja=((305, 60), (30, 16))),
            c("IDC_STATIC_OF_PAGES", "text", ("NN", "NN", "NN"), (310, 60), (60, 16), de=((325, 60), (60, 16)),
              ja=((340, 60), (60, 16))),
            c("IDC_STATIC", "box", ("Target", "Wohin exportieren?", "出力先"), (15, 110), (345, 220),
              de=((15, 110), (370, 220)), ja=((15, 110), (395, 220))),
            c("IDC_RADIO_TO_DOCUMENT", "radio", ("Open Document", "Geöffnetes Dokument", "現在開いている文書"),
              (24, 135), (190, 20), True, ja=((24, 135), (240, 20))),
            c("IDC_RADIO_TO_NEW_FILE", "radio", ("New File on Disk", "Neue Datei auf Festplatte", "新規ファイルを作成"),
              (24, 160), (310, 20), de=((24, 160), (335, 20)), ja=((24, 160), (360, 20))),
            c("IDC_RADIO_TO_FILE", "radio", ("Existing File on Disk", "Vorhandene Datei auf Festplatte", "既存ファイル"),
              (24, 185), (310, 20), de=((24, 185), (335, 20)), ja=((24, 185), (360, 20))),
            c("IDC_CHECK_REPLACE_FILES", "check", ("Replace existing Files", "Vorhandene Datei ersetzen", "既存ファイルに上書き"),
              (50, 210), (180, 20), de=((50, 210), (200, 20)), ja=((50, 210), (220, 20))),
            c("IDC_BUTTON_DEST_CHOOSE", "button", ("Choose", "Auswählen", "選択"), (248, 208), (100, 24),
              de=((273, 208), (100, 24)), ja=((298, 208), (100, 24))),
            c("IDC_EDIT_DESTINATION", "edit", None, (24, 235), (325, 24), de=((24, 235), (350, 24)),
              ja=((24, 235), (375, 24))),
            c("IDC_RADIO_DEST_ALL_PAGES", "radio", ("All Pages", "Alle Seiten", "全ページ"), (24, 275), (250, 20), True),
            c("IDC_RADIO_DEST_FROM_PAGE", "radio", ("Pages from:", "Seiten von:", "ページ範囲:"), (24, 300), (110, 20),
              ja=((24, 300), (120, 20))),
            c("IDC_EDIT_DEST_FROM_PAGE", "edit", None, (135, 295), (60, 24), ja=((150, 295), (60, 24))),
            c("IDC_STATIC_DEST_TO_PAGE", "text", ("To:", "bis:", "～"), (200, 300), (20, 16), de=((200, 300), (25, 16)),
              ja=((215, 300), (20, 16))),
            c("IDC_EDIT_DEST_TO_PAGE", "edit", None, (225, 295), (60, 24), de=((230, 295), (60, 24)),
              ja=((240, 295), (60, 24))),
            c("IDC_STATIC_DEST_OF", "text", ("of", "von", "(全)"), (290, 300), (20, 16), de=((295, 300), (25, 16)),
              ja=((305, 300), (30, 16))),
            c("IDC_STATIC_DEST_OF_PAGES", "text", ("", "", "NN"), (310, 300), (40, 16), de=((325, 300), (40, 16)),
              ja=((340, 300), (40, 16))),
            c("IDC_STATIC", "box", ("Export which Blocks?", "Welche Blöcke exportieren?", "書き出すブロック"),
              (15, 355), (345, 90), de=((15, 355), (370, 90)), ja=((15, 355), (395, 90))),
            c("IDC_RADIO_SELECTED_BLOCKS", "radio", ("Selected Blocks", "Ausgewählte Blöcke", "選択されているブロック"),
              (24, 385), (140, 20), True, de=((24, 385), (150, 20)), ja=((24, 385), (170, 20))),
            c("IDC_RADIO_ALL_BLOCKS", "radio", ("All Blocks", "Alle Blöcke", "全ブロック"), (24, 410), (140, 20),
              de=((24, 410), (150, 20)), ja=((24, 410), (170, 20))),
            c("IDC_CHECK_REPEAT_TEMPLATE", "check", ("Repeat Template", "Vorlage wiederholen", "テンプレートを繰り返す"),
              (180, 385), (170, 20), de=((185, 385), (195, 20)), ja=((200, 385), (205, 20))),
            c("IDC_CHECK_REPLACE_TEMPLATE", "check", ("Delete existing Blocks", "Vorhandene Blöcke löschen", "既存のブロックを削除"),
              (180, 410), (170, 20), de=((185, 410), (195, 20)), ja=((200, 410), (205, 20))),
            c("wxID_OK", "button", OKCANCEL[0], (85, 460), (100, 24), de=((95, 460), (100, 24)), ja=((110, 460), (100, 24))),
            c("wxID_CANCEL", "button", OKCANCEL[1], (195, 460), (100, 24), de=((205, 460), (100, 24)),
              ja=((220, 460), (100, 24))),
        ],
    ),
    dict(
        name="DLG_DIALOG_IMPORT",
        title=("Import Blocks", "Blöcke importieren", "ブロックの取り込み"),
        size={"en": (530, 190), "de": (530, 190), "ja": (580, 190)},
        controls=[
            c("IDC_STATIC", "text", ("From File:", "Aus Datei:", "次のファイルから:"), (15, 20), (72, 16),
              ja=((15, 20), (120, 16))),
            c("IDC_BUTTON_DEST_CHOOSE", "button", ("Choose", "Auswählen", "選択"), (215, 14), (100, 24),
              ja=((265, 14), (100, 24))),
            c("IDC_EDIT_DESTINATION", "edit", None, (15, 40), (300, 24), ja=((15, 40), (350, 24))),
            c("IDC_STATIC", "box", ("Pages", "Seiten", "ページ"), (15, 80), (300, 100), ja=((15, 80), (350, 100))),
            c("IDC_RADIO_ALL_PAGES", "radio", ("All Pages", "Alle Seiten", "全ページ"), (24, 110), (210, 20), True),
            c("IDC_RADIO_FROM_PAGE", "radio", ("From:", "Von:", "ページ範囲:"), (24, 144), (60, 20),
              ja=((24, 144), (100, 20))),
            c("IDC_EDIT_FROM_PAGE", "edit", None, (90, 140), (60, 24), ja=((130, 140), (60, 24))),
            c("IDC_STATIC_TO_PAGE", "text", ("To:", "bis:", "～"), (160, 144), (20, 20), de=((155, 144), (25, 20)),
              ja=((200, 144), (20, 20))),
            c("IDC_EDIT_TO_PAGE", "edit", None, (190, 140), (60, 24), ja=((230, 140), (60, 24))),
            c("IDC_STATIC_OF", "text", ("of", "von", "(全)"), (260, 144), (16, 20), de=((255, 144), (25, 20)),
              ja=((300, 144), (30, 20))),
            c("IDC_STATIC_OF_PAGES", "text", ("NN", "dNN", "NN"), (280, 144), (50, 20), de=((282, 144), (30, 20)),
              ja=((332, 144), (30, 20))),
            c("IDC_STATIC", "box", ("Mode", "Modus", "モード"), (320, 80), (200, 100), ja=((370, 80), (200, 100))),
            c("IDC_RADIO_SELECTED_BLOCKS", "radio", ("Selected Blocks", "Ausgewählte Blöcke", "選択されているブロック"),
              (330, 105), (140, 20), True, de=((330, 105), (180, 20)), ja=((380, 105), (180, 20))),
            c("IDC_RADIO_ALL_BLOCKS", "radio", ("All Blocks", "Alle Blöcke", "全ブロック"), (330, 130), (120, 20),
              de=((330, 130), (180, 20)), ja=((380, 130), (180, 20))),
            c("IDC_CHECK_REPEAT_TEMPLATE", "check", ("Repeat Template", "Vorlage wiederholen", "テンプレートを繰り返す"),
              (330, 155), (150, 20), de=((330, 155), (180, 20)), ja=((380, 155), (180, 20))),
            c("wxID_OK", "button", OKCANCEL[0], (420, 10), (100, 24), ja=((470, 10), (100, 24))),
            c("wxID_CANCEL", "button", OKCANCEL[1], (420, 40), (100, 24), ja=((470, 40), (100, 24))),
        ],
    ),
    dict(
        name="DLG_DIALOG_CONFIGURATION",
        title=("Preview Configuration", "Vorschau-Konfiguration", "プレビュー設定"),
        size={"en": (790, 300), "de": (850, 300), "ja": (790, 300)},
        controls=[
            c("IDC_STATIC", "box", ("Source", "Quelle", "読み込み元"), (15, 15), (360, 90), de=((15, 15), (390, 90))),
            c("IDC_RADIO_SOURCE_PAGE", "radio", ("Preview current page", "Vorschau der aktuellen Seite", "現在のページをプレビュー"),
              (30, 40), (190, 20), True, de=((30, 40), (250, 20)), ja=((30, 40), (250, 20))),
            c("IDC_RADIO_SOURCE_ALL_PAGES", "radio", ("Preview full document", "Vorschau des ganzen Dokuments", "文書全体をプレビュー"),
              (30, 70), (190, 20), de=((30, 70), (250, 20)), ja=((30, 70), (250, 20))),
            c("IDC_STATIC", "box", ("Destination", "Ziel", "書き出し先"), (15, 120), (360, 125), de=((15, 120), (390, 125))),
            c("IDC_RADIO_DEFAULT_OUTPUT", "radio",
              ("Same directory as the Block PDF", "Gleiches Verzeichnis wie Block-PDF", "ブロックPDFと同じディレクトリ"),
              (30, 150), (300, 20), True, de=((30, 150), (330, 20))),
            c("IDC_RADIO_EXT_FOLDER", "radio", ("Directory:", "Verzeichnis", "ディレクトリ:"), (30, 175), (100, 20),
              de=((30, 175), (120, 20)), ja=((30, 175), (120, 20))),
            c("IDC_BUTTON_BROWSE_EXT_FOLDER", "button", ("Browse...", "Suchen...", "参照..."), (260, 175), (100, 24),
              de=((290, 175), (100, 24))),
            c("IDC_EDIT_EXT_FOLDER", "edit", None, (30, 205), (330, 24), de=((30, 205), (360, 24))),
            c("IDC_STATIC", "box", ("Configuration", "Konfiguration", "設定"), (410, 15), (360, 230),
              de=((440, 15), (390, 230))),
            c("IDC_CHECK_AUTOSAVE", "check",
              ("Automatically save before Preview", "Vor Vorschau automatisch speichern", "プレビュー前に自動保存"),
              (425, 45), (320, 20), de=((455, 45), (350, 20))),
            c("IDC_CHECK_ADD_LAYER", "check",
              ("Add Block info layers and annotations", "Info-Ebenen und Annotationen für Blöcke erzeugen",
               "ブロック情報レイヤーと注釈を追加"),
              (425, 70), (340, 20), de=((455, 70), (370, 20))),
            c("IDC_CHECK_CLONE_PDFX", "check",
              ("Clone PDF/A-1b or PDF/X status of Block PDF", "PDF/A-1b- oder PDF/X-Status der Block-Datei klonen",
               "ブロックPDFのPDF/A-1bまたはPDF/X状態を複製"),
              (425, 95), (340, 20), de=((455, 95), (370, 20))),
            c("IDC_STATIC", "text", ("Configuration file:", "Konfigurationsdatei:", "設定ファイル:"), (425, 140), (130, 16),
              de=((455, 140), (140, 16))),
            c("IDC_BUTTON_CONFIG_LOAD", "button", ("Load...", "Laden...", "読み込み..."), (555, 140), (100, 24),
              de=((615, 140), (100, 24))),
            c("IDC_BUTTON_CONFIG_SAVE", "button", ("Save...", "Speichern...", "保存..."), (660, 140), (100, 24),
              de=((720, 140), (100, 24))),
            c("IDC_EDIT_CONFIG_FILE", "edit", None, (425, 170), (335, 24), de=((455, 170), (365, 24))),
            c("IDC_BUTTON_QFS_OPTIONS", "button", ("Advanced QFS Options...", "Erweiterte QFS-Optionen...", "高度なQFSオプション..."),
              (425, 210), (335, 24), de=((455, 210), (365, 24))),
            c("wxID_OK", "button", OKCANCEL[0], (290, 265), (100, 24), de=((320, 265), (100, 24))),
            c("wxID_CANCEL", "button", OKCANCEL[1], (410, 265), (100, 24), de=((440, 265), (100, 24))),
        ],
    ),
]


def xy(p):
    return "%d,%d" % p


def render(lang):
    li = LANGS.index(lang)
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">']
    for d in DIALOGS:
        out.append('  <object class="wxDialog" name="%s">' % d["name"])
        out.append('    <title>%s</title>' % escape(d["title"][li]))
        out.append('    <pos>0,0</pos>')
        out.append('    <size>%s</size>' % xy(d["size"][lang]))
        out.append('    <font>')
        out.append('      <size>8</size>')
        out.append('      <face>MS Sans Serif</face>')
        out.append('    </font>')
        out.append('    <style>wxDEFAULT_DIALOG_STYLE</style>')
        for ctl in d["controls"]:
            pos, size = ctl["over"].get(lang, (ctl["pos"], ctl["size"]))
            out.append('    <object class="%s" name="%s">' % (KIND[ctl["kind"]], ctl["name"]))
            if ctl["labels"] is not None:
                label = ctl["labels"][li]
                assert "_" not in label and "&" not in label, label  # XRC mnemonic characters
                out.append('      <label>%s</label>' % escape(label))
            if ctl["kind"] == "edit":
                out.append('      <value></value>')
            out.append('      <pos>%s</pos>' % xy(pos))
            out.append('      <size>%s</size>' % xy(size))
            if ctl["group"]:
                out.append('      <style>wxRB_GROUP</style>')
            out.append('    </object>')
        out.append('  </object>')
    out.append('</resource>')
    return "\n".join(out) + "\n"


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "block_plugin")
    names = [[ctl["name"] for ctl in d["controls"]] for d in DIALOGS]
    for d, n in zip(DIALOGS, names):
        assert len(n) == len(d["controls"])
    for lang in LANGS:
        text = render(lang)
        assert ")XRC\"" not in text
        path = os.path.join(root, OUT[lang])
        with open(path, "w", encoding="utf-8") as f:
            f.write("// Generated by tools/gen_block_xrc.py; do not edit.\n")
            f.write('R"XRC(' + text + ')XRC"\n')
        print("%s: %d bytes" % (path, len(text.encode("utf-8"))), file=sys.stderr)


if __name__ == "__main__":
    main()
