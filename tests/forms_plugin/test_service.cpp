// The forms plug-in's code in-process: texts and numbers, paths, the
// document questions (tagged, permissions, dynamic XFA forms), colour
// arrays, the error collector and its reports, options, progress, the
// reader's guards against loops, selection lists and batch names.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/batch_dialog.h"
#include "convert/errors.h"
#include "convert/field.h"
#include "convert/options.h"
#include "convert/progress.h"
#include "convert/selection.h"
#include "host_test_util.h"
#include "kestro_host/HostControl.hpp"
#include "service/CAcroFormService.h"
#include "service/mirrowen_globals.h"

// Runs the plug-in's classes in the test process, on small PDFs written object by object, and
// compares the results with literal values. LoadEnglish, PathOf, Doc and Stream prepare the
// strings, paths and documents that the tests need. The tests share process-wide state: Service,
// the loaded strings, cDecimalSeparator and the pMain pointers. So order matters: the first test
// expects strings not loaded yet, and a pointer to a test's local object goes back to null before
// that object dies.
ASExtension gExtensionID = nullptr;

namespace {

// The static flag lets each test that needs texts call this without caring whether another did so
// before. The table is chosen first, then preloaded.
void LoadEnglish()
{
    static bool loaded = false;
    if (loaded)
        return;
    localResources = englResources;
    Service.PreloadResourceStrings();
    loaded = true;
}

// Hands the new path to the caller, who must give it back with ASFileSysReleasePath.
ASPathName PathOf(const std::string& posix)
{
    return ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), posix.c_str(), nullptr);
}

// A document opened without window from PDF objects (object 1 is the
// catalogue, object 2 the page tree whose kids are "PAGE": one empty page
// added after the objects); closed by the guard.
struct Doc {
    // Stays null until PDDocOpen succeeds. A test must release pages it acquired from the document
    // before the guard goes out of scope.
    PDDoc doc = nullptr;
    // Takes the objects by value because it edits them. Each "PAGE" becomes a reference to the
    // page appended last, so no object may hold these four capitals for another purpose, least of
    // all a stream, whose /Length would no longer fit. Objects that name their own page leave the
    // appended one outside the page tree.
    explicit Doc(const std::string& name, std::vector<std::string> objects)
    {
        // Object numbers start at 1 and the page is not yet in the list: with two objects given,
        // the page becomes "3 0 R".
        const std::string ref = std::to_string(objects.size() + 1) + " 0 R";
        for (std::string& o : objects)
            for (size_t p = o.find("PAGE"); p != std::string::npos; p = o.find("PAGE"))
                o.replace(p, 4, ref);
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
        const std::string path = hosttest::WritePdfObjects(name, objects, " /Root 1 0 R");
        ASPathName p = PathOf(path);
        // The path is released whether opening succeeds or throws. A throw leaves the constructor
        // unfinished, so the destructor does not run and nothing is closed that was not opened.
        try {
            doc = PDDocOpen(p, nullptr, nullptr, true);
        } catch (...) {
            ASFileSysReleasePath(nullptr, p);
            throw;
        }
        ASFileSysReleasePath(nullptr, p);
    }
    ~Doc() { PDDocClose(doc); }
};

// Gives the body of a stream object, without its number. /Length counts the data alone, not the
// line feeds that part it from the keywords.
std::string Stream(const std::string& data, bool flate)
{
    if (!flate)
        return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    // compressBound gives the largest size the result can have. compress2 reads n as the room
    // available and overwrites it with the bytes used, so the string must be cut to n before it is
    // written out.
    uLongf n = compressBound(data.size());
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
    out.resize(n);
    return "<< /Length " + std::to_string(n) + " /Filter /FlateDecode >>\nstream\n" + out + "\nendstream";
}

