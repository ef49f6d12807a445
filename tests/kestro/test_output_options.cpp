/* The document options crossed with the kinds of content, through the
 * public interface: one table of cells.  Each content is written once per
 * setting; where the setting forbids the content, the numbered refusal of
 * the call that asks for it holds; every document written passes qpdf,
 * Ghostscript and MuPDF, renders its pages like the same content written
 * without options, keeps its fonts, images, text, annotations and
 * bookmarks, uses nothing newer than the version it claims, is no larger
 * optimized than written without object streams, and passes Preflight
 * where it claims PDF/A-1b.  One test case per group of contents, so that
 * ctest runs them side by side; the checkers run once per file, MuPDF's
 * rendering serves as its check, and Ghostscript, pikepdf and Preflight
 * read all files of a group in one run each.  With KESTRO_SWEEP_KEEP set
 * to a directory, every file written is kept there (the optimizer's fuzz
 * target is seeded with them). */
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../jov/jov_testkit.h"
#include "doc_testkit.h"
#include "pdf_readers.h"
#include "testkit.h"

namespace {

/* What a setting promises, beyond the common checks. */
enum : unsigned {
    // Each value is a bit of its own, so a setting can combine them: same_pixels | no_larger is 1
    // | 4 = 5. The next free value is 64.
    same_pixels = 1,    /* every pixel as without options */
    // Takes the file out of the Ghostscript batch only; qpdf, MuPDF, pdftotext and pikepdf still
    // read it.
    no_gs = 2,          /* AES-256 revision 5: Debian's Ghostscript crashes on any */
    // Compared by file size with the cell of the setting named "objectstreams none" for the same
    // content.
    no_larger = 4,      /* not larger than the content without object streams */
    claims_pdfa = 8,    /* Preflight judges it */
    rgb_intent = 16,    /* an sRGB output intent is loaded at the start */
    cmyk_intent = 32,   /* a CMYK output intent is loaded at the start */
};

// The name does more than label a failure: it becomes part of the file name, it is matched against
// the refusal table, and its beginning decides whether "pdfa*" or "pdfx*" applies. An empty
// password stands for an unencrypted file throughout the test.
struct Setting {
    const char *name;
    const char *options;   /* of PDF_begin_document */
    const char *password;  /* the user password, when encrypted */
    unsigned flags;
};

// The entry without options must stay first, since its file is the reference the others of a
// content are compared with, and the test asserts it by address. "objectstreams none" is looked up
// by name. Encrypted settings must use the user password u, because Ghostscript and pikepdf get
// that one password for the whole batch. The word "tagged" in the options also makes write_cell()
// open a root element.
const Setting settings[] = {
    {"none", "", "", 0},
    {"optimize", "optimize", "", same_pixels | no_larger},
    {"linearize", "linearize", "", same_pixels},
    {"optimize linearize", "optimize linearize", "", same_pixels},
    {"objectstreams other", "objectstreams={other}", "", same_pixels},
    {"objectstreams none", "objectstreams={none}", "", same_pixels},
    {"1.3", "compatibility=1.3", "", 0},
    {"1.4", "compatibility=1.4", "", 0},
    {"1.5", "compatibility=1.5", "", 0},
    {"1.6", "compatibility=1.6", "", 0},
    {"1.7ext3", "compatibility=1.7ext3", "", 0},
    {"1.7ext8", "compatibility=1.7ext8", "", 0},
    {"2.0", "compatibility=2.0", "", 0},
    {"aes256 r5", "compatibility=1.7ext3 userpassword=u masterpassword=m", "u", same_pixels | no_gs},
    {"aes256 r6", "compatibility=1.7ext8 userpassword=u masterpassword=m", "u", same_pixels},
    {"pdfx4", "pdfx=PDF/X-4", "", cmyk_intent},
    {"pdfa1b", "pdfa=PDF/A-1b:2005", "", claims_pdfa | rgb_intent},
    {"pdfa1b cmyk", "pdfa=PDF/A-1b:2005", "", claims_pdfa | cmyk_intent},
    {"tagged", "tagged=true", "", 0},
    {"flush none", "flush=none", "", same_pixels},
    {"flush content", "flush=content", "", same_pixels},
    {"flush heavy", "flush=heavy", "", same_pixels},
    {"optimize linearize aes256 r6",
     "optimize linearize compatibility=1.7ext8 userpassword=u masterpassword=m", "u", same_pixels},
    {"linearize objectstreams", "linearize objectstreams={other}", "", same_pixels},
    {"pdfa1b optimize", "pdfa=PDF/A-1b:2005 optimize", "", claims_pdfa | rgb_intent},
    {"pdfa1b linearize", "pdfa=PDF/A-1b:2005 linearize", "", claims_pdfa | rgb_intent},
    {"pdfx4 optimize linearize", "pdfx=PDF/X-4 optimize linearize", "", cmyk_intent},
    {"tagged optimize linearize", "tagged=true optimize linearize", "", 0},
};

/* Files the contents draw from, made once per process. */
class Material {
public:
    // A local static is built on first use and lives until the process ends, so the cells of a
    // group share one directory. Test cases that ctest runs as separate processes each make their
    // own files.
    static Material &get()
    {
        static Material m;
        return m;
    }
    /* name: what make() writes under it */
    std::string file(const std::string &name)
    {
        // A material is made on the first request and found again under its name afterwards. With
        // one cell per setting, a content would otherwise run convert again for every one of them.
        auto it = made.find(name);
        if (it != made.end())
            return it->second;
        std::string path = dir.file(name);
        // make() reports nothing back, and the path is returned whether or not one of its branches
        // matched. A new material therefore needs a branch there under exactly the name the
        // contents use.
        make(name, path);
        made[name] = path;
        return path;
    }

private:
    void make(const std::string &name, const std::string &path);
    TempDir dir;
    std::map<std::string, std::string> made;
};

// The three bytes in the begin attribute are the UTF-8 byte order mark, which tells an XMP reader
// the packet's encoding. The split literals keep C++ from reading a following letter as part of a
// hexadecimal escape where one could be, and join into one string.
const char *const xmp_packet =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
    "<dc:subject><rdf:Bag><rdf:li>sweep</rdf:li></rdf:Bag></dc:subject>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>\n";

/* One document being written: the library object and the strings its
 * calls use (kept here, since an error raised leaves the drawing by a
 * jump), and the first refusal met. */
struct Cell {
    // Valid only while write_cell() runs. It is deleted and set to null before the cell is
    // returned.
    PDF *p = nullptr;
    const Setting *setting = nullptr;
    // 0 means that nothing was refused. The first number stays, since a refused call often makes
    // the ones after it fail too, with errors that say less.
    int refused = 0;
    // Written in two ways: chk() sets it together with the error number, and step() sets it before
    // a call that reports failure by raising an error. When the catch block records an error, this
    // still names the last step announced, which may lie some calls back.
    std::string at;           /* the call refused */
    std::string message;
    std::string endopts;      /* of PDF_end_document */
    // A deque, because push_back leaves existing elements where they are, so the pointers s() has
    // handed out stay valid. In a vector a growing array would move the strings, and a short
    // string kept inside its object would move with it.
    std::deque<std::string> strings;

