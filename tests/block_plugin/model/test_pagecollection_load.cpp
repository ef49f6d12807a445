// Loading a page's Blocks: ids, names, rectangles, stamps, repaired pages,
// damaged entries; and the page-wide edit operations.
#include <algorithm>

#include "blocks_test_util.h"

namespace {

using blocktest::FileView;

// Nests the given blocks text under PieceInfo, Kestro and Private. PluginVersion and LastModified
// are fixed old values, so a test can tell when a load has replaced them. The blocks text goes in
// verbatim, so a caller can also put damaged entries there.
std::string BlocksEntry(const std::string& blocks, const std::string& version = "9")
{
    return "/PieceInfo << /Kestro << /LastModified (D:2000) /Private << /Version " + version +
           " /PluginVersion (old) /Blocks << " + blocks + " >> >> >> >>";
}

// Fixture for tests that begin with a page holding given entries. It opens nothing in a SetUp of
// its own, so one test can load several files in turn, with CloseAll between them.
class PageCollectionLoad : public blocktest::ModelTest {
protected:
    // Writes a one-page PDF with the entries in its page dictionary, opens it and returns the
    // collection of the shown page. The objects in extra are numbered from 4, which the references
    // "4 0 R" in the tests rely on.
    CMarkupPageCollection* Load(const std::string& name, const std::string& entries,
                                const std::vector<std::string>& extra = {})
    {
        Open(blocktest::WritePdf(name, {entries}, extra));
        return Page();
    }
    // Gives the keys in the order in which the collection holds them, so a comparison checks the
    // ids and their order at once.
    std::vector<int> Ids(CMarkupPageCollection* pc)
    {
        std::vector<int> out;
        for (const auto& e : pc->Entries())
            out.push_back(e.first);
        return out;
    }
};

// Reading a page without Blocks must leave no trace: the collection is empty with spec version 0
// and still validates, and no stamp is put into the page dictionary.
TEST_F(PageCollectionLoad, PageWithoutPieceInfoStaysUntouched)
{
    CMarkupPageCollection* pc = Load("pc_empty.pdf", "");
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->GetSize(), 0);
    EXPECT_FLOAT_EQ(pc->SpecVersion(), 0.0f);
    EXPECT_TRUE(pc->Validate());
    const CosObj page = pc->GetPageCosObj();
    EXPECT_FALSE(CosDictKnownKeyString(page, "LastModified"));
    EXPECT_FALSE(CosDictKnownKeyString(page, "PieceInfo"));
}

// Loading stamps the page in memory without marking the document changed.
TEST_F(PageCollectionLoad, LoadingStampsWithoutMarkingChanged)
{
    CMarkupPageCollection* pc = Load("pc_stamp.pdf", BlocksEntry("/A << /Name /A /ID 1 /Rect [10 20 110 70] >>"));
    ASSERT_NE(pc, nullptr);
    // PDDocNeedsSave is the host's bit for unsaved changes. Merely opening a file must leave it
    // clear, although the page dictionary in memory has been written to.
    EXPECT_EQ(PDDocGetFlags(AVDocGetPDDoc(AVAppGetActiveDoc())) & PDDocNeedsSave, 0);
    EXPECT_TRUE(pc->Validate());
    const CosObj priv = CosDictGetKeyString(CosDictGetKeyString(CosDictGetKeyString(pc->GetPageCosObj(), "PieceInfo"),
                                                                "Kestro"),
                                            "Private");
    // The file was written with PluginVersion (old), so this value can come from the load alone.
    EXPECT_EQ(FileView::String(CosDictGetKeyString(priv, "PluginVersion")), "4.6p3");
    // BlocksEntry sets LastModified inside the Kestro dictionary, not on the page, so a string
    // found at page level was put there by the load.
    EXPECT_NE(FileView::String(CosDictGetKeyString(pc->GetPageCosObj(), "LastModified")), "<not a string>");
    ASSERT_EQ(pc->GetSize(), 1);
    CMarkupBlock* a = pc->GetBlock(1);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->Validate());
    // The id counter stands at the highest id loaded. The next Block drawn takes the number after
    // it.
    EXPECT_EQ(pc->BlockID(), 1);
}