// Must run before anything calls LoadEnglish, since the first check looks at the state without
// strings. Nothing unloads them again within the process.
TEST(FormsService, TextsNumbersAndLocaleBrackets)
{
    // Nothing is loaded before the strings are: a number yields "".
    EXPECT_STREQ(Service.GetStringByID(1002), "");
    LoadEnglish();
    EXPECT_STREQ(Service.GetStringByID(1002), "Convert Form Fields");
    EXPECT_STREQ(Service.GetStringByID(21), "north");
    // An unknown number yields an empty text rather than a null pointer, which EXPECT_STREQ would
    // tell apart.
    EXPECT_STREQ(Service.GetStringByID(9999), "");
    EXPECT_EQ(Service.GetRequiredAcrobatVersionMessage(), "This plugin works with Acrobat 8-11");
    // Every table holds the same numbers with the same placeholders.
    for (const ResourceStringEntry* table : {deuResources, jpnResources}) {
        const ResourceStringEntry* e = englResources;
        const ResourceStringEntry* t = table;
        // Walks both tables in step and stops at whichever ends first. The check after the loop
        // then finds a table that is shorter than the other.
        for (; e->text != nullptr && t->text != nullptr; ++e, ++t) {
            // Ends the test at the first difference: once the tables are out of step, every later
            // pair would compare unrelated texts.
            ASSERT_EQ(e->id, t->id);
            // Collects the character after each '%', in order: "%d of %s" gives "ds". A
            // translation that swaps two different placeholders therefore fails, as it would take
            // the arguments in the wrong order.
            auto marks = [](const char* s) {
                std::string m;
                for (; *s; ++s)
                    if (*s == '%' && s[1] != 0)
                        m += s[1];
                return m;
            };
            EXPECT_EQ(marks(e->text), marks(t->text)) << e->id;
        }
        EXPECT_EQ(e->text == nullptr, t->text == nullptr);
    }
    for (const ResourceStringEntry* e = deuResources; e->text != nullptr; ++e)
        if (e->id == 1044) {
            EXPECT_STREQ(e->text, ",");
        }

    struct Case {
        char separator;
        const char* in;
        const char* out;
    };
    // The separator is global, so it is put back after the loop for whatever runs later.
    const char saved = cDecimalSeparator;
    for (const Case& c : {Case{',', "12.5", "12,5"}, Case{',', "1.2.3", "1,2.3"}, Case{',', "7", "7"},
                          Case{'.', "0.500", "0.500"}}) {
        // Just the first point changes: with ',' "1.2.3" becomes "1,2.3", while "7" has none to
        // change. With '.' the text stays as it is, trailing zeros included.
        cDecimalSeparator = c.separator;
        EXPECT_EQ(Service.GetFloatAsLocal(c.in), c.out) << c.in;
    }
    cDecimalSeparator = saved;

    // Indexes outside 0 and 1 change nothing.
    const bool switching = Service.LocaleSwitching();
    Service.LocaleSet(-1);
    Service.LocaleRestore(2);
    EXPECT_EQ(Service.LocaleSwitching(), switching);
}

// The texts hold "Users" at the start, at the end, before a trailing slash, alone, inside a longer
// name and twice, and one has names beyond ASCII. Each must come back byte for byte.
TEST(FormsService, PathsSplitOnlyAtTheUsersComponent)
{
    // Each text gives a path of the same POSIX form; none ends the process.
    for (const char* text : {"/Users/jo/form.pdf", "/data/Users", "/data/Users/", "Users", "/x/MyUsers/a.pdf",
                             "/Users/a/Users/b.pdf", "/Users/j\xc3\xb6/\xe6\x97\xa5.pdf"}) {
        ASPathName p = Service.ASPathFromUTF8(text);
        ASSERT_NE(p, nullptr) << text;
        EXPECT_EQ(Service.GetPOSIXPath(p), text);
        ASFileSysReleasePath(nullptr, p);
    }
    // An empty text gives no path, so there is nothing to release here.
    EXPECT_EQ(Service.ASPathFromUTF8(""), nullptr);
    // A run of leading slashes becomes one.
    EXPECT_EQ(Service.GetPOSIXPath(std::string("///a/b")), "/a/b");
    EXPECT_EQ(Service.GetPOSIXPath(std::string("/a/b")), "/a/b");
    EXPECT_EQ(Service.GetPOSIXPath(std::string("//a/b")), "/a/b");
    EXPECT_EQ(Service.GetPOSIXPath(std::string("a/b")), "a/b");
    // A colon inside a component comes out as a slash, so "/a:b" reads as two components.
    EXPECT_EQ(Service.GetPOSIXPath(std::string("/a:b")), "/a/b");
}

