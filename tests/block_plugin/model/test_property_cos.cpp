// Property values as PDF objects of a Block dictionary: the object each value
// type becomes, and the way back, in memory and through a saved file, in the
// C and the German locale.
#include <cstdio>
#include <memory>

#include "model/CColorSpaceProperty.h"
#include "model/CMarkupBlockProperties.h"
#include "prop_test_util.h"
#include "service/PropertyService.h"

namespace {

using proptest::Local;

// A real as "%g" with a point.
std::string FormatReal(float v)
{
    // snprintf takes its decimal sign from the current numeric locale, so 0.5 may arrive as "0,5".
    // %g also drops trailing zeros, so 12.0 gives "12" and 0.500 gives "0.5".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    std::string out = buf;
    for (char& c : out)
        if (c == ',')
            c = '.';
    return out;
}

// The object in PDF syntax (reals with "%g", strings with non-printable bytes
// in hex).
std::string Dump(CosObj obj)
{
    const PropertyService::CNumericLocaleScope cNumbers;
    char buf[64];
    switch (CosObjGetType(obj)) {
    case CosNull:
        return "null";
    case CosInteger:
        std::snprintf(buf, sizeof buf, "%d", CosIntegerValue(obj));
        return buf;
    // A whole real prints like an integer, so an expected "12" does not tell which of the two
    // number types was stored.
    case CosFixed:
        return FormatReal(CosFloatValue(obj));
    case CosBoolean:
        return CosBooleanValue(obj) ? "true" : "false";
    case CosName:
        return std::string("/") + ASAtomGetString(CosNameValue(obj));
    case CosString: {
        // The length comes from the string object, not from a terminator, because UTF-16 text such
        // as FEFF0061 holds zero bytes.
        ASTArraySize n = 0;
        const char* s = CosStringValue(obj, &n);
        bool printable = true;
        // One byte outside 0x20 to 0x7E turns the whole string into hex, so "Grüße €" dumps as
        // <4772FCDF6520A0> with its plain letters in hex too.
        for (ASTArraySize i = 0; i < n; ++i)
            if (static_cast<unsigned char>(s[i]) < 0x20 || static_cast<unsigned char>(s[i]) > 0x7E)
                printable = false;
        if (printable)
            return "(" + std::string(s, static_cast<size_t>(n)) + ")";
        std::string hex = "<";
        for (ASTArraySize i = 0; i < n; ++i) {
            // Without the cast a byte such as FC could be a negative char and print as FFFFFFFC
            // instead of two digits.
            std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(s[i]));
            hex += buf;
        }
        return hex + ">";
    }
    case CosArray: {
        std::string out = "[";
        // Elements are dumped recursively with one space between them, so a nested colour reads
        // [/DeviceRGB [1 0 0]].
        for (ASTCount i = 0; i < CosArrayLength(obj); ++i)
            out += (i > 0 ? " " : "") + Dump(CosArrayGet(obj, i));
        return out + "]";
    }
    case CosDict: {
        std::string out = "<<";
        // The callback is a plain function pointer, so the lambda cannot capture and gets the
        // output string through the data argument. Nothing is put between two pairs: the result
        // looks like <</kind /Invoice/sizes [1 2 3]>>. Keys keep the order of the enumeration, and
        // the expected strings depend on that order.
        CosObjEnum(
            obj,
            [](CosObj key, CosObj value, void* data) -> ASBool {
                *static_cast<std::string*>(data) += Dump(key) + " " + Dump(value);
                // A nonzero result makes the enumeration go on to the next key.
                return 1;
            },
            &out);
        return out + ">>";
    }
    default:
        return "?";
    }
}

// Fixture that runs each test under one locale of the parameter list. The locale is in place
// before the test body starts, so text built with Local inside a body is made while it is active.
class PropertyCosTest : public ::testing::TestWithParam<proptest::LocaleCase> {
protected:
    void SetUp() override
    {
        proptest::LoadEnglish();
        kestro_host::setEventSink([](const std::string&) {});
        scope = std::make_unique<proptest::LocaleScope>(GetParam());
        // Skipping in SetUp leaves out the test body, but TearDown still runs, so the scope and
        // the host are cleaned up in this case too.
        if (!scope->ok)
            GTEST_SKIP() << GetParam().name << " is not installed";
    }
    void TearDown() override
    {
        // The locale scope ends explicitly here, before the host is reset, instead of lasting
        // until the fixture is destroyed.
        scope.reset();
        kestro_host::resetHost();
    }