    // Builds the text into the cell, so it outlives the statement. Option lists are made in a
    // statement of their own before the library call, so no temporary string is alive when that
    // call jumps.
    const char *s(const std::string &text)
    {
        strings.push_back(text);
        return strings.back().c_str();
    }
    const char *file(const char *name) { return s(Material::get().file(name)); }
    /* a handle, or -1 after recording the refusal */
    int chk(const char *what, int handle)
    {
        // The number and message are read at once, before another library call can replace them.
        // Later refusals of the same cell pass through without a record.
        if (handle == -1 && refused == 0) {
            refused = PDF_get_errnum(p);
            at = what;
            message = PDF_get_errmsg(p);
        }
        // Handed on unchanged, so a call can be wrapped where its handle is used, and the caller
        // still tests for -1 itself.
        return handle;
    }
    void step(const char *what) { at = what; }
    /* RGB under a CMYK output intent: sRGB as the page's default RGB */
    int srgb = -1;
    void page(const char *opts = "", double w = 300, double h = 200)
    {
        step("PDF_begin_page_ext");
        // With a profile handle of 1, page("label={style=r}") passes "label={style=r}
        // defaultrgb=1". Contents that draw RGB thus need no special case for the CMYK settings,
        // provided they open their pages through this method.
        if (srgb != -1)
            opts = s(std::string(opts) + " defaultrgb=" + std::to_string(srgb));
        PDF_begin_page_ext(p, w, h, opts);
    }
    void end_page() { PDF_end_page_ext(p, ""); }
    /* a font embedded (fonts of the system by file name) */
    int font(const char *name, const char *file, const char *enc = "unicode")
    {
        // The entry has the form name=path, such as DejaVuSans=/usr/share/..., and is set before
        // the load that looks the name up. Without a file the font name is left to the library to
        // resolve.
        const char *outline = file != nullptr ? s(std::string(name) + "=" + file) : nullptr;
        if (outline != nullptr)
            PDF_set_parameter(p, "FontOutline", outline);
        return chk("PDF_load_font", PDF_load_font(p, name, 0, enc, "embedding"));
    }
    void label(int f, const char *text, double x = 20, double y = 170)
    {
        // On the usual 300 by 200 page the default position puts the line near the top left, clear
        // of what a content draws below.
        PDF_setfont(p, f, 14);
        PDF_show_xy(p, text, x, y);
    }
};

// Paths of installed system packages. Where a font is missing, chk() records the refusal of
// PDF_load_font and the cell fails as one without a document.
const char *const dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *const nimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char *const noto_cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char *const noto_arab = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
// The refusal table expects error 2250 for importing this file under 1.3 and 1.4 but not under
// 1.5. Another file in its place needs the same PDF version, or those rows must change.
const char *const third_party = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";

void Material::make(const std::string &name, const std::string &path)
{
    // The format is given as a prefix because the file is called after the material and has no
    // extension to go by. The quotes are needed for names with a blank, such as "png alpha".
    if (name == "jpeg")
        run("convert -size 64x48 gradient:red-blue -quality 90 jpeg:'" + path + "'");
    else if (name == "png alpha")
        run("convert -size 64x48 gradient:green-yellow -alpha set -channel A -fx 'i/w' png32:'" + path + "'");
    else if (name == "tiff")
        run("convert -size 64x48 gradient:blue-white -depth 8 -compress lzw tiff:'" + path + "'");
    else if (name == "bits") {
        // 32 rows of 4 bytes make 128 bytes, the 32 by 32 pixels at one bit that the contents
        // declare. Row 0 is 0F F0 0F F0. From row 4 on y / 4 is 1 and the bytes swap to F0 0F F0
        // 0F, so the pattern turns over every 4 rows and a shifted or inverted image shows.
        std::string bits;
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 4; x++)
                bits += (char) ((y / 4 + x) % 2 ? 0xF0 : 0x0F);
        write_file(path, bits);
    } else if (name == "rgb") {
        // 32 * 32 * 3 = 3072 bytes, matching width, height and components in the image mask
        // content. Red wraps around at 256 (i = 37 gives 259, stored as 3), green falls from 255
        // to 0 over the image, and blue runs from 0 to 248 along each row.
        std::string px;
        for (int i = 0; i < 32 * 32; i++) {
            px += (char) (i * 7);
            px += (char) (255 - i / 4);
            px += (char) (i % 32 * 8);
        }
        write_file(path, px);
    } else if (name == "xmp") {
        write_file(path, xmp_packet);
    } else if (name == "attachment") {
        write_file(path, "attached to the sweep\n");
    } else if (name == "own pdf") {
        /* a page of the library's own, text and a shading */
        PDF *p = PDF_new();
        // Version 1.4 is what the refusal table counts on: importing this file is refused under
        // 1.3 and accepted from 1.4 on.
        PDF_begin_document(p, path.c_str(), 0, "compatibility=1.4");
        PDF_set_parameter(p, "FontOutline", (std::string("DejaVuSans=") + dejavu).c_str());
        int f = PDF_load_font(p, "DejaVuSans", 0, "unicode", "embedding");
        PDF_begin_page_ext(p, 200, 150, "");
        PDF_setfont(p, f, 16);
        PDF_show_xy(p, "Imported own", 10, 120);
        int sh = PDF_shading(p, "axial", 0, 0, 200, 0, 0, 0, 1, 0, "");
        // The clip is set between save and restore, so the shading is confined to the rectangle
        // and the clip ends with it.
        PDF_save(p);
        PDF_rect(p, 10, 10, 180, 90);
        PDF_clip(p);
        PDF_shfill(p, sh);
        PDF_restore(p);
        PDF_end_page_ext(p, "");
        PDF_end_document(p, "");
        PDF_delete(p);
    } else if (name == "devicen" || name == "functions" || name == "properties") {
        // The material's name is passed on as the kind of file wanted, so these three must be
        // names nested_dict_pdf() knows.
        write_file(path, jovtest::nested_dict_pdf(name));
    }
}

/* The kinds of content; each draws its pages (one or two) on the cell. */
struct Content {
    // Must equal an entry of groups letter for letter. A content with another group is picked up
    // by no test case.
    const char *group;    /* the test case that writes it */
    const char *name;
    // A plain function pointer, so the lambdas in the table capture nothing and keep what must
    // last in the cell. A drawing that meets no refusal has to leave its pages, patterns and
    // templates ended, because write_cell() goes on to end the document. After a refusal it may
    // return early.
    void (*draw)(Cell &c);
};

// The index is the test parameter and the word becomes the end of the test's name, so an entry may
// hold only letters, digits and underscores.
const char *const groups[] = {"colours", "graphics", "text", "images", "imports", "hypertext"};

void fill_rect(Cell &c, double x, double y)
{
    PDF_rect(c.p, x, y, 60, 60);
    PDF_fill(c.p);
}

/* an image file placed at (20, 20), or the refusal */
void image_page(Cell &c, const char *type, const char *material, const char *opts)
{
    c.page();
    // The handle is checked before use, and the page is ended in both cases. A 64 by 48 image
    // scaled by 3.125 fills the 200 by 150 box exactly, while the square 1-bit image is limited by
    // the height and becomes 150 by 150.
    int img = c.chk("PDF_load_image", PDF_load_image(c.p, type, c.file(material), 0, opts));
    if (img != -1) {
        PDF_fit_image(c.p, img, 20, 20, "boxsize={200 150} fitmethod=meet");
        PDF_close_image(c.p, img);
    }
    c.end_page();
}

/* page 1 of a PDF file placed twice */
void import_page(Cell &c, const char *file)
{
    c.page();
    int doc = c.chk("PDF_open_jov_document", PDF_open_jov_document(c.p, file, 0, ""));
    // The page is ended even though the cell has failed, and nothing was opened that would need
    // closing.
    if (doc == -1)
        return c.end_page();
    int pg = c.chk("PDF_open_jov_page", PDF_open_jov_page(c.p, doc, 1, ""));
    if (pg != -1) {
        // The two boxes span 10 to 140 and 160 to 290 on a page 300 wide, so the copies stand side
        // by side. The page handle is closed before the document it came from.
        PDF_fit_jov_page(c.p, pg, 10, 10, "boxsize={130 180} fitmethod=meet");
        PDF_fit_jov_page(c.p, pg, 160, 10, "boxsize={130 180} fitmethod=meet");
        PDF_close_jov_page(c.p, pg);
    }
    PDF_close_jov_document(c.p, doc);
    c.end_page();
}