// From the first bad id on, each Block gets the highest id so far plus one. A keeps 4, B's -1
// becomes 5, then C's own valid 2 becomes 6 and D's repeated 4 becomes 7.
TEST_F(PageCollectionLoad, NegativeMissingAndRepeatedIdsAreRenumbered)
{
    // Keys enumerate in name order: ids 4, -1, 2, then a repeated 4.
    CMarkupPageCollection* pc = Load("pc_ids.pdf", BlocksEntry("/A << /Name /A /ID 4 >> /B << /Name /B /ID -1 >> "
                                                               "/C << /Name /C /ID 2 >> /D << /Name /D /ID 4 >>"));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(Ids(pc), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(pc->GetBlock(5)->BlockName(), "B");
    EXPECT_EQ(pc->GetBlock(7)->BlockName(), "D");
    // C was stored with ID 2, so its ID property has to be rewritten along with its key in the
    // collection; otherwise the two would disagree.
    EXPECT_EQ(Value(pc->GetBlock(6), "ID"), "6");
    // Validate gives false once the load had to repair something, while the sound pages in the
    // tests above give true.
    EXPECT_FALSE(pc->Validate());

    // A repeated id alone starts the renumbering too; no Block is lost.
    CloseAll();
    pc = Load("pc_ids2.pdf", BlocksEntry("/A << /Name /A /ID 3 >> /B << /Name /B /ID 3 >>"));
    EXPECT_EQ(Ids(pc), (std::vector<int>{3, 4}));
    EXPECT_FALSE(pc->Validate());
}

// A Block is named by its /Name entry, not by its key in the Blocks dictionary, so Key turns into
// Other. In a PDF name #2F is the escape for a slash, and a/b is kept as a_b.
TEST_F(PageCollectionLoad, NameComesFromTheDictionaryAndForbiddenCharsAreReplaced)
{
    CMarkupPageCollection* pc =
        Load("pc_names.pdf", BlocksEntry("/Key << /Name /Other /ID 1 >> /K2 << /Name /a#2Fb /ID 2 >>"));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->GetBlock(1)->BlockName(), "Other");
    EXPECT_EQ(pc->GetBlock(2)->BlockName(), "a_b");
    // The replaced character is also reported to the user. The message is searched for among the
    // recorded alerts instead of being compared with the whole list.
    EXPECT_NE(std::find(alerts.begin(), alerts.end(), std::string(Service.GetStringByID(1149))), alerts.end());
    EXPECT_FALSE(pc->Validate());

    // Written back under the names they carry.
    const std::string out = blocktest::OutPath("pc_names_out.pdf");
    // Save before closing, then read the written file back, so that the keys compared below are
    // those on disk and not those in memory.
    kestro_host::saveFront(out);
    CloseAll();
    FileView file(out);
    EXPECT_EQ(file.Keys(file.Walk(0, {"PieceInfo", "Kestro", "Private", "Blocks"})),
              (std::vector<std::string>{"Other", "a_b"}));
}

// One damaged Blocks dictionary and the number of entries the load must still give. The name goes
// into both the file name and the test name, so it must be unique and made of letters, digits and
// underscores.
struct DamageCase {
    const char* name;
    std::string blocks;
    int expectedBlocks;
};

// Adds the parameter to the loading fixture, so each DamageCase runs and fails as a test of its
// own.
class PageCollectionDamage : public PageCollectionLoad, public ::testing::WithParamInterface<DamageCase> {};

// Entries of the wrong type, streams with lengths beyond the data, a Rect
// that is not four numbers: the page loads, nothing is sized from them.
TEST_P(PageCollectionDamage, DamagedEntriesLoadSafely)
{
    // The extra stream is object 4. It declares 2147483647 bytes but holds just a few, and the
    // stream_block case is the one that refers to it.
    CMarkupPageCollection* pc = Load(std::string("pc_damage_") + GetParam().name + ".pdf",
                                     BlocksEntry(GetParam().blocks), {"<< /Length 2147483647 >>\nstream\nxx\nendstream"});
    ASSERT_NE(pc, nullptr);
    // A damaged entry still counts as a Block instead of being dropped, which is why each case
    // expects 1.
    EXPECT_EQ(pc->GetSize(), GetParam().expectedBlocks);
    for (const auto& e : pc->Entries()) {
        // A Rect of the wrong length or type is rejected as a whole. The arrays begin with 1 2 3,
        // so a left or right edge other than 0 would show that part of one was taken over.
        const ASFixedRect r = e.second->BlockRectFx();
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.right, 0);
    }
}