    // Writes one property of a standard list with the value into dict.
    static int Save(CMarkupBlockProperties& list, const std::string& name, const std::string& value, CosDoc doc,
                    CosObj dict)
    {
        // An unknown name is reported and gives -2, which differs from the 0 and -1 the tests
        // expect from a write. ASSERT_NE cannot be used because it returns without a value and
        // this function returns int.
        CMarkupProperties* p = list.GetProperty(name);
        EXPECT_NE(p, nullptr) << name;
        if (p == nullptr)
            return -2;
        // A colour is set in two steps, the text and then its parsing; the other property types
        // take the text alone.
        if (auto* colour = dynamic_cast<CColorSpaceProperty*>(p)) {
            colour->TagValue(value);
            colour->ParsePropertyValue();
        } else {
            p->TagValue(value);
        }
        // The master is the property this one depends on, taken from the same list, so its current
        // value there decides whether anything is stored. Without a dependency it is null.
        const CMarkupProperties* master =
            p->GetDependency() ? list.GetProperty(p->GetDependency()->DependProperty()) : nullptr;
        return p->SavePropertyInBlockDict(doc, dict, master);
    }

    // Reads the stored object of name into a fresh standard property.
    static std::string Read(CosObj dict, const std::string& name, int* result = nullptr)
    {
        // A new list for each read means the result can only be the stored value or the default,
        // never text left over from the write. The name must be one the standard list knows. For a
        // key that is not in dict the default stays and the result is -1, as the "Name" check with
        // "Block_1" shows.
        CMarkupBlockProperties fresh(1);
        CMarkupProperties* p = fresh.GetProperty(name);
        const int r = p->ReadPropertyObjectFromBlockDict(CosDictGetKeyString(dict, name.c_str()));
        if (result != nullptr)
            *result = r;
        return p->TagValue();
    }

    // Owns the active locale from SetUp to TearDown.
    std::unique_ptr<proptest::LocaleScope> scope;
};

// One value: the text written, the object stored, the text read back.
struct Conversion {
    const char* name;
    std::string value;
    // In the syntax of Dump, so reals have a point here in both locales.
    std::string stored;
    // Often not the same text as value: the number of decimals is that of the reader, so a
    // fontsize of 12.0 comes back as "12", and a margin of "1.500 2" as "1.50 2 ". Lists read from
    // arrays end with a blank.
    std::string readBack;
};