// The name is the key to the refusal and reader fault tables, the document's title and the first
// part of the file name. Renaming a content means renaming it in those tables, and two names must
// still differ after content_name() has replaced their blanks and signs.
const Content contents[] = {
    {"colours", "device colours",
     [](Cell &c) {
         // The three device colour spaces share a page, so one of them is enough to have the
         // content refused. With an sRGB intent in PDF/A it is the CMYK square, hence 3324 in the
         // table. Under the CMYK intent the RGB parts pass because page() adds the default RGB.
         c.page();
         PDF_setcolor(c.p, "fill", "gray", 0.4, 0, 0, 0);
         fill_rect(c, 10, 10);
         PDF_setcolor(c.p, "fill", "rgb", 0.9, 0.2, 0.1, 0);
         fill_rect(c, 80, 10);
         PDF_setcolor(c.p, "fill", "cmyk", 0.1, 0.8, 0.1, 0.1);
         fill_rect(c, 150, 10);
         PDF_setcolor(c.p, "stroke", "rgb", 0, 0, 1, 0);
         PDF_setlinewidth(c.p, 4);
         PDF_moveto(c.p, 10, 120);
         PDF_lineto(c.p, 280, 150);
         PDF_stroke(c.p);
         c.end_page();
     }},
    {"colours", "spot colour",
     [](Cell &c) {
         c.page();
         PDF_setcolor(c.p, "fill", "rgb", 0.9, 0.1, 0.2, 0);
         int spot = c.chk("PDF_makespotcolor", PDF_makespotcolor(c.p, "Sweep Red", 0));
         if (spot != -1) {
             PDF_setcolor(c.p, "fill", "spot", spot, 0.7, 0, 0);
             fill_rect(c, 20, 20);
         }
         c.end_page();
     }},
    {"colours", "lab colour",
     [](Cell &c) {
         c.page();
         // PDF_setcolor returns no handle to check, so a refusal arrives as a raised error. The
         // step announced here gives the catch block a call to name.
         c.step("PDF_setcolor lab");
         PDF_setcolor(c.p, "fill", "lab", 50, 20, 30, 0);
         fill_rect(c, 20, 20);
         c.end_page();
     }},
    {"colours", "iccbased colour",
     [](Cell &c) {
         int icc = c.chk("PDF_load_iccprofile",
                         PDF_load_iccprofile(c.p, "sRGB", 0, "usage=iccbased"));
         c.page();
         if (icc != -1) {
             // This selects the profile that the colour space iccbasedrgb of the next call refers
             // to, so it has to come before that call.
             PDF_set_value(c.p, "setcolor:iccprofilergb", icc);
             c.step("PDF_setcolor iccbasedrgb");
             PDF_setcolor(c.p, "fill", "iccbasedrgb", 0.2, 0.6, 0.3, 0);
             fill_rect(c, 20, 20);
         }
         c.end_page();
     }},
    {"imports", "devicen imported", [](Cell &c) { import_page(c, c.file("devicen")); }},
    {"imports", "functions and properties imported",
     [](Cell &c) {
         import_page(c, c.file("functions"));
         // Each import writes a page of its own, which makes two. The second is left out after a
         // refusal, since the cell's result is already settled.
         if (c.refused == 0)
             import_page(c, c.file("properties"));
     }},
    {"graphics", "axial and radial shadings",
     [](Cell &c) {
         c.page();
         /* a shading starts from the fill colour */
         PDF_setcolor(c.p, "fill", "rgb", 0, 0, 1, 0);
         // The axis runs from x = 10 to x = 140, the width of the rectangle clipped to below. The
         // radial shading has both centres at (220, 100) and ends at radius 60, the circle of its
         // clip.
         int a = c.chk("PDF_shading", PDF_shading(c.p, "axial", 10, 0, 140, 0, 1, 0, 0, 0, ""));
         int r = c.chk("PDF_shading", PDF_shading(c.p, "radial", 220, 100, 220, 100, 0, 0, 0, 0,
                                                  "r0=0 r1=60 extend0 extend1"));
         if (a != -1 && r != -1) {
             PDF_save(c.p);
             PDF_rect(c.p, 10, 10, 130, 180);
             PDF_clip(c.p);
             PDF_shfill(c.p, a);
             PDF_restore(c.p);
             PDF_save(c.p);
             PDF_circle(c.p, 220, 100, 60);
             PDF_clip(c.p);
             PDF_shfill(c.p, r);
             PDF_restore(c.p);
         }
         c.end_page();
     }},
    {"graphics", "shading and tiling patterns",
     [](Cell &c) {
         // The tile is defined before the page opens. Its last argument asks for a pattern with
         // colours of its own, which is why the green is set inside and no colour is given when
         // the pattern is selected.
         int tile = c.chk("PDF_begin_pattern", PDF_begin_pattern(c.p, 10, 10, 10, 10, 1));
         if (tile == -1)
             return;
         PDF_setcolor(c.p, "fill", "rgb", 0, 0.5, 0, 0);
         PDF_circle(c.p, 5, 5, 3);
         PDF_fill(c.p);
         PDF_end_pattern(c.p);
         c.page();
         PDF_setcolor(c.p, "fill", "rgb", 1, 1, 0, 0);
         int sh = c.chk("PDF_shading", PDF_shading(c.p, "axial", 150, 0, 290, 0, 0, 0, 1, 0, ""));
         // A refused shading is not passed on to PDF_shading_pattern, and the page is still
         // finished with the tiling alone.
         int pat = sh == -1 ? -1 : c.chk("PDF_shading_pattern", PDF_shading_pattern(c.p, sh, ""));
         PDF_setcolor(c.p, "fill", "pattern", tile, 0, 0, 0);
         PDF_rect(c.p, 10, 10, 130, 180);
         PDF_fill(c.p);
         if (pat != -1) {
             PDF_setcolor(c.p, "fill", "pattern", pat, 0, 0, 0);
             PDF_rect(c.p, 150, 10, 140, 180);
             PDF_fill(c.p);
         }
         c.end_page();
     }},
    {"graphics", "transparent gstate",
     [](Cell &c) {
         c.page();
         int gs = c.chk("PDF_create_gstate",
                        PDF_create_gstate(c.p, "opacityfill=0.5 blendmode=Multiply"));
         PDF_setcolor(c.p, "fill", "rgb", 1, 0, 0, 0);
         fill_rect(c, 20, 20);
         if (gs != -1) {
             PDF_set_gstate(c.p, gs);
             PDF_setcolor(c.p, "fill", "rgb", 0, 0, 1, 0);
             // The second square covers 50 to 110 in both directions and the first 20 to 80, so
             // they overlap from 50 to 80. Only there do opacity and blend mode act on another
             // colour and not on the white page.
             fill_rect(c, 50, 50);
         }
         c.end_page();
     }},
    {"graphics", "opaque gstate and clipping",
     [](Cell &c) {
         c.page();
         // Line width, join and flatness involve no transparency, so unlike the content before it
         // this one has no row in the refusal table and must be written under every setting.
         int gs = c.chk("PDF_create_gstate",
                        PDF_create_gstate(c.p, "linewidth=6 linejoin=1 flatness=2"));
         if (gs != -1)
             PDF_set_gstate(c.p, gs);
         PDF_save(c.p);
         PDF_circle(c.p, 150, 100, 70);
         PDF_clip(c.p);
         PDF_setcolor(c.p, "fill", "rgb", 0.2, 0.7, 0.2, 0);
         PDF_rect(c.p, 0, 0, 300, 120);
         PDF_fill(c.p);
         // Ends the circular clip, which would otherwise cut the frame stroked next. The line
         // width of 6 survives, because the graphics state was set before PDF_save.
         PDF_restore(c.p);
         PDF_rect(c.p, 30, 30, 240, 140);
         PDF_stroke(c.p);
         c.end_page();
     }},
    {"text", "core font text",
     [](Cell &c) {
         c.page();
         // Loaded without the embedding option, which is what the PDF/A and PDF/X rows of the
         // refusal table for this content rest on. The fonts loaded through font() are embedded.
         int f = c.chk("PDF_load_font", PDF_load_font(c.p, "Helvetica-Bold", 0, "winansi", ""));
         if (f != -1)
             c.label(f, "Core font Helvetica");
         c.end_page();
     }},
    {"text", "truetype text",
     [](Cell &c) {
         c.page();
         int f = c.font("DejaVuSans", dejavu);
         if (f != -1)
             c.label(f, "TrueType D\xC3\xA9j\xC3\xA0 Vu \xE2\x82\xAC");
         c.end_page();
     }},
    {"text", "opentype cff text",
     [](Cell &c) {
         c.page();
         // Names winansi where the other calls of font() take its default, unicode, so that an
         // OpenType font is also written through an 8-bit encoding.
         int f = c.font("NimbusSans-Regular", nimbus, "winansi");
         if (f != -1)
             c.label(f, "OpenType CFF Nimbus");
         c.end_page();
     }},
    {"text", "cid font text",
     [](Cell &c) {
         c.page();
         int f = c.font("NotoSansCJKjp-Regular", noto_cjk);
         if (f != -1) {
             PDF_set_parameter(c.p, "textformat", "utf8");
             c.label(f, "CID \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
         }
         c.end_page();
     }},
    {"text", "shaped text",
     [](Cell &c) {
         c.page();
         int f = c.font("NotoSansArabic", noto_arab);
         const char *opts = c.s("font " + std::to_string(f) + " fontsize 24 textformat utf8 shaping script _auto");
         if (f != -1)
             PDF_fit_textline(c.p, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85", 0,
                              20, 100, opts);
         c.end_page();
     }},
    {"text", "textflow",
     [](Cell &c) {
         c.page();
         int f = c.font("DejaVuSans", dejavu);
         if (f == -1)
             return c.end_page();
         // The line break in the text starts the second paragraph. Leading of 120% on 12 points is
         // 14.4 points, so the 160 points of height in the box hold about 11 lines, more than this
         // text needs.
         const char *text = "A Textflow of several lines, set in a box with its words wrapped "
                            "where the box ends, and a second paragraph.\nHere it is.";
         const char *opts = c.s("font " + std::to_string(f) + " fontsize 12 leading 120%");
         int tf = c.chk("PDF_create_textflow", PDF_create_textflow(c.p, text, 0, opts));
         if (tf != -1) {
             PDF_fit_textflow(c.p, tf, 20, 20, 280, 180, "");
             PDF_delete_textflow(c.p, tf);
         }
         c.end_page();
     }},
    {"images", "jpeg image", [](Cell &c) { image_page(c, "jpeg", "jpeg", ""); }},
    {"images", "png with alpha", [](Cell &c) { image_page(c, "png", "png alpha", ""); }},
    {"images", "tiff image", [](Cell &c) { image_page(c, "tiff", "tiff", ""); }},
    {"images", "1-bit image",
     [](Cell &c) { image_page(c, "raw", "bits", "width=32 height=32 components=1 bpc=1"); }},
    {"images", "image mask",
     [](Cell &c) {
         c.page();
         // The mask is loaded first because its handle is written into the options of the image it
         // masks. If it is refused, those options are built but not used.
         int mask = c.chk("PDF_load_image", PDF_load_image(c.p, "raw", c.file("bits"), 0,
                                                           "width=32 height=32 components=1 bpc=1 mask"));
         const char *rgb = c.file("rgb");
         const char *opts = c.s("width=32 height=32 components=3 bpc=8 masked=" + std::to_string(mask));
         int img = mask == -1 ? -1 : c.chk("PDF_load_image", PDF_load_image(c.p, "raw", rgb, 0, opts));
         if (img != -1) {
             PDF_fit_image(c.p, img, 20, 20, "scale=4");
             PDF_close_image(c.p, img);
         }
         c.end_page();
     }},
    {"graphics", "template used twice",
     [](Cell &c) {
         int t = c.chk("PDF_begin_template_ext", PDF_begin_template_ext(c.p, 100, 80, ""));
         if (t == -1)
             return;
         // A template is drawn outside any page, so the default RGB that page() adds does not
         // reach these colours. That is why the table has this content refused under the CMYK
         // intents, though RGB drawn on a page passes there.
         PDF_setcolor(c.p, "fill", "rgb", 0.8, 0.4, 0, 0);
         PDF_rect(c.p, 0, 0, 100, 80);
         PDF_fill(c.p);
         PDF_setcolor(c.p, "stroke", "rgb", 0, 0, 0.6, 0);
         PDF_moveto(c.p, 0, 0);
         PDF_lineto(c.p, 100, 80);
         PDF_stroke(c.p);
         PDF_end_template_ext(c.p, 0, 0);
         c.page();
         PDF_fit_image(c.p, t, 20, 20, "");
         PDF_fit_image(c.p, t, 160, 80, "rotate=10");
         c.end_page();
     }},
    {"imports", "own pdf imported", [](Cell &c) { import_page(c, c.file("own pdf")); }},
    {"imports", "third-party pdf imported", [](Cell &c) { import_page(c, third_party); }},
    {"imports", "filled blocks",
     [](Cell &c) {
         int f = c.font("DejaVuSans", dejavu);
         if (f == -1)
             return;
         const char *tmpl = c.s(std::string(KESTRO_TEST_DATA) + "/blockfill/template.pdf");
         int doc = c.chk("PDF_open_jov_document", PDF_open_jov_document(c.p, tmpl, 0, ""));
         if (doc == -1)
             return;
         int pg = c.chk("PDF_open_jov_page", PDF_open_jov_page(c.p, doc, 1, ""));
         // The output page is opened only after the template's page could be, so a refusal on the
         // way leaves no page to end. It has the A4 size of 595 by 842 instead of the usual 300 by
         // 200.
         if (pg != -1) {
             c.page("", 595, 842);
             PDF_fit_jov_page(c.p, pg, 0, 0, "");
             const char *fopt = c.s("font " + std::to_string(f));
             // The block names must exist in template.pdf. The result goes through chk() only to
             // record a failure, as there is no handle to keep.
             c.chk("PDF_fill_textblock",
                   PDF_fill_textblock(c.p, pg, "name", "Anna Lindqvist", 0, fopt));
             c.chk("PDF_fill_textblock",
                   PDF_fill_textblock(c.p, pg, "greeting", "Dear Anna, your trip is confirmed.", 0, fopt));
             c.end_page();
             PDF_close_jov_page(c.p, pg);
         }
         PDF_close_jov_document(c.p, doc);
     }},
    {"hypertext", "annotations",
     [](Cell &c) {
         c.page();
         PDF_setcolor(c.p, "fill", "rgb", 0.5, 0.5, 0.9, 0);
         fill_rect(c, 10, 10);
         // Announced once for the calls that follow, so an error raised by one of the later
         // annotations is reported under the same name.
         c.step("PDF_create_annotation");
         PDF_create_annotation(c.p, 10, 140, 60, 180, "Text", "contents={a note} title={sweep}");
         PDF_create_annotation(c.p, 80, 140, 130, 180, "Square", "annotcolor={rgb 1 0 0}");
         PDF_create_annotation(c.p, 140, 140, 190, 180, "Circle",
                               "annotcolor={rgb 0 0 1} interiorcolor={rgb 1 1 0}");
         PDF_create_annotation(c.p, 200, 140, 290, 160, "Highlight", "annotcolor={rgb 1 1 0}");
         PDF_create_annotation(c.p, 80, 80, 200, 120, "Line",
                               "line={80 80 200 120} annotcolor={rgb 0 0.5 0}");
         // The link leads to page 2, which does not exist yet at this point and is added below.
         // Without that second page the destination would have no target.
         PDF_create_annotation(c.p, 10, 80, 70, 120, "Link", "destination={page=2 type=fitwindow}");
         c.end_page();
         c.page();
         PDF_create_annotation(c.p, 10, 10, 100, 40, "Ink",
                               "polylinelist={{10 10 50 40 100 10}} annotcolor={rgb 0 0 0}");
         c.end_page();
     }},
    {"hypertext", "freetext annotation",
     [](Cell &c) {
         int f = c.font("DejaVuSans", dejavu);
         c.page();
         const char *opts = c.s("contents={free text} font=" + std::to_string(f) + " fontsize=12");
         if (f != -1) {
             c.step("PDF_create_annotation");
             PDF_create_annotation(c.p, 10, 100, 200, 150, "FreeText", opts);
         }
         c.end_page();
     }},
    {"hypertext", "bookmarks",
     [](Cell &c) {
         int f = c.font("DejaVuSans", dejavu);
         if (f == -1)
             return;
         c.page();
         c.label(f, "First");
         int top = c.chk("PDF_create_bookmark", PDF_create_bookmark(c.p, "First page", 0, "open"));
         // The second bookmark is nested by the handle of the first. The script in summary_script
         // prints the depth as '>' signs, so "First page / >Inside the first" is compared between
         // settings and lost nesting shows.
         const char *inside = c.s("parent=" + std::to_string(top));
         c.chk("PDF_create_bookmark", PDF_create_bookmark(c.p, "Inside the first", 0, inside));
         c.end_page();
         c.page();
         c.label(f, "Second");
         // Style and colour of a bookmark need PDF 1.4, which fits the refusal expected under 1.3
         // and the rule "outline colour or style" in the summary script.
         c.chk("PDF_create_bookmark",
               PDF_create_bookmark(c.p, "Second page", 0, "fontstyle=bold textcolor={rgb 1 0 0}"));
         c.end_page();
     }},
    {"hypertext", "destinations",
     [](Cell &c) {
         c.page();
         c.step("PDF_add_nameddest");
         PDF_add_nameddest(c.p, "first", 0, "type=fitwindow");
         fill_rect(c, 10, 10);
         c.end_page();
         c.page();
         PDF_add_nameddest(c.p, "second", 0, "type=fixed left=10 top=100 zoom=2");
         c.end_page();
         // Not applied here: write_cell() passes it to PDF_end_document after the drawing is done.
         // By then the page 2 it names has been written.
         c.endopts = "destination={page=2 type=fitwidth}";
     }},
    {"hypertext", "layers",
     [](Cell &c) {
         int a = c.chk("PDF_define_layer", PDF_define_layer(c.p, "Shown", 0, ""));
         // b is -1 when either layer is refused, so the test of b below covers both handles.
         int b = a == -1 ? -1 : c.chk("PDF_define_layer", PDF_define_layer(c.p, "Hidden", 0, "initialviewstate=false"));
         c.page();
         if (b != -1) {
             PDF_begin_layer(c.p, a);
             PDF_setcolor(c.p, "fill", "rgb", 0, 0.6, 0, 0);
             fill_rect(c, 20, 20);
             PDF_begin_layer(c.p, b);
             PDF_setcolor(c.p, "fill", "rgb", 0.6, 0, 0, 0);
             fill_rect(c, 100, 20);
             PDF_end_layer(c.p);
         }
         c.end_page();
     }},
    {"hypertext", "attachments",
     [](Cell &c) {
         c.page();
         c.step("PDF_create_annotation FileAttachment");
         const char *opts = c.s(std::string("filename={") + c.file("attachment") + "} mimetype=text/plain");
         PDF_create_annotation(c.p, 20, 20, 60, 60, "FileAttachment", opts);
         c.end_page();
         // The outer braces hold the list of attachments, the next pair one attachment's options,
         // and the innermost the file name. The same file thus goes in twice, through the
         // annotation on the page and through the document.
         c.endopts = std::string("attachments={{filename={") + c.file("attachment") +
                     "}}}";
     }},
    {"hypertext", "xmp metadata",
     [](Cell &c) {
         c.page();
         fill_rect(c, 20, 20);
         c.end_page();
         PDF_set_info(c.p, "Title", "The sweep");
         c.endopts = std::string("metadata={filename={") + c.file("xmp") + "}}";
     }},
    {"hypertext", "page labels",
     [](Cell &c) {
         // Page 1 gets the lower-case roman label "i", and the second page starts over with a
         // prefix and the number 7, "A-7".
         c.page("label={style=r}");
         fill_rect(c, 20, 20);
         c.end_page();
         c.page("label={prefix={A-} style=D start=7}");
         c.end_page();
     }},
};

/* Where a setting forbids a content: the number of the refusal. */
struct Refusal {
    const char *content;
    // Matched against the full name unless it ends in '*'. "pdfa1b" covers that setting alone and
    // not "pdfa1b optimize", which is why the device colours have three rows.
    const char *setting;   /* a setting's name, or "pdfa*", "pdfx*" for all of them */
    int errnum;
};
// The table is exact in both directions. A pair listed here must be refused with this number, and
// a document in its place is a failure. A pair not listed must yield a document. A new content or
// setting therefore usually brings its rows with it.
const Refusal refusals[] = {
    /* below the version a feature needs */
    {"axial and radial shadings", "1.3", 2212},
    {"shading and tiling patterns", "1.3", 2212},
    {"transparent gstate", "1.3", 1432},
    {"png with alpha", "1.3", 2408},
    {"bookmarks", "1.3", 1432},
    {"xmp metadata", "1.3", 1432},
    {"attachments", "1.3", 1432},
    {"layers", "1.3", 3120},
    {"layers", "1.4", 3120},
    {"own pdf imported", "1.3", 2250},
    {"third-party pdf imported", "1.3", 2250},
    {"third-party pdf imported", "1.4", 2250},
    {"filled blocks", "1.3", 2250},
    {"filled blocks", "1.4", 2250},
    {"filled blocks", "1.5", 2250},
    {"filled blocks", "1.6", 2250},
    /* PDF/A-1 (PDF 1.4): with an sRGB output intent, no CMYK */
    {"device colours", "pdfa1b", 3324},
    {"device colours", "pdfa1b optimize", 3324},
    {"device colours", "pdfa1b linearize", 3324},
    /* with a CMYK output intent, RGB only on pages with a DefaultRGB */
    {"spot colour", "pdfa1b cmyk", 3324},
    {"template used twice", "pdfa1b cmyk", 3324},
    {"shading and tiling patterns", "pdfa1b cmyk", 3324},
    /* annotation colours (the content gives RGB ones) only under an RGB intent */
    {"annotations", "pdfa1b cmyk", 3324},
    /* with any */
    {"transparent gstate", "pdfa*", 3304},
    {"core font text", "pdfa*", 3306},
    {"png with alpha", "pdfa*", 3312},
    {"layers", "pdfa*", 3120},
    {"attachments", "pdfa*", 3302},
    {"devicen imported", "pdfa*", 3326},
    {"functions and properties imported", "pdfa*", 3326},
    {"own pdf imported", "pdfa*", 3326},
    {"third-party pdf imported", "pdfa*", 3326},
    {"filled blocks", "pdfa*", 3326},
    /* PDF/X-4 (with a CMYK output intent) */
    {"layers", "pdfx*", 3142},
    {"core font text", "pdfx*", 2720},
    {"annotations", "pdfx*", 2706},
    {"freetext annotation", "pdfx*", 2706},
    {"attachments", "pdfx*", 2706},
    {"template used twice", "pdfx*", 2708},
    {"shading and tiling patterns", "pdfx*", 2708},
    {"devicen imported", "pdfx*", 2750},
    {"functions and properties imported", "pdfx*", 2750},
    {"own pdf imported", "pdfx*", 2750},
    {"third-party pdf imported", "pdfx*", 2750},
    {"filled blocks", "pdfx*", 2750},
};

/* Where a third-party reader fails alike on the same construct written by
 * qpdf: the reader not asked. */
struct ReaderFault {
    const char *content;
    // Compared with the name the test asks about. It asks for "gs" only, so an entry for another
    // reader takes effect once the test calls reader_fault() for that one as well.
    const char *check;
    unsigned flags;        /* of the settings concerned: encrypted ones when 0 */
    const char *why;
};
const ReaderFault reader_faults[] = {
    {"devicen imported", "gs", 0,
     "Ghostscript 10.0 keeps the AES padding of an unfiltered PostScript calculator function "
     "(\"garbage left on stack\"), also in qpdf's own encryption of the file"},
};

bool reader_fault(const Content &c, const Setting &s, const char *check)
{
    // An entry with flags 0 applies to the settings that have a password: "devicen imported" under
    // "aes256 r6" skips Ghostscript, while the same content under "optimize" does not. With flags
    // given, one common bit is enough.
    for (const ReaderFault &r : reader_faults)
        if (std::strcmp(r.content, c.name) == 0 && std::strcmp(r.check, check) == 0 &&
            (r.flags != 0 ? (s.flags & r.flags) != 0 : *s.password != 0))
            return true;
    return false;
}

int expected_refusal(const Content &c, const Setting &s)
{
    for (const Refusal &r : refusals) {
        if (std::strcmp(r.content, c.name) != 0)
            continue;
        const size_t n = std::strlen(r.setting);
        // The condition of the ?: is the whole test for a trailing '*'. For "pdfa*" n is 5 and the
        // first 4 letters are compared, so "pdfa1b linearize" matches. Without the star the names
        // must be equal.
        if (n > 0 && r.setting[n - 1] == '*' ? std::strncmp(r.setting, s.name, n - 1) == 0
                                             : std::strcmp(r.setting, s.name) == 0)
            return r.errnum;
    }
    // The same value as Cell::refused when nothing was refused, so the test can tell both cases by
    // comparing with 0.
    return 0;
}

/* The file written with the setting, or the refusal met. */
Cell write_cell(const Content &content, const Setting &setting, const std::string &file)
{
    Cell c;
    c.setting = &setting;
    DocErrors errors;
    c.p = PDF_new2(doc_record_error, nullptr, nullptr, nullptr, &errors);
    // Makes calls that return a handle report failure as -1, which chk() records with the name of
    // the call. Functions without a result still raise their errors, so the try block remains
    // necessary.
    PDF_set_parameter(c.p, "errorpolicy", "return");
    const char *opts = c.s(setting.options);
    const char *name = c.s(file);
    PDF_TRY(c.p) {
        c.step("PDF_begin_document");
        if (c.chk("PDF_begin_document", PDF_begin_document(c.p, name, 0, opts)) != -1) {
            // The string literals of the contents are written as UTF-8 bytes. This stands after
            // PDF_begin_document and ahead of every content, so they need not set it themselves.
            PDF_set_parameter(c.p, "textformat", "utf8");
            PDF_set_info(c.p, "Creator", "the output sweep");
            PDF_set_info(c.p, "Title", content.name);
            // The output intent is loaded before any content because it decides which colours are
            // allowed: the table refuses CMYK under the sRGB intent and certain RGB uses under the
            // CMYK one.
            if (setting.flags & rgb_intent)
                c.chk("PDF_load_iccprofile", PDF_load_iccprofile(c.p, "sRGB", 0, "usage=outputintent"));
            if (setting.flags & cmyk_intent) {
                c.chk("PDF_load_iccprofile",
                      PDF_load_iccprofile(c.p, "/usr/share/color/icc/ghostscript/default_cmyk.icc", 0,
                                          "usage=outputintent"));
                // The handle is kept for page(), which adds it to the options of every page the
                // content opens through it.
                c.srgb = c.chk("PDF_load_iccprofile",
                                      PDF_load_iccprofile(c.p, "sRGB", 0, "usage=iccbased"));
            }
            /* tagged: everything inside the document's root element */
            const bool tagged = std::strstr(setting.options, "tagged") != nullptr;
            // -1 stands for no root element, so the end call below is made only where one was
            // opened.
            int root = -1;
            if (tagged && c.refused == 0)
                root = c.chk("PDF_begin_item", PDF_begin_item(c.p, "Document", ""));
            // A refused begin, profile or root element already decides the cell, so the content is
            // not drawn on top of it.
            if (c.refused == 0)
                content.draw(c);
            if (root != -1 && c.refused == 0)
                PDF_end_item(c.p, root);
            // After a refusal the document is not ended but dropped by PDF_delete. The test
            // DeleteDropsAnUnfinishedDocument in test_object_public.cpp expects no file to remain
            // in that case.
            if (c.refused == 0) {
                c.step("PDF_end_document");
                const char *endopts = c.s(c.endopts);
                PDF_end_document(c.p, endopts);
            }
        }
    }
    PDF_CATCH(c.p) {
        // A refusal that chk() recorded earlier is kept, since an error raised afterwards may only
        // be its consequence. The call is not set here: at already names the last step announced.
        if (c.refused == 0) {
            c.refused = PDF_get_errnum(c.p);
            c.message = PDF_get_errmsg(c.p);
        }
    }
    // Stands after the catch block, so it is reached after a normal end, a refusal and a raised
    // error alike.
    PDF_delete(c.p);
    c.p = nullptr;
    return c;
}

/* What a file holds, read by pikepdf: one line per file, "key: value" fields
 * separated by " | "; "newer" lists the features newer than the version
 * the file claims. */
const char *const summary_script = R"PY(
import re, sys, pikepdf
V = lambda s: tuple(int(x) for x in s.split('.'))
ANNOTS = {'Polygon': '1.5', 'PolyLine': '1.5', 'Caret': '1.5', 'Screen': '1.5', 'Squiggly': '1.4',
          'Watermark': '1.6', '3D': '1.6', 'Redact': '1.7', 'Projection': '2.0', 'RichMedia': '2.0'}
ACTIONS = {'GoToE': '1.6', 'SetOCGState': '1.5', 'Rendition': '1.5', 'Trans': '1.5',
           'GoTo3DView': '1.6', 'JavaScript': '1.3'}
def vals(d):
    return [d[k] for k in d.keys()] if d is not None else []
def name(o):
    return str(o)[1:] if isinstance(o, pikepdf.Name) else None
def claimed(pdf, raw):
    v = V(re.match(rb'%PDF-(\d\.\d)', raw).group(1).decode()) + (0,)
    root = pdf.Root
    if '/Version' in root:
        v = max(v, V(str(root.Version)[1:]) + (0,))
    ext = root.get('/Extensions')
    if ext is not None and '/ADBE' in ext:
        v = max(v, v[:2] + (int(ext.ADBE.get('/ExtensionLevel', 0)),))
    return v
def walk(pdf, raw):
    need = []
    def want(ver, what):
        need.append((V(ver) + (0,) if len(ver) <= 3 else V(ver), what))
    if re.search(rb'/Type\s*/ObjStm', raw): want('1.5', 'object streams')
    if re.search(rb'/Type\s*/XRef', raw): want('1.5', 'a cross-reference stream')
    enc = pdf.trailer.get('/Encrypt')
    if enc is not None:
        v, r = int(enc.get('/V', 0)), int(enc.get('/R', 0))
        if v == 2 or r == 3: want('1.4', 'RC4 beyond 40 bits')
        if v == 4: want('1.5', 'crypt filters')
        cf = enc.get('/CF')
        if cf is not None and any(name(f.get('/CFM')) == 'AESV2' for f in vals(cf)): want('1.6', 'AES-128')
        if r == 5: need.append(((1, 7, 3), 'AES-256 revision 5'))
        if r == 6: need.append(((1, 7, 8), 'AES-256 revision 6'))
    root = pdf.Root
    for k, ver in (('/Metadata', '1.4'), ('/OCProperties', '1.5'), ('/MarkInfo', '1.4'),
                   ('/Lang', '1.4'), ('/OutputIntents', '1.4'), ('/Collection', '1.7'),
                   ('/Requirements', '1.7'), ('/AF', '2.0'), ('/Legal', '1.5')):
        if k in root: want(ver, 'catalog ' + k)
    if '/Names' in root and '/EmbeddedFiles' in root.Names: want('1.4', 'an /EmbeddedFiles tree')
    pm = name(root.get('/PageMode'))
    if pm == 'UseOC': want('1.5', '/PageMode /UseOC')
    if pm == 'UseAttachments': want('1.6', '/PageMode /UseAttachments')
    for o in pdf.objects:
        if not isinstance(o, (pikepdf.Dictionary, pikepdf.Stream)):
            continue
        try:
            keys = set(o.keys())
        except Exception:
            continue
        t, st = name(o.get('/Type')), name(o.get('/Subtype'))
        if '/Metadata' in keys: want('1.4', '/Metadata')
        if '/OC' in keys or t in ('OCG', 'OCMD'): want('1.5', 'optional content')
        if '/SMask' in keys and name(o.get('/SMask')) != 'None': want('1.4', 'a soft mask')
        if '/SMaskInData' in keys: want('1.5', '/SMaskInData')
        for k in ('/CA', '/ca'):
            if k in keys and t != 'Annot' and float(o[k]) != 1: want('1.4', 'opacity ' + k)
        if '/BM' in keys and name(o.get('/BM')) not in ('Normal', 'Compatible'):
            want('1.4' if t != 'Annot' else '2.0', 'blend mode')
        if '/Group' in keys and name(o.Group.get('/S')) == 'Transparency': want('1.4', 'a transparency group')
        if t == 'Annot':
            if st in ANNOTS: want(ANNOTS[st], 'a ' + st + ' annotation')
            if '/CA' in keys: want('1.4', 'annotation /CA')
            if '/RC' in keys: want('1.5', 'annotation /RC')
            if '/IT' in keys: want('1.6', 'annotation /IT')
            if st == 'Link' and '/QuadPoints' in keys: want('1.6', 'link /QuadPoints')
        if '/S' in keys and t in (None, 'Action') and name(o.get('/S')) in ACTIONS:
            want(ACTIONS[name(o.S)], 'a ' + name(o.S) + ' action')
        if t == 'Filespec' or '/EF' in keys:
            if '/UF' in keys: want('1.7', 'filespec /UF')
            if '/Desc' in keys: want('1.6', 'filespec /Desc')
        if '/FontFile3' in keys and name(o.FontFile3.get('/Subtype')) == 'OpenType':
            want('1.6', 'an OpenType font file')
        if t == 'Page':
            for k, ver in (('/UserUnit', '1.6'), ('/VP', '1.6'), ('/Tabs', '1.5'), ('/AF', '2.0')):
                if k in keys: want(ver, 'page ' + k)
        if '/Filter' in keys:
            f = o.Filter
            for x in (f if isinstance(f, pikepdf.Array) else [f]):
                if name(x) == 'JPXDecode': want('1.5', 'JPX')
                if name(x) == 'JBIG2Decode': want('1.4', 'JBIG2')
        if t == 'Outlines' or '/Dest' in keys or '/A' in keys:
            pass
        if '/Title' in keys and '/Parent' in keys and ('/C' in keys or '/F' in keys):
            want('1.4', 'outline colour or style')
        vp = o.get('/ViewerPreferences') if t == 'Catalog' else None
        if vp is not None:
            for k, ver in (('/PrintScaling', '1.6'), ('/Duplex', '1.7'), ('/PickTrayByPDFSize', '1.7'),
                           ('/PrintPageRange', '1.7'), ('/NumCopies', '1.7')):
                if k in vp: want(ver, 'viewer preference ' + k)
    return need
def fonts_images(pdf):
    fonts, images = set(), 0
    seen = set()
    def res(r):
        nonlocal images
        if r is None or not isinstance(r, pikepdf.Dictionary):
            return
        for f in vals(r.get('/Font')):
            base = str(f.get('/BaseFont', '/?'))[1:]
            base = re.sub(r'^[A-Z]{6}\+', '', base)
            d = f.get('/FontDescriptor')
            if d is None and '/DescendantFonts' in f:
                d = f.DescendantFonts[0].get('/FontDescriptor')
            emb = d is not None and any(k in d for k in ('/FontFile', '/FontFile2', '/FontFile3'))
            fonts.add('%s %s%s' % (base, str(f.get('/Subtype'))[1:], ' embedded' if emb else ''))
            if '/Resources' in f: res(f.Resources)
        for x in vals(r.get('/XObject')):
            if x.objgen != (0, 0):
                if x.objgen in seen: continue
                seen.add(x.objgen)
            if name(x.get('/Subtype')) == 'Image': images += 1
            elif '/Resources' in x: res(x.Resources)
        for pt in vals(r.get('/Pattern')):
            if '/Resources' in pt: res(pt.Resources)
    for pg in pdf.pages:
        res(pg.obj.get('/Resources'))
    return sorted(fonts), images
def outlines(pdf):
    titles = []
    with pdf.open_outline() as o:
        def rec(items, depth):
            for i in items:
                titles.append('>' * depth + i.title)
                rec(i.children, depth + 1)
        rec(o.root, 0)
    return titles
pw = sys.argv[1]
for f in sys.argv[2:]:
    try:
        raw = open(f, 'rb').read()
        pdf = pikepdf.open(f, password=pw)
        have = claimed(pdf, raw)
        newer = sorted(set('%s needs %s' % (w, '.'.join(map(str, v[:2])) + ('ext%d' % v[2] if v[2] else ''))
                           for v, w in walk(pdf, raw) if v > have))
        fonts, images = fonts_images(pdf)
        annots = sorted(str(a.get('/Subtype'))[1:] for pg in pdf.pages for a in (pg.obj.get('/Annots') or []))
        print('file: %s | pages: %d | fonts: %s | images: %d | annots: %s | outlines: %s | newer: %s' % (
            f, len(pdf.pages), ', '.join(fonts), images, ' '.join(annots), ' / '.join(outlines(pdf)),
            '; '.join(newer)))
    except Exception as e:
        print('file: %s | error: %s' % (f, str(e).replace('\n', ' ')))
)PY";