// A relative entry is placed below the destination and gets the extension, even if it ends in
// ".LOG" or is nothing but ".log". An absolute entry that already has the extension stays as it is
// and ignores the destination.
TEST(FormsService, LogEntriesBecomeFilesOfTheDestination)
{
    nAdobeMajorVersion = 11;
    ASPathName dest = PathOf("/tmp/dest");
    struct Case {
        const char* entry;
        const char* path;  // "" for no log
    };
    for (const Case& c : {Case{"BatchConversion", "/tmp/dest/BatchConversion.log"},
                          Case{"run.LOG", "/tmp/dest/run.LOG.log"}, Case{".log", "/tmp/dest/.log.log"},
                          Case{"/var/tmp/x.log", "/var/tmp/x.log"}, Case{"sub/r", "/tmp/dest/sub/r.log"},
                          Case{"", ""}}) {
        // Starts as null so that the empty entry, which returns -1, still leaves a defined value
        // to read and release. A null path reads as "".
        ASPathName out = nullptr;
        const int rc = CBatchConversionDlg::GetRelativeASPathAsText(c.entry, ".log", &out, dest);
        EXPECT_EQ(rc, *c.path ? 0 : -1) << c.entry;
        EXPECT_EQ(Service.GetPOSIXPath(out), c.path) << c.entry;
        ASFileSysReleasePath(nullptr, out);
    }
    ASFileSysReleasePath(nullptr, dest);
    // The ending counts in any mix of upper and lower case, but a name that is nothing but ".pdf"
    // is no PDF file.
    for (const auto& [name, pdf] : std::vector<std::pair<const char*, bool>>{
             {"/f/a.pdf", true}, {"/f/b.PDF", true}, {"/f/c.txt", false}, {"/f/.pdf", false}, {"/f/x.Pdf", true}}) {
        ASPathName p = PathOf(name);
        EXPECT_EQ(CBatchConversionDlg::IsPDFFile(p), pdf) << name;
        ASFileSysReleasePath(nullptr, p);
    }
}

// Slashes and colons in prefix and name become underscores, so the joined text is a single file
// name: "../" with "a.pdf" gives ".._a.pdf", which cannot climb out of the directory. SameFile
// must see through different spellings and links, so that an output is recognised as its own
// source.
TEST(FormsService, BatchOutputsStayInTheDestinationAndNeverOnASource)
{
    struct Case {
        const char* prefix;
        const char* name;
        const char* out;
    };
    for (const Case& c : {Case{"new_", "a.pdf", "new_a.pdf"}, Case{"", "a.pdf", "a.pdf"},
                          Case{"../", "a.pdf", ".._a.pdf"}, Case{"/tmp/", "a.pdf", "_tmp_a.pdf"},
                          Case{"x:", "a.pdf", "x_a.pdf"}, Case{"p", "b:c.pdf", "pb_c.pdf"}})
        EXPECT_EQ(BatchOutputName(c.prefix, c.name), c.out) << c.prefix;

    namespace fs = std::filesystem;
    const fs::path dir = fs::path(KESTRO_BINARY_DIR) / "forms_samefile";
    // Clears what an earlier run left behind; create_symlink would throw if the link were still
    // there.
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is linked and compared.
    std::ofstream(dir / "a.pdf") << "x";
    fs::create_symlink(dir / "a.pdf", dir / "link.pdf");
    // "sub/.." resolves because the directory was created above.
    EXPECT_TRUE(SameFile((dir / "a.pdf").string(), (dir / "sub/../a.pdf").string()));
    EXPECT_TRUE(SameFile((dir / "a.pdf").string(), (dir / "link.pdf").string()));
    // b.pdf does not exist; a missing file counts as a different one and must not raise an error.
    EXPECT_FALSE(SameFile((dir / "a.pdf").string(), (dir / "b.pdf").string()));
}