// Being a function, it calls Local anew in each test, after SetUp has set the locale; a table at
// namespace level would be filled before any test runs. Literals such as "\x9F" "e" are split
// because a hex escape takes in every hex digit that follows it.
std::vector<Conversion> Conversions()
{
    // Some rows change shape on the way. Two equal numbers shrink to one, so "2 2" becomes [2],
    // while "1 3" keeps both. A percentage becomes a number and a sign, [80 (%)]. In position,
    // "auto" is stored as -1000. Description uses single bytes where they suffice and otherwise
    // UTF-16 with the mark FEFF, whereas defaulttext has the mark even for plain letters, and its
    // &LF; is stored as 000D.
    return {
        {"fontsize", "12.0", "12", "12"},
        {"fontsize", "12", "12", "12"},
        {"fontsize", Local("12.50"), "12.5", Local("12.50")},
        {"charspacing", Local("0.500"), "0.5", Local("0.500")},
        {"charspacing", "-3", "-3", "-3"},
        {"horizscaling", "80%", "[80 (%)]", "80%"},
        {"leading", Local("7.50%"), "[7.5 (%)]", Local("7.50%")},
        {"underline", "true", "true", "true"},
        {"kerning", "false", "false", "false"},
        {"fitmethod", "meet", "/meet", "meet"},
        {"Status", "ignore", "/ignore", "ignore"},
        {"strokewidth", "auto", "/auto", "auto"},  // default, but keyword or number: written when asked
        {"strokewidth", "2", "2", "2"},
        {"Description", "Address field", "(Address field)", "Address field"},
        {"Description", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "<4772FCDF6520A0>", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
        {"Description", "\xE6\x97\xA5\xE6\x9C\xAC", "<FEFF65E5672C>", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"defaulttext", "a&LF;b", "<FEFF0061000D0062>", "a&LF;b"},
        {"scale", "2 2", "[2]", "2 "},
        {"scale", "1 3", "[1 3]", "1 3 "},
        {"dpi", "300 300", "[300]", "300 "},
        {"ruler", "10 10 20", "[10 10 20]", "10 10 20 "},
        {"margin", Local("1.500 2"), "[1.5 2]", Local("1.50 2 ")},
        {"position", "auto", "[-1000]", "auto "},
        {"position", "auto 50", "[-1000 50]", "auto 50 "},
        {"tabalignment", "left right", "[/left /right]", "left right "},
        {"features", "liga kern", "[/liga /kern]", "liga kern "},
        {"fillcolor", Local("DeviceGray [0.500]"), "[/DeviceGray 0.5]", Local("DeviceGray [0.500]")},
        {"fillcolor", "DeviceRGB [1 0 0]", "[/DeviceRGB [1 0 0]]", "DeviceRGB [1 0 0]"},
        {"fillcolor", Local("DeviceCMYK [0 0.500 1 0]"), "[/DeviceCMYK [0 0.5 1 0]]",
         Local("DeviceCMYK [0 0.500 1 0]")},
        {"fillcolor", "Lab [50 -20 30]", "[[/Lab] [50 -20 30]]", "Lab [50 -20 30]"},
        // Components keep the decimals they are read with, free of fixed-point noise.
        {"fillcolor", Local("DeviceCMYK [0.100 0.12345 0 1]"), "[/DeviceCMYK [0.1 0.123 0 1]]",
         Local("DeviceCMYK [0.100 0.123 0 1]")},
        {"fillcolor", Local("Lab [53.456 -20.5 30]"), "[[/Lab] [53.46 -20.5 30]]",
         Local("Lab [53.46 -20.50 30]")},
        {"fillcolor", "None", "[/None]", "None"},
        {"bordercolor", Local("Gold: tint=0.500"), "[[/Separation /Gold] 0.5]", Local("Gold: tint=0.500")},
        {"bordercolor", Local("Deep Blue 185: tint=0.250 Alternate=Lab [50 -20 30]"),
         "[[/Separation /Deep Blue 185] 0.25 [[/Lab] [50 -20 30]]]",
         Local("Deep Blue 185: tint=0.250 Alternate=Lab [50 -20 30]")},
        {"strokecolor", Local("Gold: tint=1 Alternate=DeviceCMYK [0 0.500 1 0]"),
         "[[/Separation /Gold] 1 [/DeviceCMYK [0 0.5 1 0]]]",
         Local("Gold: tint=1 Alternate=DeviceCMYK [0 0.500 1 0]")},
    };
}

}  // namespace

// Writes one conversion; position needs textflow off, and strokewidth
// "auto" (its default) is written only as a required property.
int SaveCase(CMarkupBlockProperties& list, const Conversion& c, CosDoc doc, CosObj dict)
{
    const std::string name = c.name;
    // The list is shared by all rows, so both masters are set again for each one. The ruler row is
    // stored only while hortabmethod is "ruler".
    list.UpdateProperty("textflow", std::string(name == "position" ? "false" : "true"));
    list.UpdateProperty("hortabmethod", std::string("ruler"));
    CMarkupProperties* p = list.GetProperty(name);
    // The mode is kept and put back after the write, or strokewidth would stay required for the
    // later rows that use the same list.
    const std::uint32_t mode = p->TagMode();
    if (name == "strokewidth" && c.value == "auto")
        p->AddTagMode(0x10000000);
    if (auto* colour = dynamic_cast<CColorSpaceProperty*>(p)) {
        colour->TagValue(c.value);
        colour->ParsePropertyValue();
    } else {
        p->TagValue(c.value);
    }
    const CMarkupProperties* master =
        p->GetDependency() ? list.GetProperty(p->GetDependency()->DependProperty()) : nullptr;
    const int result = p->SavePropertyInBlockDict(doc, dict, master);
    p->TagMode(mode);
    return result;
}