// Runs the script once for all files sharing a password and returns its fields by file path. The
// script catches errors file by file and prints an "error" field for them, so one unreadable file
// does not cost the others their line.
std::map<std::string, std::map<std::string, std::string>> summaries(const std::vector<std::string> &files,
                                                                    const std::string &password,
                                                                    const std::string &script)
{
    std::map<std::string, std::map<std::string, std::string>> out;
    if (files.empty())
        return out;
    // The empty password is still passed as '', an argument of its own. Otherwise the first file
    // would be taken for the password.
    std::string cmd = "/usr/bin/python3 '" + script + "' '" + password + "'";
    for (const std::string &f : files)
        cmd += " '" + f + "'";
    RunResult r = run(cmd);
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::map<std::string, std::string> fields;
        size_t at = 0;
        while (at <= line.size()) {
            // A line "file: a.pdf | pages: 2 | images: 0" gives three fields. After each, at moves
            // past the 3 characters of " | ". For the last field end is the line's length, so at
            // passes it and the loop stops.
            size_t end = line.find(" | ", at);
            if (end == std::string::npos)
                end = line.size();
            std::string field = line.substr(at, end - at);
            // The first ": " separates key and value, so a bookmark title that contains another
            // one stays whole.
            size_t colon = field.find(": ");
            if (colon != std::string::npos)
                fields[field.substr(0, colon)] = field.substr(colon + 2);
            else if (!field.empty() && field.back() == ':')
                fields[field.substr(0, field.size() - 1)] = "";
            at = end + 3;
        }
        out[fields["file"]] = fields;
    }
    // A file the script printed nothing about, for instance because Python could not start, gets
    // an error entry with the whole output. Each path asked for is thus in the result.
    for (const std::string &f : files)
        if (out.find(f) == out.end())
            out[f]["error"] = "no summary: " + r.output;
    return out;
}

