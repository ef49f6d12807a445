// Reading one Block dictionary: values of the wrong type are skipped, Custom
// entries become custom properties, Internal entries are read as known
// properties, and what was read is written back at the next save, together
// with the entries the plug-in does not know.
#include <algorithm>

#include "blocks_test_util.h"
#include "service/PropertyService.h"

namespace {

using blocktest::FileView;

// Feeds hand-written Block dictionaries to the plug-in through small PDF files and looks at the
// properties that result. Each ReadCase puts one entry into a Block with ID 1 and names the
// property to look at and its value after loading. The round-trip tests go further: they change
// the Block, save, and read the file again with FileView, or follow the flags of the annotation
// bound to the Block.
struct ReadCase {
    const char* name;
    const char* entries;   // inside the Block dictionary
    const char* property;  // the property looked at
    const char* value;     // its value after loading ("<none>": no such property)
};

class BlockDictRead : public blocktest::ModelTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(BlockDictRead, ValueIsReadWhenItsTypeFits)
{
    // The case's entries are placed directly after /ID 1, and the closing brackets then end the
    // Block, Blocks, Private, Kestro and PieceInfo dictionaries in turn.
    const std::string page = std::string("/PieceInfo << /Kestro << /Private << /Version 9 /Blocks << /B << /Name /B "
                                         "/ID 1 ") +
                             GetParam().entries + " >> >> >> >> >>";
    Open(blocktest::WritePdf(std::string("read_") + GetParam().name + ".pdf", {page},
                             {"<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] >>"}));
    CMarkupPageCollection* pc = Page();
    ASSERT_NE(pc, nullptr);
    CMarkupBlock* b = pc->GetBlock(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Value(b, GetParam().property), GetParam().value);
}

// A value of the wrong type leaves the standard value in place: the string (9) for fontsize gives
// 12, and the string (Image) for Subtype gives Text. Unknown keys make no property at the top
// level or under Internal, while under Custom any of the keys used here does. The case name is
// also part of the file name and the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Types, BlockDictRead,
    ::testing::Values(ReadCase{"fontsize_number", "/fontsize 9", "fontsize", "9"},
                      ReadCase{"fontsize_string", "/fontsize (9)", "fontsize", "12"},
                      ReadCase{"tabalignchar_string", "/tabalignchar (x)", "tabalignchar", "."},
                      ReadCase{"subtype_name", "/Subtype /Image", "Subtype", "Image"},
                      ReadCase{"subtype_string", "/Subtype (Image)", "Subtype", "Text"},
                      ReadCase{"internal", "/Internal << /fontsize 7 >>", "fontsize", "7"},
                      ReadCase{"custom_string", "/Custom << /Zip (12345) >>", "Zip", "12345"},
                      ReadCase{"custom_number", "/Custom << /Count 3 >>", "Count", "3"},
                      ReadCase{"unknown_top", "/Unknown (x)", "Unknown", "<none>"},
                      ReadCase{"unknown_internal", "/Internal << /Unknown (x) >>", "Unknown", "<none>"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

class BlockDictRoundTrip : public blocktest::ModelTest {};

TEST_F(BlockDictRoundTrip, CustomAndInternalEntriesAreWrittenBack)
{
    const std::string page = "/PieceInfo << /Kestro << /Private << /Version 9 /Blocks << /B << /Name /B /ID 1 "
                             "/Unknown (kept) /Internal << /fontsize 7 >> /Custom << /Zip (12345) >> "
                             "/AcroForm 4 0 R >> >> >> >> >>";
    // The extra object gets number 4 in the file, which is what /AcroForm 4 0 R in the page refers
    // to.
    Open(blocktest::WritePdf("roundtrip_in.pdf", {page}, {"<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] >>"}));
    CMarkupPageCollection* pc = Page();
    ASSERT_NE(pc, nullptr);
    CMarkupBlock* b = pc->GetBlock(1);
    ASSERT_NE(b, nullptr);
    const CMarkupProperties* zip = b->PropertyList()->GetProperty("Zip");
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(zip->GetClass(), 0x403Cu);
    // The property remembers that it was read from the Internal dictionary.
    EXPECT_NE(b->PropertyList()->GetProperty("fontsize")->TagMode() & TAG_INTERNAL, 0u);
    EXPECT_FALSE(Service.IsNullCosObj(b->PropertyList()->GetProperty("AcroForm")->TagCosObj()));

    // Only changed pages are written at a save, so without this move the file would keep the old
    // dictionary and the checks below would prove nothing.
    b->MoveBlock(1, 0);  // the page changes
    const std::string out = blocktest::OutPath("roundtrip_out.pdf");
    kestro_host::saveFront(out);
    CloseAll();
    EXPECT_TRUE(blocktest::QpdfCheck(out));
    FileView file(out);
    const CosObj dict = file.Walk(0, {"PieceInfo", "Kestro", "Private", "Blocks", "B"});
    const std::vector<std::string> keys = file.Keys(dict);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "Unknown"), 1);  // not the plug-in's: kept
    // Internal is not written again; its fontsize 7 now stands directly in the Block dictionary.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "Internal"), 0);
    EXPECT_FLOAT_EQ(CosFloatValue(CosDictGetKeyString(dict, "fontsize")), 7.0f);
    EXPECT_EQ(FileView::String(file.Walk(0, {"PieceInfo", "Kestro", "Private", "Blocks", "B", "Custom", "Zip"})),
              "12345");
    const CosObj acroForm = CosDictGetKeyString(dict, "AcroForm");
    // The link must stay a reference to the annotation object rather than become a copy inside the
    // Block.
    EXPECT_TRUE(CosObjIsIndirect(acroForm));
    EXPECT_STREQ(ASAtomGetString(CosNameValue(CosDictGetKeyString(acroForm, "Subtype"))), "Widget");
}

// The form-field annotation a Block was made from is hidden while the Block
// stands for it and shown again, with its old flags, when the Block goes.
TEST_F(BlockDictRoundTrip, BoundAnnotationIsHiddenAndShownAgain)
{
    const std::string page = "/Annots [4 0 R] /PieceInfo << /Kestro << /Private << /Version 9 /Blocks << /B << "
                             "/Name /B /ID 1 /AcroForm 4 0 R >> >> >> >> >>";
    Open(blocktest::WritePdf("bound_in.pdf", {page}, {"<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /F 4 >>"}));
    CMarkupPageCollection* pc = Page();
    CMarkupBlock* b = pc->GetBlock(1);
    ASSERT_NE(b, nullptr);
    PDAnnot annot = PDAnnotFromCosObj(b->PropertyList()->GetProperty("AcroForm")->TagCosObj());
    // The lookup also works backwards, from the annotation to the ID of the Block that links to
    // it.
    EXPECT_EQ(pc->BlockIDFromAnnotation(annot), 1);
    b->ShowBoundAnnotation(false);
    // Hiding adds the Hidden flag, 2, to the Print flag, 4, that the file set with /F 4.
    EXPECT_EQ(PDAnnotGetFlags(annot), 6u);
    // AcroForm_Flags holds the flags to go back to, here the 4 from the file; showing the
    // annotation restores that value.
    b->PropertyList()->AddNewProperty("AcroForm_Flags", "4", "", 0x2, TAG_NUMBER);
    b->ShowBoundAnnotation(true);
    EXPECT_EQ(PDAnnotGetFlags(annot), 4u);
    // Hidden again, so that the deletion below has something to undo. The annotation belongs to
    // the document and can still be asked for its flags after the Block is deleted.
    b->ShowBoundAnnotation(false);
    pc->SelectedGroup()->AddBlock(b);
    pc->DeleteSelectedGroup();
    EXPECT_EQ(PDAnnotGetFlags(annot), 4u);
}

}  // namespace
