/* kestro_demo OUTDIR: writes a small multi-page PDF (page sizes, page
 * boxes, rotation, page labels, viewer preferences, and text: the standard
 * fonts in several encodings, CJK fonts, kerning, spacing, slant,
 * decorations) into OUTDIR and prints its path. */
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "kestro.h"

namespace {

/* a caption at the top left of the current page */
void caption(PDF *p, const char *text, double height)
{
    int f = PDF_load_font(p, "Helvetica-Bold", 0, "winansi", "");
    PDF_setfont(p, f, 14);
    PDF_show_xy(p, text, 40, height - 50);
}

/* the 14 standard fonts, one line each */
void standard_fonts_page(PDF *p)
{
    static const char *const fonts[] = {
        "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
        "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
        "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"};
    PDF_begin_page_ext(p, 0, 0, "group=body width=a4.width height=a4.height");
    caption(p, "The standard fonts", 842);
    double y = 740;
    for (const char *name : fonts) {
        int f = PDF_load_font(p, name, 0, "winansi", "");
        PDF_setfont(p, f, 13);
        PDF_show_xy(p, name, 40, y);
        PDF_show(p, ": The quick brown fox jumps over the lazy dog. \xC4\xD6\xDC\xE9 \x80");
        y -= 30;
    }
    int sym = PDF_load_font(p, "Symbol", 0, "builtin", "");
    PDF_setfont(p, sym, 16);
    PDF_show_xy(p, "abgdepqlmn", 40, y);
    int zapf = PDF_load_font(p, "ZapfDingbats", 0, "builtin", "");
    PDF_setfont(p, zapf, 16);
    PDF_show_xy(p, "3456789:;<=", 40, y - 30);
    PDF_end_page_ext(p, "");
}

/* one font in several encodings; the texts are UTF-8 */
void encodings_page(PDF *p)
{
    static const struct {
        const char *encoding, *text;
    } lines[] = {
        {"winansi", "winansi: Grüße, naïve café — 50 €"},
        {"iso8859-2", "iso8859-2: Zażółć gęślą jaźń, Łódź"},
        {"macroman", "macroman: Crème brûlée à l’Œuvre"},
        {"cp1251", "cp1251: “quoted” – dash ‰"},
        {"unicode", "unicode: Łódź ő ž € ş Ğ"},
        {"pdfdoc", "pdfdoc: • † œ"},
    };
    PDF_begin_page_ext(p, 0, 0, "group=body width=a4.width height=a4.height");
    caption(p, "Encodings", 842);
    PDF_set_parameter(p, "textformat", "utf8");
    double y = 740;
    for (const auto &l : lines) {
        int f = PDF_load_font(p, "Times-Roman", 0, l.encoding, "");
        PDF_setfont(p, f, 18);
        PDF_show_xy(p, l.text, 40, y);
        y -= 36;
    }
    /* CJK fonts with Unicode CMaps */
    static const struct {
        const char *font, *cmap, *text;
    } cjk[] = {
        {"STSong-Light", "UniGB-UCS2-H", "中文文本"},
        {"HeiseiMin-W3", "UniJIS-UCS2-H", "日本語のテキスト"},
        {"HYGoThic-Medium", "UniKS-UCS2-H", "한국어"},
    };
    for (const auto &c : cjk) {
        int f = PDF_load_font(p, c.font, 0, c.cmap, "");
        PDF_setfont(p, f, 20);
        PDF_show_xy(p, c.text, 40, y);
        y -= 36;
    }
    PDF_set_parameter(p, "textformat", "auto");
    PDF_end_page_ext(p, "");
}

/* kerning, spacing, slant, decorations, fake bold and a top-down page */
void text_state_page(PDF *p)
{
    PDF_begin_page_ext(p, 0, 0, "group=body width=a4.width height=a4.height");
    caption(p, "Text state", 842);
    int f = PDF_load_font(p, "Helvetica", 0, "winansi", "");
    PDF_setfont(p, f, 28);
    PDF_show_xy(p, "AVATAR WAVE Toyota (kerned)", 40, 740);
    PDF_set_parameter(p, "kerning", "false");
    PDF_show_xy(p, "AVATAR WAVE Toyota (not kerned)", 40, 700);
    PDF_set_parameter(p, "kerning", "true");
    PDF_setfont(p, f, 16);
    PDF_set_value(p, "wordspacing", 8);
    PDF_show_xy(p, "word spacing of eight units", 40, 650);
    PDF_set_value(p, "wordspacing", 0);
    PDF_set_value(p, "charspacing", 3);
    PDF_show_xy(p, "character spacing of three", 40, 620);
    PDF_set_value(p, "charspacing", 0);
    PDF_set_value(p, "horizscaling", 150);
    PDF_show_xy(p, "horizontal scaling 150%", 40, 590);
    PDF_set_value(p, "horizscaling", 100);
    PDF_set_value(p, "italicangle", -12);
    PDF_show_xy(p, "slanted by twelve degrees", 40, 560);
    PDF_set_value(p, "italicangle", 0);
    PDF_set_parameter(p, "underline", "true");
    PDF_set_parameter(p, "strikeout", "true");
    PDF_show_xy(p, "underlined and struck out", 40, 530);
    PDF_set_parameter(p, "underline", "false");
    PDF_set_parameter(p, "strikeout", "false");
    PDF_set_parameter(p, "fakebold", "true");
    PDF_show_xy(p, "simulated bold", 40, 500);
    PDF_set_parameter(p, "fakebold", "false");
    PDF_set_value(p, "leading", 20);
    PDF_show_xy(p, "First line,", 40, 460);
    PDF_continue_text(p, "second line,");
    PDF_continue_text(p, "third line.");
    const double adv[] = {30, 30, 30, 30, 30};
    PDF_set_text_pos(p, 40, 380);
    PDF_xshow(p, "xshow", 5, adv);
    PDF_end_page_ext(p, "");

    PDF_begin_page_ext(p, 0, 0, "group=body width=a5.width height=a5.height topdown=true");
    f = PDF_load_font(p, "Times-Roman", 0, "winansi", "");
    PDF_setfont(p, f, 18);
    PDF_show_xy(p, "A top-down page: y runs downwards", 30, 50);
    PDF_continue_text(p, "and the next line is below.");
    PDF_end_page_ext(p, "");
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestro_demo OUTDIR\n");
        return 2;
    }
    struct stat st;
    if (stat(argv[1], &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "kestro_demo: '%s' is not a directory\n", argv[1]);
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/kestro_demo.pdf";

    PDF *p = PDF_new();
    if (p == nullptr) {
        std::fprintf(stderr, "kestro_demo: could not create the library object\n");
        return 1;
    }

    if (PDF_begin_document(p, path.c_str(), 0,
                           "compatibility=1.7 pagelayout=TwoColumnLeft "
                           "viewerpreferences={displaydoctitle fitwindow} "
                           "labels={{group=front style=r} {group=body style=D prefix={Part }}} "
                           "groups={front body}") == -1) {
        std::fprintf(stderr, "kestro_demo: %s\n", PDF_get_errmsg(p));
        PDF_delete(p);
        return 1;
    }

    /* two front pages (A5), then four body pages of different sizes */
    PDF_begin_page_ext(p, 0, 0, "group=front width=a5.width height=a5.height");
    PDF_end_page_ext(p, "");
    PDF_begin_page_ext(p, 0, 0, "group=front width=a5.width height=a5.height");
    PDF_end_page_ext(p, "");
    PDF_begin_page_ext(p, 0, 0,
                       "group=body width=a4.width height=a4.height "
                       "cropbox={20 20 575 822} bleedbox={10 10 585 832}");
    PDF_end_page_ext(p, "");
    PDF_begin_page_ext(p, 0, 0, "group=body width=letter.width height=letter.height rotate=90");
    PDF_end_page_ext(p, "");
    PDF_begin_page_ext(p, 0, 0, "group=body width=a4.height height=a4.width");
    PDF_suspend_page(p, "");
    PDF_begin_page_ext(p, 0, 0, "group=body width=a6.width height=a6.height trimbox={5 5 292 416}");
    PDF_end_page_ext(p, "");
    PDF_resume_page(p, "group=body pagenumber=3");
    PDF_end_page_ext(p, "label={style=A prefix={Annex }}");
    /* inserted as the first body page */
    PDF_begin_page_ext(p, 0, 0, "group=body pagenumber=1 width=a4.width height=a4.height");
    PDF_end_page_ext(p, "");

    standard_fonts_page(p);
    encodings_page(p);
    text_state_page(p);

    PDF_end_document(p, "openmode=thumbnails");
    int errnum = PDF_get_errnum(p);
    if (errnum != 0) {
        std::fprintf(stderr, "kestro_demo: error %d: %s\n", errnum, PDF_get_errmsg(p));
        PDF_delete(p);
        return 1;
    }
    PDF_delete(p);
    std::printf("%s\n", path.c_str());
    return 0;
}