/* a name as a word of letters, digits and '_' */
std::string content_name(const char *name)
{
    // "1.7ext8" becomes "1_7ext8" and "png with alpha" becomes "png_with_alpha". The cast is
    // needed because isalnum is undefined for negative char values.
    std::string n;
    for (const char *c = name; *c != 0; c++)
        n += std::isalnum((unsigned char) *c) ? *c : '_';
    return n;
}

// The parameter is an index into groups.
class OutputOptions : public ::testing::TestWithParam<size_t> {};

// Works in three passes: every content of the group is written under every setting and refusals
// are settled there; the slow readers run once over sorted lists of the files; then each file is
// compared with its content's reference. Cells that fail in the first pass are reported and left
// out of the others.
TEST_P(OutputOptions, EverySettingKeepsItsPromise)
{
    for (const char *tool : {"qpdf", "gs", "mutool", "pdftotext", "java", "convert"})
        if (!have_tool(tool))
            GTEST_SKIP() << tool << " missing";
    const char *group = groups[GetParam()];
    TempDir dir;
    const std::string script = dir.file("summary.py");
    write_file(script, summary_script);

    /* every cell of the group's contents written */
    struct Written {
        // Both pointers lead into the static tables, so they stay valid and the last pass can
        // compare them by address.
        const Content *content;
        const Setting *setting;
        std::string file;
    };
    std::vector<Written> written;
    for (const Content &content : contents) {
        if (std::strcmp(content.group, group) != 0)
            continue;
        // The settings form the inner loop, so the files of one content stand together in written
        // and the one without options comes first. The last pass depends on that order.
        for (const Setting &s : settings) {
            const std::string file =
                dir.file(content_name(content.name) + "-" + content_name(s.name) + ".pdf");
            Cell c = write_cell(content, s, file);
            const int expected = expected_refusal(content, s);
            const std::string cell = std::string(content.name) + " / " + s.name;
            if (expected != 0) {
                EXPECT_EQ(c.refused, expected)
                    << cell << ": a refusal expected, got "
                    << (c.refused == 0 ? "a document" : c.at + ": " + c.message);
                continue;
            }
            if (c.refused != 0) {
                ADD_FAILURE() << cell << ": no document, " << c.refused << " at " << c.at << ": "
                                  << c.message;
                continue;
            }
            // A missing file without an error would otherwise show up later as a confusing failure
            // of every reader.
            if (!file_exists(file)) {
                ADD_FAILURE() << cell << ": no file written, no error";
                continue;
            }
            written.push_back({&content, &s, file});
            /* the files kept where asked, e.g. as seeds of the optimizer's fuzz target */
            if (const char *keep = std::getenv("KESTRO_SWEEP_KEEP"))
                write_file(std::string(keep) + "/" + file.substr(dir.path.size() + 1), slurp(file));
        }
    }
    // Guards against a group that checks nothing, for example after its name was changed in one
    // table only.
    ASSERT_FALSE(written.empty());

    /* Ghostscript, pikepdf and Preflight once over many files */
    std::vector<std::string> plain, encrypted, pdfa, unlocked, locked;
    for (const Written &w : written) {
        const bool pw = *w.setting->password != 0;
        // plain and encrypted feed Ghostscript and leave out the cells it is not asked about.
        // locked and unlocked feed pikepdf and hold every file. A "pdfa1b" file goes into plain,
        // pdfa and unlocked, an "aes256 r5" one only into locked.
        if (!(w.setting->flags & no_gs) && !reader_fault(*w.content, *w.setting, "gs"))
            (pw ? encrypted : plain).push_back(w.file);
        if (w.setting->flags & claims_pdfa)
            pdfa.push_back(w.file);
        (pw ? locked : unlocked).push_back(w.file);
    }
    std::map<std::string, ::testing::AssertionResult> gs, preflight;
    auto keep = [](std::map<std::string, ::testing::AssertionResult> &m, const std::vector<std::string> &files,
                   const std::vector<::testing::AssertionResult> &results) {
        // Relies on one result per file in the order given. emplace is used, and at() later on,
        // because an AssertionResult has no default constructor and operator[] would not compile.
        for (size_t i = 0; i < files.size(); i++)
            m.emplace(files[i], results[i]);
    };
    keep(gs, plain, gs_ok_each(plain));
    // The nullpage device reads and interprets the pages without producing output, which is enough
    // to show errors.
    keep(gs, encrypted, gs_ok_each(encrypted, "-sPDFPassword=u -sDEVICE=nullpage"));
    keep(preflight, pdfa, preflight_each(pdfa));
    auto facts = summaries(unlocked, "", script);
    // A file is either locked or unlocked, so the two results share no path and nothing is
    // overwritten.
    for (auto &kv : summaries(locked, "u", script))
        facts[kv.first] = kv.second;

    /* each content against its reference, the content without options */
    const Content *content = nullptr;
    // Both point at strings inside written, which no longer grows from here on.
    const std::string *reference = nullptr, *unpacked = nullptr;
    std::vector<PageImage> ref_pages;
    std::string ref_text;
    for (const Written &w : written) {
        const Setting &s = *w.setting;
        SCOPED_TRACE(std::string(w.content->name) + " / " + s.name);
        if (w.content != content) {
            content = w.content;
            // If the cell without options failed, the first file of the content belongs to another
            // setting. The test stops there, since comparing with that file would prove nothing.
            ASSERT_EQ(w.setting, &settings[0]) << "no reference";
            reference = &w.file;
            ASSERT_TRUE(mutool_ok(*reference, "", &ref_pages));
            ASSERT_FALSE(ref_pages.empty());
            ref_text = pdftotext_utf8(*reference);
            ASSERT_EQ(facts[*reference].count("error"), 0u) << facts[*reference]["error"];
            unpacked = nullptr;
            // Stays null when that cell is missing, and the size comparison below is then left
            // out.
            for (const Written &u : written)
                if (u.content == content && std::strcmp(u.setting->name, "objectstreams none") == 0)
                    unpacked = &u.file;
        }
        const std::string pw = s.password;
        EXPECT_TRUE(qpdf_ok(w.file, pw));
        // Filled by the MuPDF check with the pages it rendered, so the pixel comparison needs no
        // second run.
        std::vector<PageImage> pages;
        ::testing::AssertionResult drawn = mutool_ok(w.file, pw, &pages);
        EXPECT_TRUE(drawn);
        // Files kept out of the batch have no entry here, and at() would throw for them.
        if (gs.count(w.file) != 0) {
            EXPECT_TRUE(gs.at(w.file));
        }
        if (preflight.count(w.file) != 0) {
            EXPECT_TRUE(preflight.at(w.file));
        }
        const auto &f = facts[w.file];
        if (f.count("error") != 0) {
            ADD_FAILURE() << "pikepdf: " << f.at("error");
            // An entry with an error lacks the other fields, so the at() calls that follow would
            // throw.
            continue;
        }
        // A file claiming 1.3 with layers in its catalog would give "catalog /OCProperties needs
        // 1.5" here. Extension levels count as a third number, so 1.7ext3 is enough for AES-256
        // revision 5 but not for revision 6.
        EXPECT_EQ(f.at("newer"), "") << "features newer than the version claimed";
        /* the content kept */
        for (const char *key : {"pages", "fonts", "images", "annots", "outlines"}) {
            // Compared as text against the reference. The script strips the subset prefix from
            // font names, marks embedded fonts and counts an image object once however often it is
            // placed, so these strings do not depend on how the file is packed.
            EXPECT_EQ(f.at(key), facts[*reference].at(key)) << key;
        }
        if (!ref_text.empty()) {
            const std::string pwo = pw.empty() ? "" : " -upw '" + pw + "'";
            // The redirection mixes messages of pdftotext into its text, so a warning about the
            // file makes the comparison fail too. Contents without text in the reference are left
            // out.
            EXPECT_EQ(run("pdftotext -enc UTF-8 -nopgbrk" + pwo + " '" + w.file + "' - 2>&1").out, ref_text);
        }
        /* the options that change nothing drawn change no pixel */
        ASSERT_EQ(pages.size(), ref_pages.size());
        const bool exact = (s.flags & same_pixels) != 0;
        for (size_t n = 0; n < pages.size(); n++) {
            // Settings with same_pixels are compared with both tolerances at 0. The others, such
            // as the versions, PDF/A and PDF/X, get 48 and 0.002, because they may write colours
            // in another way.
            EXPECT_TRUE(images_alike(ref_pages[n], pages[n], exact ? 0 : 48, exact ? 0 : 0.002))
                << "page " << n + 1;
        }
        // Equal size is accepted. Only the setting "optimize" carries this flag, so the combined
        // settings are not measured.
        if ((s.flags & no_larger) && unpacked != nullptr) {
            EXPECT_LE(slurp(w.file).size(), slurp(*unpacked).size())
                << "optimized, larger than without object streams";
        }
    }
}

std::string test_name(const ::testing::TestParamInfo<size_t> &info)
{
    // GoogleTest accepts only letters, digits and underscores here and needs each name to be
    // unique, which the words in groups satisfy.
    return groups[info.param];
}

// The upper end of Range is excluded: with six groups the parameters are 0 to 5. A new entry in
// groups gets its test case without a change here.
INSTANTIATE_TEST_SUITE_P(Contents, OutputOptions, ::testing::Range<size_t>(0, std::size(groups)),
                         test_name);

}  // namespace