TEST_P(PropertyCosTest, EveryValueTypeBecomesItsObjectAndComesBack)
{
    // One list serves all rows, so a row that left the list in a changed state would show up in
    // the rows after it.
    CMarkupBlockProperties list(1);
    for (const Conversion& c : Conversions()) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        // The dictionary is direct and belongs to no document. A new one per row keeps rows with
        // the same name apart, such as the three for fontsize.
        CosObj dict = CosNewDict(nullptr, false, 4);
        ASSERT_EQ(SaveCase(list, c, nullptr, dict), 0);
        // The property holds its value again after the write.
        EXPECT_EQ(list.GetProperty(c.name)->TagValue(), c.value);
        EXPECT_EQ(Dump(CosDictGetKeyString(dict, c.name)), c.stored);
        EXPECT_EQ(Read(dict, c.name), c.readBack);
    }
}

TEST_P(PropertyCosTest, RoundTripThroughASavedFile)
{
    // The locale name is part of the file name, so the runs for different locales do not write to
    // the same file.
    const std::string first = proptest::WriteOnePagePdf(std::string("prop_cos_") + GetParam().name + ".pdf");
    const std::string second = first + ".saved.pdf";
    kestro_host::openDocument(first);
    PDDoc pd = AVDocGetPDDoc(kestro_host::frontDocument());
    CosDoc doc = PDDocGetCosDoc(pd);
    PDPage page = PDDocAcquirePage(pd, 0);
    CosObj pageObj = PDPageGetCosObj(page);
    CosDictPutKeyString(pageObj, "TestBlock", CosNewDict(doc, false, 40));
    // The dictionary is fetched back from the page, so everything written below goes into the
    // object the page holds.
    CosObj dict = CosDictGetKeyString(pageObj, "TestBlock");

    // Each value in a dictionary of its own.
    CMarkupBlockProperties list(1);
    const std::vector<Conversion> conversions = Conversions();
    for (size_t i = 0; i < conversions.size(); ++i) {
        // Several rows share a property name and could not live in one dictionary. The index ties
        // B0, B1 and so on to the same row when they are read after reopening.
        const std::string key = "B" + std::to_string(i);
        CosDictPutKeyString(pageObj, key.c_str(), CosNewDict(doc, false, 2));
        ASSERT_EQ(SaveCase(list, conversions[i], doc, CosDictGetKeyString(pageObj, key.c_str())), 0) << key;
    }
    CMarkupProperties custom;
    // A custom property is made from a type text, a name and a value. With this type, "2.50" is
    // stored as the number 2.5 in the sub-dictionary Custom.
    ASSERT_TRUE(custom.ValidateNewCustomProperty(Service.GetwxStringByID(1061), "width", Local("2.50")));
    ASSERT_EQ(custom.SavePropertyInBlockDict(doc, dict, nullptr), 0);
    // This property carries an object instead of text: the annotation is handed over with
    // TagCosObj, and its text is still "0" at this point.
    CMarkupProperties link("AcroForm", "0", "", 0x2, 0x80f0);
    // The annotation is created as an indirect object of the document, unlike the direct
    // dictionaries above.
    CosObj annot = CosNewDict(doc, true, 1);
    CosDictPutKeyString(annot, "Subtype", CosNewName(doc, false, ASAtomFromString("Widget")));
    link.TagCosObj(annot);
    ASSERT_EQ(link.SavePropertyInBlockDict(doc, dict, nullptr), 0);
    // The page is released before its document is closed. After that no earlier handle may be
    // used, which is why pd, page, pageObj and dict are all fetched again from the reopened file.
    PDPageRelease(page);

    kestro_host::saveFront(second);
    kestro_host::closeFront();
    kestro_host::openDocument(second);
    pd = AVDocGetPDDoc(kestro_host::frontDocument());
    page = PDDocAcquirePage(pd, 0);
    pageObj = PDPageGetCosObj(page);
    dict = CosDictGetKeyString(pageObj, "TestBlock");
    ASSERT_EQ(CosObjGetType(dict), CosDict);
    for (size_t i = 0; i < conversions.size(); ++i) {
        const Conversion& c = conversions[i];
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        CosObj stored = CosDictGetKeyString(pageObj, ("B" + std::to_string(i)).c_str());
        EXPECT_EQ(Dump(CosDictGetKeyString(stored, c.name)), c.stored);
        EXPECT_EQ(Read(stored, c.name), c.readBack);
    }
    CosObj customDict = CosDictGetKeyString(dict, "Custom");
    EXPECT_EQ(Dump(customDict), "<</width 2.5>>");
    // The name "width" is a custom one, so the property is built by hand instead of through Read,
    // which looks names up in the standard list.
    CMarkupProperties width("width", "", "", 0x403C, 0x2000);
    EXPECT_EQ(width.ReadPropertyObjectFromBlockDict(CosDictGetKeyString(customDict, "width")), 0);
    EXPECT_EQ(width.TagValue(), Local("2.50"));
    CMarkupProperties acro("AcroForm", "0", "", 0x2, 0x80f0);
    EXPECT_EQ(acro.ReadPropertyObjectFromBlockDict(CosDictGetKeyString(dict, "AcroForm")), 0);
    // Reading an object turns the text from "0" to "1", and the object itself is then available
    // from TagCosObj.
    EXPECT_EQ(acro.TagValue(), "1");
    EXPECT_EQ(Dump(acro.TagCosObj()), "<</Subtype /Widget>>");
    PDPageRelease(page);
    kestro_host::closeFront();
    // Both files are removed only after the last document is closed.
    std::remove(first.c_str());
    std::remove(second.c_str());
}

