// Blocks through a saved file: the key tree under the page's private data,
// the stamps, the standard values, reopening, other applications' data, the
// format version check and the report of a failed write.
#include <algorithm>
#include <set>

#include "blocks_test_util.h"

namespace {

using blocktest::FileView;

// Follows Blocks from memory into a saved file and back. Most tests edit or load Blocks, let the
// host save the front document, close it and inspect the result with FileView, independently of
// the plug-in's own reader; some then open it again or save a second time. A save writes only
// pages marked as changed and marks their Blocks as unchanged, so the Validate results and the
// needs-save flag tell what was written.
class BlockDictSave : public blocktest::ModelTest {};

bool Has(const std::vector<std::string>& keys, const std::string& k)
{
    return std::find(keys.begin(), keys.end(), k) != keys.end();
}

TEST_F(BlockDictSave, BlocksAreWrittenAtSaveAndReadBackAfterReopening)
{
    Open(blocktest::WritePdf("blockdict_in.pdf", {""}));
    CMarkupPageCollection* pc = Page();
    ASSERT_NE(pc, nullptr);
    // A new page numbers its Blocks from 0, so a becomes Block_0 and b Block_1.
    CMarkupBlock* a = Draw(pc, 100, 600, 300, 650);
    CMarkupBlock* b = Draw(pc, 50, 100, 150, 200);
    a->PropertyList()->UpdateProperty("fontsize", std::string("24"));
    b->PropertyList()->UpdateProperty("Subtype", std::string("Image"));
    b->PropertyList()->UpdateProperty("Description", std::string("Logo"));
    EXPECT_EQ(Rect(a), "100 600 300 650");
    // The edits so far exist only in memory; this flag tells the host that there is something to
    // save.
    EXPECT_NE(PDDocGetFlags(AVDocGetPDDoc(AVAppGetActiveDoc())) & PDDocNeedsSave, 0);

    const std::string out = blocktest::OutPath("blockdict_out.pdf");
    kestro_host::saveFront(out);
    EXPECT_TRUE(pc->Validate());
    EXPECT_TRUE(a->Validate());
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    CloseAll();
    EXPECT_TRUE(blocktest::QpdfCheck(out));

    {
        FileView file(out);
        const CosObj data = file.Walk(0, {"PieceInfo", "Kestro"});
        ASSERT_EQ(CosObjGetType(data), CosDict);
        EXPECT_TRUE(CosObjIsIndirect(data));
        const std::string stamp = FileView::String(CosDictGetKeyString(data, "LastModified"));
        // rfind with position 0 looks only at the start of the text, so this tests for the "D:"
        // prefix of a PDF date.
        EXPECT_EQ(stamp.rfind("D:", 0), 0u) << stamp;
        // The page dictionary gets a stamp of its own besides the one in the plug-in's entry.
        EXPECT_EQ(FileView::String(CosDictGetKeyString(file.PageDict(0), "LastModified")).rfind("D:", 0), 0u);
        const CosObj priv = file.Walk(0, {"PieceInfo", "Kestro", "Private"});
        EXPECT_FLOAT_EQ(CosFloatValue(CosDictGetKeyString(priv, "Version")), 9.0f);
        // Compared in full, so a change of the plug-in's version string has to be followed here.
        EXPECT_EQ(FileView::String(CosDictGetKeyString(priv, "PluginVersion")), "4.6p3");
        const CosObj blocks = file.Walk(0, {"PieceInfo", "Kestro", "Private", "Blocks"});
        const std::vector<std::string> names = file.Keys(blocks);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_TRUE(Has(names, "Block_0"));
        EXPECT_TRUE(Has(names, "Block_1"));

        // Every required property of the Block's kind is there.
        const CosObj one = CosDictGetKeyString(blocks, "Block_0");
        EXPECT_TRUE(CosObjIsIndirect(one));
        const std::vector<std::string> keys = file.Keys(one);
        // A fresh property list serves as the reference for what has to be written, so a required
        // property added later is checked without changing the test.
        CMarkupBlockProperties standard(1);
        const PropertyClass c = standard.PropertyListClass();
        for (int i = 0; i < standard.GetSize(); ++i) {
            const CMarkupProperties* p = standard.GetNthProperty(i);
            // Properties of other kinds of Block are skipped. The three names listed are left out
            // as well, so this test says nothing about whether they are written.
            if (p->TagHasMode(TAG_REQUIRED) && p->IsMatchClass(c) && p->TagName() != "shrinklimit_tl" &&
                p->TagName() != "shrinklimit_tf" && p->TagName() != "encoding") {
                EXPECT_TRUE(Has(keys, p->TagName())) << p->TagName();
            }
        }
        EXPECT_EQ(CosIntegerValue(CosDictGetKeyString(one, "ID")), 0);
        EXPECT_FLOAT_EQ(CosFloatValue(CosDictGetKeyString(one, "fontsize")), 24.0f);
        const CosObj rect = CosDictGetKeyString(one, "Rect");
        // In the file Rect is an array of four numbers, while in memory it is text. The length is
        // asserted because the elements are read next.
        ASSERT_EQ(CosArrayLength(rect), 4);
        EXPECT_FLOAT_EQ(CosFloatValue(CosArrayGet(rect, 0)), 100.0f);
        EXPECT_FLOAT_EQ(CosFloatValue(CosArrayGet(rect, 3)), 650.0f);
        const CosObj two = CosDictGetKeyString(blocks, "Block_1");
        EXPECT_STREQ(ASAtomGetString(CosNameValue(CosDictGetKeyString(two, "Subtype"))), "Image");
        EXPECT_EQ(FileView::String(CosDictGetKeyString(two, "Description")), "Logo");
    }

    // Reopened: the same Blocks with the same properties, and nothing to save.
    AVDoc doc = Open(out);
    // Loading Blocks must not mark the document as changed, or merely opening a file would ask for
    // a save.
    EXPECT_EQ(PDDocGetFlags(AVDocGetPDDoc(doc)) & PDDocNeedsSave, 0);
    pc = Page();
    ASSERT_NE(pc, nullptr);
    ASSERT_EQ(pc->GetSize(), 2);
    CMarkupBlock* ra = pc->GetBlock(0);
    CMarkupBlock* rb = pc->GetBlock(1);
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(ra->BlockName(), "Block_0");
    // Text built from the file's array has a space after each number, the last one included; text
    // written by drawing has none at the end.
    EXPECT_EQ(Rect(ra), "100 600 300 650 ");
    EXPECT_EQ(Value(ra, "fontsize"), "24");
    EXPECT_EQ(rb->BlockName(), "Block_1");
    EXPECT_EQ(Rect(rb), "50 100 150 200 ");
    EXPECT_EQ(Value(rb, "Subtype"), "Image");
    EXPECT_EQ(Value(rb, "Description"), "Logo");
    EXPECT_TRUE(pc->Validate());
    // The counter has taken over the highest ID read, 1, so the next Block drawn will not reuse an
    // ID.
    EXPECT_EQ(pc->BlockID(), 1);
    // The device rectangle comes from loading alone, with no Draw or MoveBlock on this document,
    // and must match the converted PDF edges.
    const AVRect d = Device(100, 600, 300, 650);
    const AVRect got = ra->BlockRect();
    EXPECT_EQ(got.left, d.left);
    EXPECT_EQ(got.top, d.top);
    EXPECT_EQ(got.right, d.right);
    EXPECT_EQ(got.bottom, d.bottom);
}

TEST_F(BlockDictSave, OnlyChangedPagesAreWritten)
{
    Open(blocktest::WritePdf("blockdict_two_in.pdf", {"", ""}));
    Draw(Page(), 10, 10, 60, 60);
    kestro_host::saveFront(blocktest::OutPath("blockdict_two_a.pdf"));
    CloseAll();

    // Page 1 is shown and loaded but not edited; page 0 gets a new Block.
    Open(blocktest::OutPath("blockdict_two_a.pdf"));
    kestro_host::showPage(1);
    // Confirms that page 1 really was loaded; otherwise its missing PieceInfo below would not show
    // that unedited pages are skipped.
    ASSERT_NE(Page(), nullptr);
    kestro_host::showPage(0);
    Draw(Page(), 100, 100, 200, 200);
    kestro_host::saveFront(blocktest::OutPath("blockdict_two_b.pdf"));
    CloseAll();

    FileView file(blocktest::OutPath("blockdict_two_b.pdf"));
    // One Block from the first file and one drawn after reopening: rewriting a page keeps the
    // Blocks it already had.
    EXPECT_EQ(file.Keys(file.Walk(0, {"PieceInfo", "Kestro", "Private", "Blocks"})).size(), 2u);
    EXPECT_EQ(CosObjGetType(file.Walk(1, {"PieceInfo"})), CosNull);
    EXPECT_TRUE(blocktest::QpdfCheck(blocktest::OutPath("blockdict_two_b.pdf")));
}

// Writing a page replaces only this plug-in's entry of the page's private
// data; other applications' entries stay, and an empty dictionary goes.
TEST_F(BlockDictSave, OtherApplicationsPrivateDataIsKept)
{
    // Old has neither ID nor Rect and is still loaded as a Block. The other application's Private
    // is a reference to object 4, the extra dictionary, so the reference has to survive too.
    const std::string other = "/PieceInfo << /OtherApp << /LastModified (D:20200101000000Z) /Private 4 0 R >> "
                              "/Kestro << /Private << /Version 9 /Blocks << /Old << /Name /Old >> >> >> >> >>";
    Open(blocktest::WritePdf("blockdict_other_in.pdf", {other}, {"<< /Data (keep me) >>"}));
    CMarkupPageCollection* pc = Page();
    ASSERT_NE(pc, nullptr);
    ASSERT_EQ(pc->GetSize(), 1);
    Draw(pc, 10, 10, 100, 50);
    const std::string out = blocktest::OutPath("blockdict_other_out.pdf");
    kestro_host::saveFront(out);
    {
        FileView file(out);
        const CosObj otherApp = file.Walk(0, {"PieceInfo", "OtherApp"});
        ASSERT_EQ(CosObjGetType(otherApp), CosDict);
        // The stamp keeps its 2020 value, because only the plug-in's own entry gets a new one.
        EXPECT_EQ(FileView::String(CosDictGetKeyString(otherApp, "LastModified")), "D:20200101000000Z");
        EXPECT_EQ(FileView::String(file.Walk(0, {"PieceInfo", "OtherApp", "Private", "Data"})), "keep me");
        const std::vector<std::string> blocks = file.Keys(file.Walk(0, {"PieceInfo", "Kestro", "Private", "Blocks"}));
        EXPECT_EQ(blocks.size(), 2u);
        EXPECT_TRUE(Has(blocks, "Old"));
    }
    EXPECT_TRUE(blocktest::QpdfCheck(out));

    // Every Block deleted: this plug-in's entry goes, the other one stays.
    pc->SelectAll();
    // The document is still open after the first save, so pc stays valid and this deletion is what
    // the second save writes.
    pc->DeleteSelectedGroup();
    const std::string out2 = blocktest::OutPath("blockdict_other_out2.pdf");
    kestro_host::saveFront(out2);
    CloseAll();
    {
        FileView file(out2);
        EXPECT_EQ(file.Keys(file.Walk(0, {"PieceInfo"})), std::vector<std::string>{"OtherApp"});
    }

    // Without other entries no PieceInfo is left.
    Open(blocktest::WritePdf("blockdict_only_in.pdf", {""}));
    CMarkupBlock* b = Draw(Page(), 10, 10, 100, 50);
    // The first save puts a PieceInfo into the page, so that the second one has an entry to
    // remove.
    kestro_host::saveFront(blocktest::OutPath("blockdict_only_a.pdf"));
    Page()->SelectedGroup()->AddBlock(b);
    Page()->DeleteSelectedGroup();
    kestro_host::saveFront(blocktest::OutPath("blockdict_only_b.pdf"));
    CloseAll();
    FileView file(blocktest::OutPath("blockdict_only_b.pdf"));
    EXPECT_EQ(CosObjGetType(file.Walk(0, {"PieceInfo"})), CosNull);
}

struct VersionCase {
    const char* version;
    bool supported;
};

class BlockDictVersion : public blocktest::ModelTest, public ::testing::WithParamInterface<VersionCase> {};

// A page whose Blocks declare a newer format is refused with its message and
// its Blocks stay in the file as they were.
TEST_P(BlockDictVersion, NewerFormatIsRefusedAndLeftUntouched)
{
    // The Block carries a key the plug-in does not know, NewKey, and the page has an old stamp and
    // a foreign plug-in version. A rewrite of the page would show in these.
    const std::string page = std::string("/PieceInfo << /Kestro << /LastModified (D:19990101) /Private << /Version ") +
                             GetParam().version +
                             " /PluginVersion (9.9) /Blocks << /Future << /Name (Future) /ID 3 /Rect [1 2 30 40] "
                             "/NewKey /X >> >> >> >> >>";
    AVDoc doc = Open(blocktest::WritePdf("blockdict_version_in.pdf", {page}));
    // The collection is looked up by document, because Page() gives null when the format is
    // refused.
    CMarkupDocCollection* collection = pMrkupCollectionMap->FindDocument(doc);
    ASSERT_NE(collection, nullptr);
    const std::string message = Service.GetStringByID(1141);
    const bool alerted = std::find(alerts.begin(), alerts.end(), message) != alerts.end();
    EXPECT_EQ(alerted, !GetParam().supported);
    // Loading a page sets this global, so it reflects the page just opened.
    EXPECT_EQ(bSupportedBlockSpecVersion != 0, GetParam().supported);
    CMarkupPageCollection* pc = collection->PageCollection(0);
    ASSERT_NE(pc, nullptr);
    // A refused page still has a collection; it is merely empty and marked as not supported.
    EXPECT_EQ(pc->GetSize(), GetParam().supported ? 1 : 0);
    EXPECT_EQ(pc->IsSupportedBlockSpecVersion(), GetParam().supported);
    EXPECT_EQ(Page() != nullptr, GetParam().supported);
    if (!GetParam().supported) {
        // Something else changes and the document is saved: the page is not
        // written.
        PDDocSetFlags(AVDocGetPDDoc(doc), PDDocNeedsSave);
        const std::string out = blocktest::OutPath("blockdict_version_out.pdf");
        kestro_host::saveFront(out);
        CloseAll();
        FileView file(out);
        EXPECT_EQ(FileView::String(file.Walk(0, {"PieceInfo", "Kestro", "LastModified"})), "D:19990101");
        EXPECT_EQ(FileView::String(file.Walk(0, {"PieceInfo", "Kestro", "Private", "PluginVersion"})), "9.9");
        const CosObj future = file.Walk(0, {"PieceInfo", "Kestro", "Private", "Blocks", "Future"});
        // The names are compared in alphabetical order, although the file lists them as Name, ID,
        // Rect, NewKey.
        EXPECT_EQ(file.Keys(future), (std::vector<std::string>{"ID", "Name", "NewKey", "Rect"}));
    }
}

// The limit lies between 9.99 and 10: any 9.x is read. 10 and 10.0 cover the integer and the real
// form of the number, and 2147483647 is the largest 32-bit integer.
INSTANTIATE_TEST_SUITE_P(Versions, BlockDictVersion,
                         ::testing::Values(VersionCase{"9", true}, VersionCase{"9.99", true},
                                           VersionCase{"10", false}, VersionCase{"10.0", false},
                                           VersionCase{"2147483647", false}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             // The index keeps the names unique, and the version text stays out
                             // because a test name may not contain a dot. The results are 0_read,
                             // 1_read, 2_refused and so on.
                             return std::to_string(info.index) + (info.param.supported ? "_read" : "_refused");
                         });

// A Block that cannot be written is reported at the save and its page stays
// changed; the other Blocks are written. The property that fails ("AcroForm"
// links an object of another document) is not the last one written.
TEST_F(BlockDictSave, FailedBlockWriteIsReported)
{
    kestro_host::openDocument(blocktest::WritePdf("blockdict_foreign.pdf", {"/Annots [4 0 R]"},
                                                  {"<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] >>"}));
    AVDoc foreign = AVAppGetActiveDoc();
    PDPage foreignPage = PDDocAcquirePage(AVDocGetPDDoc(foreign), 0);
    const CosObj annot = PDAnnotGetCosObj(PDPageGetAnnot(foreignPage, 0));
    // Only the page is released. The annotation object belongs to the foreign document, which
    // stays open for the whole test.
    PDPageRelease(foreignPage);

    Open(blocktest::WritePdf("blockdict_fail_in.pdf", {""}));
    CMarkupPageCollection* pc = Page();
    CMarkupBlock* good = Draw(pc, 10, 10, 50, 50);
    CMarkupBlock* bad = Draw(pc, 100, 100, 150, 150);
    // A Cos object belongs to one document and cannot be stored in another, so writing Block_1
    // fails at this property.
    bad->PropertyList()->GetProperty("AcroForm")->TagCosObj(annot);
    const std::string out = blocktest::OutPath("blockdict_fail_out.pdf");
    kestro_host::saveFront(out);
    const std::string expected = std::string(Service.GetStringByID(1106)) + ": Block_1";
    EXPECT_NE(std::find(alerts.begin(), alerts.end(), expected), alerts.end()) << ::testing::PrintToString(alerts);
    // One failed Block is enough to keep the page changed, which makes the next save try again.
    // The Block that was written already counts as unchanged.
    EXPECT_FALSE(pc->Validate());
    EXPECT_TRUE(good->Validate());
    EXPECT_FALSE(bad->Validate());

    // Once the link is gone the next save writes it.
    bad->PropertyList()->GetProperty("AcroForm")->TagCosObj(CosNewNull());
    // Drops the message of the first save, so that the check below sees only what the second one
    // reports.
    alerts.clear();
    kestro_host::saveFront(out);
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(pc->Validate());
    CloseAll();
    FileView file(out);
    // Block_0 was unchanged before the second save and must still be in the file beside the
    // repaired Block_1.
    EXPECT_EQ(file.Keys(file.Walk(0, {"PieceInfo", "Kestro", "Private", "Blocks"})).size(), 2u);
}

}  // namespace