TEST(FormsService, TaggedPermissionsAndDynamicForms)
{
    const std::string page = "<< /Type /Pages /Kids [PAGE] /Count 1 >>";
    {
        Doc tagged("forms_tagged.pdf", {"<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> >>", page});
        // /Marked must be the boolean true; the integer 1 does not make a document tagged.
        Doc marked("forms_marked_no.pdf", {"<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked 1 >> >>", page});
        EXPECT_TRUE(Service.IsTaggedDoc(tagged.doc));
        EXPECT_FALSE(Service.IsTaggedDoc(marked.doc));
    }
    const std::string required = "<acrobat><acrobat7><dynamicRender>required</dynamicRender></acrobat7></acrobat>";
    struct Case {
        const char* name;
        // Alternates packet names and their streams.
        std::string xfa;     // the XFA array
        std::string packet;  // object 3
        // The answer expected from both questions asked in the loop.
        bool permitted;
    };
    // Data that compresses well: the packet's text lies far beyond twenty
    // times its encoded length.
    const std::string padding(400000, ' ');
    // A form is refused when the packet named exactly "config" holds "required" in a dynamicRender
    // inside acrobat7. The other rows each break one of these conditions: the element outside
    // acrobat7, another value, a shorter or longer packet name, a string in place of the stream.
    // The last row puts another packet in front.
    const std::vector<Case> cases = {
        {"dynamic", "[(config) 3 0 R]", Stream(required, false), false},
        {"no_acrobat7", "[(config) 3 0 R]",
         Stream("<acrobat><dynamicRender>required</dynamicRender></acrobat>", false), true},
        {"static", "[(config) 3 0 R]",
         Stream("<acrobat><acrobat7><dynamicRender>static</dynamicRender></acrobat7></acrobat>", false), true},
        {"prefix_name", "[(con) 3 0 R]", Stream(required, false), true},
        {"longer_name", "[(configuration) 3 0 R]", Stream(required, false), true},
        {"not_a_stream", "[(config) (x)]", "<< >>", true},
        {"late_text", "[(template) 4 0 R (config) 3 0 R]", Stream(padding + required, true), false},
    };
    for (const Case& c : cases) {
        // The numbers in the XFA arrays rely on this order: the packet is object 3 and the empty
        // template stream object 4, which makes the page object 5.
        Doc d(std::string("forms_xfa_") + c.name + ".pdf",
              {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA " + c.xfa + " >> >>", page, c.packet,
               "<< /Length 0 >>\nstream\n\nendstream"});
        EXPECT_EQ(Service.CheckDesignerDynamicRenderState(d.doc), c.permitted) << c.name;
        EXPECT_EQ(Service.CheckPermission(d.doc, 56), c.permitted) << c.name;
    }
}