TEST_P(PropertyCosTest, DefaultsRequiredKeysAndSpecialKeys)
{
    // One block kind: the subtype to set, the class its properties must match, the keys expected
    // in the order of enumeration, and the name expected in the file.
    struct Kind {
        const char* subtype;
        PropertyClass kindClass;
        const char* keys;
        const char* stored;
    } kinds[] = {
        {"Textline", 0x4, "/ID /Name /Rect /Subtype /Type /fitmethod /fontname /fontsize", "Text"},
        {"Image", 0x10, "/ID /Name /Rect /Subtype /Type /fitmethod", "Image"},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.subtype);
        CMarkupBlockProperties list(3);
        list.UpdateProperty("Subtype", std::string(k.subtype));
        // The key is still expected below, so fitmethod is written even when it holds its default.
        list.GetProperty("fitmethod")->TagValue("nofit");  // back at its default
        CosObj dict = CosNewDict(nullptr, false, 10);
        for (int i = 0; i < list.GetSize(); ++i) {
            CMarkupProperties* p = list.GetNthProperty(i);
            // Only properties of this kind are saved; that is why fontname and fontsize turn up
            // for the text kind and not for the image.
            if (!p->IsMatchClass(k.kindClass))
                continue;
            const CMarkupProperties* master =
                p->GetDependency() ? list.GetProperty(p->GetDependency()->DependProperty()) : nullptr;
            ASSERT_EQ(p->SavePropertyInBlockDict(nullptr, dict, master), 0) << p->TagName();
        }
        std::string keys;
        CosObjEnum(
            dict,
            [](CosObj key, CosObj, void* data) -> ASBool {
                std::string& s = *static_cast<std::string*>(data);
                s += (s.empty() ? "" : " ") + Dump(key);
                return 1;
            },
            &keys);
        EXPECT_EQ(keys, k.keys);
        // A text kind travels as "Text" with the textflow flag.
        EXPECT_EQ(Dump(CosDictGetKeyString(dict, "Subtype")), std::string("/") + k.stored);
        // The property itself reads "Text" afterwards as well, although it was set to "Textline"
        // above.
        EXPECT_EQ(list.GetProperty("Subtype")->TagValue(), k.stored);
        EXPECT_EQ(Dump(CosDictGetKeyString(dict, "Rect")), "[0 0 0 0]");
        // The comparison of the whole key list covers these too, but here a failure names the
        // single key.
        for (const char* absent : {"shrinklimit_tl", "shrinklimit_tf", "encoding", "Locked", "linewidth"})
            EXPECT_FALSE(CosDictKnownKeyString(dict, absent)) << absent;
        for (const char* present : {"ID", "Name", "Type", "Subtype", "Rect", "fitmethod"})
            EXPECT_TRUE(CosDictKnownKeyString(dict, present)) << present;
        EXPECT_EQ(CosDictKnownKeyString(dict, "fontname") != 0, k.kindClass == 0x4);
        EXPECT_EQ(CosDictKnownKeyString(dict, "fontsize") != 0, k.kindClass == 0x4);
    }

    // shrinklimit is written under its own key when not at its default.
    CMarkupBlockProperties list(1);
    CosObj dict = CosNewDict(nullptr, false, 4);
    ASSERT_EQ(Save(list, "shrinklimit", Local("0.750"), nullptr, dict), 0);
    // The write reports 0 yet leaves no shrinklimit_tl key, and the 0.75 stored before is not
    // replaced by 0.5. A result of 0 therefore does not mean that a key was written.
    ASSERT_EQ(Save(list, "shrinklimit_tl", Local("0.500"), nullptr, dict), 0);
    EXPECT_EQ(Dump(dict), "<</shrinklimit 0.75>>");
}