// Two cases replace the Block dictionary by another type, three spoil its Rect. The last argument
// names each test after its case instead of its index.
INSTANTIATE_TEST_SUITE_P(
    Damage, PageCollectionDamage,
    ::testing::Values(DamageCase{"stream_block", "/S 4 0 R", 1}, DamageCase{"number_block", "/N 7", 1},
                      DamageCase{"short_rect", "/R << /Name /R /ID 1 /Rect [1 2 3] >>", 1},
                      DamageCase{"string_rect", "/R << /Name /R /ID 1 /Rect (1 2 3 4) >>", 1},
                      DamageCase{"huge_rect", "/R << /Name /R /ID 1 /Rect [1 2 3 4 5 6 7 8 9 10 11 12] >>", 1}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Here the wrong type is one level higher: Blocks itself is a stream. Its own dictionary, which
// holds /Length, must not be taken for a list of Blocks, and the page still gets a collection.
TEST_F(PageCollectionLoad, BlocksEntryThatIsAStreamGivesNoBlocks)
{
    const std::string entries = "/PieceInfo << /Kestro << /Private << /Version 9 /Blocks 4 0 R >> >> >>";
    CMarkupPageCollection* pc = Load("pc_stream_blocks.pdf", entries, {"<< /Length 2147483647 >>\nstream\nxx\nendstream"});
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->GetSize(), 0);
}

// ---- Edit operations on a page ----------------------------------------------------------

class PageCollectionEdit : public blocktest::ModelTest {
protected:
    // Each test starts on an empty page, where the first Block drawn gets id 0. A failed ASSERT in
    // SetUp keeps the test body from running, so the tests can use pc without checking it.
    void SetUp() override
    {
        ModelTest::SetUp();
        Open(blocktest::WritePdf("pc_edit.pdf", {""}));
        pc = Page();
        ASSERT_NE(pc, nullptr);
    }
    // Refers to the document opened in SetUp. Tests that call CloseAll must not use it afterwards
    // and fetch their page again.
    CMarkupPageCollection* pc = nullptr;
};

// Setting the id counter before each Draw gives the Blocks the ids 2, 5 and 7. The point 200, 200
// lies inside all three, so the id alone decides until one of them is made primary.
TEST_F(PageCollectionEdit, HitTestPrefersThePrimaryBlockElseTheHighestId)
{
    pc->BlockID(1);
    CMarkupBlock* b2 = Draw(pc, 100, 100, 300, 300);
    pc->BlockID(4);
    CMarkupBlock* b5 = Draw(pc, 150, 150, 350, 350);
    pc->BlockID(6);
    CMarkupBlock* b7 = Draw(pc, 120, 120, 320, 320);
    ASSERT_EQ(b7->BlockID(), 7);
    const AVRect p = Device(200, 200, 200, 200);
    EXPECT_EQ(pc->GetClickedBlock(p.left, p.top), b7);
    // A click also records the Blocks lying under the point in the stack group: three here, and
    // none after the click outside, which must empty the group again.
    EXPECT_EQ(pc->GetStackGroup()->GetSize(), 3);
    // As the primary Block, b2 now wins over b7 in spite of its lower id.
    pc->SelectedGroup()->BlinkBlock(b2);
    EXPECT_EQ(pc->GetClickedBlock(p.left, p.top), b2);
    (void)b5;
    const AVRect outside = Device(500, 500, 500, 500);
    EXPECT_EQ(pc->GetClickedBlock(outside.left, outside.top), nullptr);
    EXPECT_EQ(pc->GetStackGroup()->GetSize(), 0);
}

// The hit test passes over Blocks far from the click without converting
// their rectangles; it must find exactly what a conversion of every Block
// finds, also for points on and next to the edges, under rotation, an
// offset crop box and zoom factors whose device edges are rounded.
TEST_F(PageCollectionLoad, HitTestFindsWhatAFullScanFinds)
{
    struct Setup {
        const char* entries;
        double zoom;
    };
    const Setup setups[] = {
        {"", 1.0},
        {"/Rotate 90", 1.0 / 3.0},
        {"/Rotate 180 /CropBox [17.3 21.7 500.1 700.9]", 2.7},
        {"/Rotate 270", 0.37},
        {"/CropBox [-50 -40 400 400]", 7.0},
    };
    int n = 0;
    for (const Setup& setup : setups) {
        SCOPED_TRACE(std::string(setup.entries) + " zoom " + std::to_string(setup.zoom));
        CloseAll();
        CMarkupPageCollection* pc = Load("pc_hit" + std::to_string(n++) + ".pdf", setup.entries);
        ASSERT_NE(pc, nullptr);
        // Set before the Blocks are made, so that their device rectangles are read at this zoom.
        AVPageViewZoomTo(View(), 0, FloatToASFixed(setup.zoom));
        // Blocks from 1.3 points wide to 150, some overlapping.
        std::vector<CMarkupBlock*> made;
        // Left edges are 37.3 points apart, so the widths 60 and 150 reach over the Blocks that
        // follow them, while the narrow ones do not.
        const double sizes[] = {1.3, 4.7, 11.1, 60.0, 150.0};
        for (int i = 0; i < 10; ++i) {
            const double w = sizes[i % 5], l = 30.0 + 37.3 * i, b = 40.0 + 29.9 * i;
            // For i = 1 the width is 4.7, the left edge 67.3 and the bottom 69.9; the height is
            // 0.6 of the width.
            CMarkupBlock* block = Draw(pc, l, b, l + w, b + w * 0.6);
            // Page edges between device units, as a loaded Block has them.
            block->BlockRectFx(ASFixedRect{FloatToASFixed(l + 0.123 * i), FloatToASFixed(b + w * 0.6 + 0.377),
                                           FloatToASFixed(l + w + 0.29), FloatToASFixed(b - 0.071 * i)});
            made.push_back(block);
        }
        int hits = 0;
        for (CMarkupBlock* target : made) {
            const AVRect r = target->BlockRect();
            // Rotation can put left beyond right and top beyond bottom in device units, so the
            // edges are sorted before they are used as loop limits.
            const int x0 = std::min(r.left, r.right), x1 = std::max(r.left, r.right);
            const int y0 = std::min(r.top, r.bottom), y1 = std::max(r.top, r.bottom);
            // Rows are tried one by one, columns in about seven steps, both starting 2 units
            // outside. With x0 = 100 and x1 = 170 the step is 10: 98, 108, up to 168. The max
            // keeps the loop moving for Blocks narrower than 7 units.
            for (int x = x0 - 2; x <= x1 + 2; x += std::max(1, (x1 - x0) / 7))
                for (int y = y0 - 2; y <= y1 + 2; ++y) {
                    // The reference result: walking the entries backwards lists the hits from the
                    // highest id down, so the front one is what the click must return. A negative
                    // cursor position means a miss.
                    std::vector<CMarkupBlock*> expected;
                    for (auto it = pc->Entries().rbegin(); it != pc->Entries().rend(); ++it)
                        if (it->second->GetSelectedCursorPos(x, y) >= 0)
                            expected.push_back(it->second);
                    CMarkupBlock* got = pc->GetClickedBlock(x, y);
                    ASSERT_EQ(got, expected.empty() ? nullptr : expected.front()) << x << "," << y;
                    // Comparing the count too catches a Block passed over below the topmost one.
                    ASSERT_EQ(pc->GetStackGroup()->GetSize(), static_cast<int>(expected.size()));
                    hits += got != nullptr;
                }
        }
        // Without a hit the comparisons would agree on nothing but misses and prove little.
        EXPECT_GT(hits, 0);
    }
}

// Offsets of 0, 0 ask for the default, taken from Block a: its width of 100 to the right and half
// its height of 41, cut to 20, downwards. So 100 500 200 541 becomes 200 480 300 521.
TEST_F(PageCollectionEdit, PasteWithDefaultOffsetMovesByWidthAndHalfHeight)
{
    CMarkupBlock* a = Draw(pc, 100, 500, 200, 541);
    CMarkupBlock* b = Draw(pc, 10, 10, 30, 30);
    pc->SelectedGroup()->AddBlock(a);
    pc->SelectedGroup()->AddBlock(b);
    const int steps = pc->GetBackupCollection()->UndoSize();
    pc->DuplicateSelectedGroup(0, 0);
    // Both copies together are one undo step.
    EXPECT_EQ(pc->GetBackupCollection()->UndoSize(), steps + 1);
    // The originals have ids 0 and 1, so the copies follow as 2 and 3.
    CMarkupBlock* ca = pc->GetBlock(2);
    CMarkupBlock* cb = pc->GetBlock(3);
    ASSERT_NE(ca, nullptr);
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(Rect(ca), "200 480 300 521");
    EXPECT_EQ(Rect(cb), "110 -10 130 10");  // the same offset for the second
    // The selection passes from the originals to the copies, with the first copy as the primary
    // Block.
    EXPECT_EQ(pc->GetSelectedBlock(), ca);
    EXPECT_EQ(pc->SelectedGroup()->GetSize(), 2);
    EXPECT_FALSE(a->SelectedGroup());
    EXPECT_EQ(ca->BlockName(), a->BlockName() + ".1");
}

TEST_F(PageCollectionEdit, DeleteSkipsLockedBlocks)
{
    CMarkupBlock* a = Draw(pc, 10, 10, 20, 20);
    CMarkupBlock* b = Draw(pc, 30, 30, 40, 40);
    CMarkupBlock* c = Draw(pc, 50, 50, 60, 60);
    b->Lock(true);
    pc->SelectAll();
    const int steps = pc->GetBackupCollection()->UndoSize();
    pc->DeleteSelectedGroup();
    EXPECT_EQ(pc->GetBackupCollection()->UndoSize(), steps + 1);
    // Deleted Blocks are marked and their objects live on, so these pointers can still be read.
    EXPECT_TRUE(a->Deleted());
    EXPECT_TRUE(c->Deleted());
    EXPECT_FALSE(b->Deleted());
    // The locked Block survives but loses its selection, so the group ends up empty.
    EXPECT_FALSE(b->SelectedGroup());
    EXPECT_EQ(pc->SelectedGroup()->GetSize(), 0);
    EXPECT_EQ(pc->GetSize(), 3);  // emptied entries keep their ids
    EXPECT_TRUE(pc->GetParentDocCollection()->HasBlocks());
    EXPECT_FALSE(pc->GetParentDocCollection()->HasSelectedBlocks());

    // Only locked Blocks selected: no step.
    pc->SelectedGroup()->AddBlock(b);
    pc->DeleteSelectedGroup();
    EXPECT_EQ(pc->GetBackupCollection()->UndoSize(), steps + 1);
}

TEST_F(PageCollectionEdit, ShiftSelectionStepsWithWrapAround)
{
    CMarkupBlock* a = Draw(pc, 10, 10, 20, 20);
    pc->SelectedGroup()->BlinkBlock(a);
    pc->ShiftSelection(1);
    EXPECT_EQ(pc->GetSelectedBlock(), a);  // one Block: nothing
    CMarkupBlock* b = Draw(pc, 30, 30, 40, 40);
    pc->ShiftSelection(1);
    // This also shows that drawing b left a as the primary Block; had b become primary, the step
    // would have wrapped round to a.
    EXPECT_EQ(pc->GetSelectedBlock(), b);
    EXPECT_EQ(pc->SelectedGroup()->GetSize(), 1);
    pc->ShiftSelection(1);
    EXPECT_EQ(pc->GetSelectedBlock(), a);
    pc->ShiftSelection(-1);
    EXPECT_EQ(pc->GetSelectedBlock(), b);
}

TEST_F(PageCollectionEdit, DocumentCollectionFindsPagesByObjectAndKeepsDefaults)
{
    CloseAll();
    AVDoc doc = Open(blocktest::WritePdf("pc_pages.pdf", {"", "", ""}));
    CMarkupDocCollection* collection = pMrkupCollectionMap->FindDocument(doc);
    ASSERT_NE(collection, nullptr);
    // Pages 1 and 2 have not been shown yet, so their collections are requested here. A page
    // neither shown nor acquired has none, as the next test finds.
    EXPECT_EQ(collection->AcquirePages(0, 2), 0);
    CMarkupPageCollection* third = collection->PageCollection(2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(PDDocGetFlags(AVDocGetPDDoc(doc)) & PDDocNeedsSave, 0);
    EXPECT_FALSE(collection->HasBlocks());
    kestro_host::showPage(2);
    Draw(Page(), 10, 10, 20, 20);
    EXPECT_TRUE(collection->HasBlocks());

    // Default lists: a Textflow list is kept under every-Block, Textflow and
    // custom; a second call merges.
    CMarkupBlockProperties flow(1);
    flow.PropertyListClass(PROPCLASS_TEXTFLOW);
    CDefaultPropertiesCollection* defaults = collection->DefaultPropCollection();
    defaults->DefaultPropertiesList(&flow);
    const PropertyClass c = flow.PropertyListClass();
    EXPECT_NE(defaults->DefaultPropertiesList(PROPCLASS_GENERAL), nullptr);
    EXPECT_NE(defaults->DefaultPropertiesList(c), nullptr);
    EXPECT_NE(defaults->DefaultPropertiesList(PROPCLASS_TEXTFLOW), nullptr);
    EXPECT_NE(defaults->DefaultPropertiesList(PROPCLASS_CUSTOM), nullptr);
    CMarkupBlockProperties* kept = defaults->DefaultPropertiesList(PROPCLASS_GENERAL);
    defaults->DefaultPropertiesList(&flow);
    // The second call merges into the list already held, so a pointer handed out earlier stays
    // good.
    EXPECT_EQ(defaults->DefaultPropertiesList(PROPCLASS_GENERAL), kept);
}

// Collections stay with their pages when pages are inserted before them;
// the save writes each page's Blocks into that page.
TEST_F(PageCollectionEdit, CollectionFollowsItsPageWhenPagesMove)
{
    CloseAll();
    AVDoc doc = Open(blocktest::WritePdf("pc_move.pdf", {"", "", ""}));
    kestro_host::showPage(2);
    CMarkupPageCollection* third = Page();
    ASSERT_NE(third, nullptr);
    Draw(third, 10, 10, 20, 20);
    kestro_host::showPage(0);
    PDDoc pd = AVDocGetPDDoc(doc);
    // The new page goes in after page 0 and becomes page 1, which moves the third page from index
    // 2 to 3.
    PDPage added = PDDocCreatePage(pd, 0, ASFixedRect{0, FloatToASFixed(792), FloatToASFixed(612), 0});
    // The call hands over a reference to the page, which the caller has to release.
    PDPageRelease(added);
    CMarkupDocCollection* collection = pMrkupCollectionMap->FindDocument(doc);
    EXPECT_EQ(collection->PageCollection(3), third);
    // Index 2 is now the former second page, which was never shown and so has no collection.
    EXPECT_EQ(collection->PageCollection(2), nullptr);
    const std::string out = blocktest::OutPath("pc_move_out.pdf");
    kestro_host::saveFront(out);
    CloseAll();
    blocktest::FileView file(out);
    EXPECT_EQ(file.Keys(file.Walk(3, {"PieceInfo", "Kestro", "Private", "Blocks"})),
              std::vector<std::string>{"Block_0"});
    // Pages that carry no Blocks are saved without a PieceInfo entry.
    EXPECT_EQ(CosObjGetType(file.Walk(2, {"PieceInfo"})), CosNull);
    EXPECT_EQ(CosObjGetType(file.Walk(1, {"PieceInfo"})), CosNull);
}

}  // namespace