// The length of the array picks the colour space: one number is grey, three RGB, four CMYK, and
// two fail with -1. Values become 16.16 fixed point numbers.
TEST(FormsService, ColourArrays)
{
    Doc d("forms_colours.pdf", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [PAGE] /Count 1 >>"});
    CosDoc cos = PDDocGetCosDoc(d.doc);
    auto array = [&](std::vector<CosObj> items) {
        // Made as a direct object in the document's Cos storage, so it must not be used after the
        // document closes.
        CosObj a = CosNewArray(cos, false, 4);
        for (size_t i = 0; i < items.size(); ++i)
            CosArrayInsert(a, static_cast<ASTCount>(i), items[i]);
        return a;
    };
    auto integer = [&](ASInt32 v) { return CosNewInteger(cos, false, v); };
    struct Case {
        const char* name;
        CosObj obj;
        int result;
        PDColorSpace space;
        ASFixed first;
    };
    // Fixed point reaches just below 32768, so 40000 and -40000 are held at the largest and
    // smallest value instead of wrapping round. Within that range nothing is cut to 1: 2 stays
    // 0x00020000. An item that is no number counts as 0.
    const std::vector<Case> cases = {
        {"gray", array({CosNewFixed(cos, false, fixedOne / 2)}), 0, PDDeviceGray, fixedOne / 2},
        {"rgb", array({integer(1), integer(0), integer(0)}), 0, PDDeviceRGB, fixedOne},
        {"cmyk", array({integer(0), integer(0), integer(0), integer(1)}), 0, PDDeviceCMYK, 0},
        {"two", array({integer(0), integer(1)}), -1, 0, 0},
        {"big", array({integer(40000)}), 0, PDDeviceGray, 0x7FFFFFFF},
        {"small", array({integer(-40000)}), 0, PDDeviceGray, static_cast<ASFixed>(0x80000000u)},
        {"two_units", array({integer(2)}), 0, PDDeviceGray, 0x00020000},
        {"name", array({CosNewName(cos, false, ASAtomFromString("x"))}), 0, PDDeviceGray, 0},
        {"no_array", integer(1), -1, 0, 0},
    };
    for (const Case& c : cases) {
        // Filled with values no row expects, so a space or component left unwritten shows up, even
        // where the right result is 0.
        PDColorValueRec color{7, {1, 1, 1, 1}};
        EXPECT_EQ(Service.GetPDColorFromCosObject(c.obj, &color), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(color.space, c.space) << c.name;
            EXPECT_EQ(color.value[0], c.first) << c.name;
        }
    }
    // Without a place for the result the call fails, though the array itself is good.
    EXPECT_EQ(Service.GetPDColorFromCosObject(cases[0].obj, nullptr), -1);
}

// The report groups records by kind, in an order of its own and not that of arrival: shared fields
// come first though a long attribute was added earlier. Pages count from 0 in a record and from 1
// in the text. A record without a field name adds no line below its heading.
TEST(FormsErrors, RecordsMergeAndReportInOrder)
{
    LoadEnglish();
    CErrorCollector collector;
    collector.AddError(new CError(0, kErrorAttributeTooLong, "f", "Description"));
    // The first record stands, so the report names 'Description' and not 'Name'.
    collector.AddError(new CError(0, kErrorAttributeTooLong, "f", "Name"));  // merged: same field and page
    collector.AddError(new CError(1, kErrorSharedField, "size"));
    collector.AddError(new CError(1, kErrorSharedField, "size"));
    collector.AddError(new CError(0, kErrorForbiddenCharacters, ""));
    // A UTF-16 name with its byte order mark. The length is given because the text holds NUL
    // bytes, at which a plain literal would end. The report shows it in UTF-8.
    collector.AddError(new CError(2, kErrorSharedField, std::string("\xFE\xFF\x00\xFC\x00x", 6)));
    // A null record is ignored and leaves no trace in the report.
    collector.AddError(nullptr);
    EXPECT_EQ(collector.FullErrorReport(),
              "Multiple form fields with the same name detected. Some of their properties may be wrong; please "
              "double-check.\r - Field 'size', on page 2\r - Field '\xc3\xbcx', on page 3\r\n"
              "Form field attribute too long -- corresponding block property truncated\r - Attribute "
              "'Description', Field 'f', on page 1\r\n"
              "Detected forbidden characters ([, ], or /) in a Block or property name (changed to '_')");
    collector.ClearCollector();
    EXPECT_EQ(collector.FullErrorReport(), "");
    // The kinds of problems of the whole run stay for the summary.
    EXPECT_EQ(collector.ShortErrorReport(),
              "Multiple form fields with the same name detected. Some of their properties may be wrong; please "
              "double-check.\r\nForm field attribute too long -- corresponding block property truncated\r\n"
              "Detected forbidden characters ([, ], or /) in a Block or property name (changed to '_')");
    EXPECT_EQ(collector.GetErrorDescription(kErrorEnd), "");
    EXPECT_EQ(collector.GetErrorDescription(kErrorNone), "OK");
    // Drops the kinds of problems too, which ClearCollector had kept.
    collector.ClearAll();
    EXPECT_EQ(collector.ShortErrorReport(), "");
}

TEST(FormsOptions, WordsProgressAndSelectionLists)
{
    CConversionOptions options;
    EXPECT_EQ(options.Mode(), 0xF00112u);
    options.ExcludeMode(kModeAllTypes);
    options.AddMode(kModeConvertSignatures);
    // HasMode asks for all the given bits at once, which is why the next check fails with
    // signatures set but text not. Hiding converted fields is on by default and, being no field
    // type, outlasts the exclusion above.
    EXPECT_TRUE(options.HasMode(kModeConvertSignatures | kModeHideConverted));
    EXPECT_FALSE(options.HasMode(kModeConvertText | kModeConvertSignatures));
    pMainOptions = &options;
    // True while at least one field type is chosen. Once signatures go as well, the hiding flag
    // alone is not enough.
    EXPECT_TRUE(options.Enable());
    options.ExcludeMode(kModeConvertSignatures);
    EXPECT_FALSE(options.Enable());
    pMainOptions = nullptr;

    CProgressBar bar;
    bar.EndOperation();  // never begun: nothing happens
    bar.BeginOperation();
    EXPECT_TRUE(bar.IsActive());
    bar.Duration(5);
    bar.CurrValue(2);
    // 2 of 5 steps make 40 percent.
    EXPECT_EQ(bar.Percent(), 40);
    bar.SetPageInfo(2, 3);
    bar.SetFieldsInfo(4, 9);
    EXPECT_EQ(bar.Message(), "Passing 2 page(s) from 3, 4 Form Field(s) from 9");
    bar.EndOperation();
    // An end without a matching begin must leave the bar inactive.
    bar.EndOperation();
    EXPECT_FALSE(bar.IsActive());

    // A document's list goes when the document closes.
    CSelectedAcroFormFields selection;
    // The close notification below takes no list as argument and reaches this one through the
    // global pointer.
    pMainSelAcroFormFields = &selection;
    // Made-up handles that serve as keys to tell two documents apart. No document stands behind
    // them, so nothing called here may look inside.
    auto* first = reinterpret_cast<AVDoc>(0x10);
    auto* second = reinterpret_cast<AVDoc>(0x20);
    // Asking for a document's list creates it, hence two documents after two calls.
    selection.GetDocSelection(first);
    selection.GetDocSelection(second);
    EXPECT_EQ(selection.NumDocuments(), 2u);
    AcroForm_NotifAVDocWillClose(first, nullptr);
    EXPECT_EQ(selection.NumDocuments(), 1u);
    // A second notice for the same document finds nothing to remove and must leave the other
    // document's list alone.
    AcroForm_NotifAVDocWillClose(first, nullptr);
    EXPECT_EQ(selection.NumDocuments(), 1u);
    pMainSelAcroFormFields = nullptr;
}

TEST(FormsReader, ParentLoopsAndActionChainsEnd)
{
    LoadEnglish();
    // The widget's Parent chain comes back to it; its action chain loops
    // through Next.
    Doc d("forms_loops.pdf",
          {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
           "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /Parent 5 0 R /A 6 0 R /AA << /E 7 0 R >> >>",
           "<< /Parent 4 0 R /Kids [4 0 R] /Ff 4096 >>", "<< /S /JavaScript /JS (1) /Next 7 0 R >>",
           "<< /S /JavaScript /JS (2) /Next 6 0 R >>"});
    PDPage page = PDDocAcquirePage(d.doc, 0);
    ASSERT_EQ(PDPageGetNumAnnots(page), 1);
    PDAnnot annot = PDPageGetAnnot(page, 0);
    {
        // The inner block ends the field's life before the page is released.
        CAcroFormField field(nullptr, annot);
        EXPECT_EQ(field.GetAcroFieldType(), 0u);
        // /Ff stands on the parent alone, so the value shows that the search does climb.
        EXPECT_EQ(field.GetAcroFieldTagIntCosObj("Ff", true), 4096);
        // /FT stands on neither object: the search goes once round the loop and must then give up
        // with a null object. This is also why the type is 0 and its name "unknown".
        EXPECT_EQ(CosObjGetType(field.GetAcroFieldTagCosObj("FT", true)), CosNull);
        EXPECT_STREQ(field.TypeName(), "unknown");
        // Takes the widget off the page, so the annotation must not be used afterwards.
        field.RemoveAcroField(page);
    }
    EXPECT_EQ(PDPageGetNumAnnots(page), 0);
    EXPECT_EQ(DestroyActionChain(CosNewNull()), -1);
    PDPageRelease(page);
}

TEST(FormsReader, AppearancesWithStrayBytesAreRead)
{
    LoadEnglish();
    // The expected numbers are written with a point, and an earlier test or the locale may have
    // left another separator.
    cDecimalSeparator = '.';
    // A NUL byte and a stray closing parenthesis between the operators.
    Doc d("forms_da.pdf",
          {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [0 0 90 30] "
           "/DA (/Helv 9 Tf \\) 0.5 g \\000 1 Tc) >>"});
    PDPage page = PDDocAcquirePage(d.doc, 0);
    {
        CAcroFormField field(nullptr, PDPageGetAnnot(page, 0));
        // Fills the field's property list, which is empty of text properties until this call.
        field.ObtainAcroFieldDefaultTextProperties(0);
        std::map<std::string, std::string> values;
        for (int i = 0; i < field.GetNumOfProperties(); ++i)
            values[field.GetNthProperty(i)->TagName()] = field.GetNthProperty(i)->TagValue();
        // The conventional name of a form without resources.
        EXPECT_EQ(values["fontname"], "Helvetica");
        EXPECT_EQ(values["fontsize"], "9.0");
        EXPECT_EQ(values["charspacing"], "1.0");
        EXPECT_EQ(values["fitmethod"], "nofit");
        EXPECT_EQ(values.count("fillcolor"), 1u);
    }
    PDPageRelease(page);
}

// The font of a Block is what the resources map the appearance's name to:
// the field's own /DR, the form's /DR, the resources of the widget's normal
// appearance, then the names producers give the standard fonts; a name
// found nowhere is shown in Helvetica. A font that does not load here is
// replaced by one that does.
TEST(FormsReader, FontNamesResolveThroughTheResources)
{
    LoadEnglish();
    cDecimalSeparator = '.';
    // Positions matter: the loop that builds the widgets gives row 0 a /DR of its own and row 2 an
    // appearance stream.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"F1", "DejaVuSans"},  // the field's /DR, subset tag dropped
        {"F2", "Times-Bold"},  // the form's /DR
        {"F3", "Courier"},     // the appearance's resources
        {"Helv", "LiberationSans"},  // the form's own mapping (ArialMT) before the convention
        {"ZaDb", "ZapfDingbats"},
        {"Xyz", "Helvetica"}};
    std::string annots;
    // Objects 1 to 5; the widgets follow from 6 on. The third entry holds a place for the page,
    // whose /Annots can be written once the widgets have their numbers.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DR << /Font << "
        "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >> "
        "/Helv << /Type /Font /Subtype /Type1 /BaseFont /ArialMT >> >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "PAGE_OBJECT",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
        "<< /Length 21 /Resources << /Font << /F3 4 0 R >> >> >>\nstream\nBT /F3 9 Tf (x) Tj ET\nendstream"};
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string own = i == 0 ? " /DR << /Font << /F1 << /Type /Font /Subtype /TrueType "
                                         "/BaseFont /ABCDEF+DejaVuSans >> >> >>"
                                       : "";
        // Each widget sits 40 units above the one before and is 30 high, so none overlap: row 2
        // gets [0 80 90 110].
        objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(i) + ") /Rect [0 " +
                          std::to_string(40 * i) + " 90 " + std::to_string(40 * i + 30) + "] /DA (/" +
                          cases[i].first + " 9 Tf 0 g)" + own + (i == 2 ? " /AP << /N 5 0 R >>" : "") + " >>");
        // Read after the push, the size is the number of the object just added: 6 for the first
        // widget, 11 for the last.
        annots += std::to_string(objects.size()) + " 0 R ";
    }
    // Must come before the document is built, which would replace the "PAGE" in the placeholder
    // with a reference.
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
    Doc d("forms_fonts.pdf", objects);
    PDPage page = PDDocAcquirePage(d.doc, 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        // /Annots lists the widgets in the order of the rows, so the same index fits both.
        CAcroFormField field(nullptr, PDPageGetAnnot(page, static_cast<ASTCount>(i)));
        field.ObtainAcroFieldDefaultTextProperties(0);
        // Stays empty if the field has no fontname, which then fails against every row.
        std::string font;
        for (int n = 0; n < field.GetNumOfProperties(); ++n)
            if (field.GetNthProperty(n)->TagName() == "fontname")
                font = field.GetNthProperty(n)->TagValue();
        EXPECT_EQ(font, cases[i].second) << cases[i].first;
    }
    PDPageRelease(page);
}

}  // namespace