TEST_P(PropertyCosTest, DependenciesDecideWhatIsStored)
{
    CMarkupBlockProperties list(1);
    CosObj dict = CosNewDict(nullptr, false, 4);
    list.UpdateProperty("textflow", std::string("true"));
    // With textflow on, position is left out and alignment is stored; with it off, further down,
    // it is the other way round. A property left out this way still returns 0, so only the dumped
    // dictionary shows the difference.
    ASSERT_EQ(Save(list, "position", "50 50", nullptr, dict), 0);
    ASSERT_EQ(Save(list, "alignment", "center", nullptr, dict), 0);
    ASSERT_EQ(Save(list, "ruler", "10", nullptr, dict), 0);  // hortabmethod not "ruler"
    EXPECT_EQ(Dump(dict), "<</alignment /center>>");
    list.UpdateProperty("textflow", std::string("false"));
    // A second dictionary is needed because the first one already holds alignment, which would
    // hide whether the new write left it out.
    CosObj dict2 = CosNewDict(nullptr, false, 4);
    ASSERT_EQ(Save(list, "position", "50 50", nullptr, dict2), 0);
    ASSERT_EQ(Save(list, "alignment", "center", nullptr, dict2), 0);
    EXPECT_EQ(Dump(dict2), "<</position [50]>>");
}

TEST_P(PropertyCosTest, CustomPropertiesShareOneSubDictionary)
{
    CMarkupProperties a;
    CMarkupProperties b;
    ASSERT_TRUE(a.ValidateNewCustomProperty(Service.GetwxStringByID(1059), "kind", "Invoice"));
    ASSERT_TRUE(b.ValidateNewCustomProperty(Service.GetwxStringByID(1062), "sizes", "1 2 3"));
    CosObj dict = CosNewDict(nullptr, false, 4);
    ASSERT_EQ(a.SavePropertyInBlockDict(nullptr, dict, nullptr), 0);
    // The second write must add to the Custom dictionary made by the first; replacing it would
    // lose "kind". The type text decides the stored form: "Invoice" becomes a name, "1 2 3" an
    // array of numbers.
    ASSERT_EQ(b.SavePropertyInBlockDict(nullptr, dict, nullptr), 0);
    EXPECT_EQ(Dump(dict), "<</Custom <</kind /Invoice/sizes [1 2 3]>>>>");
}

TEST_P(PropertyCosTest, ObjectsOfTheWrongShapeAreNotRead)
{
    CMarkupBlockProperties list(1);
    CosObj dict = CosNewDict(nullptr, false, 4);
    // A bare number where scale is stored as an array: the read fails with -1 and the value stays
    // "1 2".
    CosDictPutKeyString(dict, "scale", CosNewInteger(nullptr, false, 3));
    // An array of four names fits none of the colour forms in the conversion table, so fillcolor
    // must fail and stay at "DeviceGray [0]".
    CosObj four = CosNewArray(nullptr, false, 4);
    for (int i = 0; i < 4; ++i)
        CosArrayPut(four, i, CosNewName(nullptr, false, ASAtomFromString("DeviceGray")));
    CosDictPutKeyString(dict, "fillcolor", four);
    CosDictPutKeyString(dict, "fontsize", CosNewString(nullptr, false, "x", 1));
    CosDictPutKeyString(dict, "defaulttext", CosNewString(nullptr, false, "plain", 5));
    // A colour space name outside the conversion table followed by a single number is still read,
    // as a gray of that value: 0.5 gives "DeviceGray [0.500]".
    CosObj icc = CosNewArray(nullptr, false, 2);
    CosArrayPut(icc, 0, CosNewName(nullptr, false, ASAtomFromString("ICCBased")));
    CosArrayPut(icc, 1, CosNewFixed(nullptr, false, ASFloatToFixed(0.5)));
    CosDictPutKeyString(dict, "strokecolor", icc);

    int result = 0;
    EXPECT_EQ(Read(dict, "scale", &result), "1 2");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Read(dict, "fillcolor", &result), "DeviceGray [0]");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Read(dict, "fontsize", &result), "12");  // a string is no number
    EXPECT_EQ(Read(dict, "defaulttext"), "plain");     // without the mark: PDF text
    EXPECT_EQ(Read(dict, "strokecolor"), Local("DeviceGray [0.500]"));
    EXPECT_EQ(Read(dict, "Name", &result), "Block_1");
    EXPECT_EQ(result, -1);  // nothing stored

    CMarkupProperties p("fontsize", "12", "", 0x40020c, 0x11002000);
    p.TagValue("14");
    // A null object in place of the dictionary makes the write fail with -1.
    EXPECT_EQ(p.SavePropertyInBlockDict(nullptr, CosNewNull(), nullptr), -1);
    CMarkupProperties position("position", "0", "", 0x1034, 0x1306008);
    position.TagValue("auto");
    EXPECT_EQ(position.SavePropertyInBlockDict(nullptr, CosNewNull(), nullptr), -1);
    // Since "auto" is stored as -1000, this checks that a failed write also leaves the property
    // with its own text.
    EXPECT_EQ(position.TagValue(), "auto");
}

TEST_P(PropertyCosTest, DefaultTextDropsByteOrderMarksOnlyAsWholeCharacters)
{
    // U+00FE followed by U+FF01: the bytes FE FF meet across two characters
    // and must stay; a U+FEFF inside the text is left out.
    CMarkupBlockProperties list(1);
    CosObj dict = CosNewDict(nullptr, false, 2);
    // In UTF-16 this is 00FE FF01 0061 FEFF 0062. A search for the bytes FE FF at any offset would
    // hit the middle of the first two characters; only the pair that starts on a character
    // boundary, between a and b, may go. The FEFF at the front of the expected dump is the mark
    // added on writing.
    const std::string text = "\xC3\xBE\xEF\xBC\x81" "a\xEF\xBB\xBF" "b";
    ASSERT_EQ(Save(list, "defaulttext", text, nullptr, dict), 0);
    EXPECT_EQ(Dump(CosDictGetKeyString(dict, "defaulttext")), "<FEFF00FEFF0100610062>");
    EXPECT_EQ(Read(dict, "defaulttext"), "\xC3\xBE\xEF\xBC\x81" "ab");
}

TEST_P(PropertyCosTest, NestedAlternateColoursStopAtABoundedDepth)
{
    // A spot colour whose alternate is a spot colour, 50 levels deep.
    CosObj stored = CosNewArray(nullptr, false, 3);
    CosObj inner = stored;
    // Each round fills one array with the spot name, tint 1 and a new empty array as its
    // alternate, then goes down into that one. The innermost array stays empty.
    for (int level = 0; level < 50; ++level) {
        CosObj names = CosNewArray(nullptr, false, 2);
        CosArrayPut(names, 0, CosNewName(nullptr, false, ASAtomFromString("Separation")));
        CosArrayPut(names, 1, CosNewName(nullptr, false, ASAtomFromString("Spot")));
        CosArrayPut(inner, 0, names);
        CosArrayPut(inner, 1, CosNewInteger(nullptr, false, 1));
        CosObj next = CosNewArray(nullptr, false, 3);
        CosArrayPut(inner, 2, next);
        // The next level is taken from the array again, so the following round fills the element
        // that is really nested there.
        inner = CosArrayGet(inner, 2);
    }
    CosObj dict = CosNewDict(nullptr, false, 1);
    CosDictPutKeyString(dict, "fillcolor", stored);
    int result = 0;
    const std::string value = Read(dict, "fillcolor", &result);
    // rfind with position 0 matches only at the start, so the outermost colour must survive
    // although the nesting is cut off.
    EXPECT_EQ(value.rfind("Spot: tint=1", 0), 0u) << value;
    size_t alternates = 0;
    for (size_t at = value.find("Alternate="); at != std::string::npos; at = value.find("Alternate=", at + 1))
        ++alternates;
    // Of the 50 levels at most four alternates may appear in the text, which shows that the reader
    // stops early instead of following the nesting to its end.
    EXPECT_LE(alternates, 4u);
}

// Each test above runs once for each entry of kLocales. LocaleName supplies the suffix of the test
// name, which has to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Locales, PropertyCosTest, ::testing::ValuesIn(proptest::kLocales), proptest::LocaleName);
