// The service's look-ups of the Blocks on the page in front: the page
// collection, known names and safe unique names against a page's Blocks.
#include "blocks_test_util.h"

#include <string>

namespace {

class ServiceBlocksTest : public blocktest::ModelTest {};

std::string Utf8(ASText text)
{
    return Service.UTF8FromASText(text);
}

}  // namespace

TEST_F(ServiceBlocksTest, NamesOnThePageInFront)
{
    EXPECT_EQ(Service.GetDocMarkupPageCollection(nullptr), nullptr);
    EXPECT_FALSE(Service.IsBlockNameKnownInActivePage("Block"));  // no document

    AVDoc doc = Open(blocktest::WritePdf("svc_blocks.pdf", {"", ""}));
    CMarkupPageCollection* pc = Page();
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(Service.GetDocMarkupPageCollection(doc), pc);
    CMarkupBlock* block = Draw(pc, 10, 10, 100, 100);
    ASSERT_NE(block, nullptr);
    const std::string name = block->BlockName();
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(Service.IsBlockNameKnownInActivePage(name));
    EXPECT_FALSE(Service.IsBlockNameKnownInActivePage(name + "x"));

    ASText base = ASTextFromScriptText(name.c_str(), kASRomanScript);
    ASText result = ASTextNew();
    EXPECT_FALSE(Service.CreateSafeUniqBlockName(pc, base, result, -1, "_", false));
    EXPECT_EQ(Utf8(result), name + "_1");
    // The Block's own name is no clash for itself.
    EXPECT_FALSE(Service.CreateSafeUniqBlockName(pc, base, result, block->BlockID(), "_", false));
    EXPECT_EQ(Utf8(result), name);
    EXPECT_FALSE(Service.CreateSafeUniqBlockName(nullptr, base, result, -1, "_", false));
    EXPECT_EQ(Utf8(result), name);
    ASTextDestroy(base);
    ASTextDestroy(result);

    kestro_host::showPage(1);  // another page in front: its Blocks count
    EXPECT_FALSE(Service.IsBlockNameKnownInActivePage(name));
    kestro_host::showPage(0);
    EXPECT_TRUE(Service.IsBlockNameKnownInActivePage(name));

    bSupportedBlockSpecVersion = 0;  // a page whose Blocks are of a newer format
    EXPECT_EQ(Service.GetDocMarkupPageCollection(doc), nullptr);
    EXPECT_FALSE(Service.IsBlockNameKnownInActivePage(name));
    bSupportedBlockSpecVersion = 1;
    CloseAll();
}

// The page's name look-up follows every way a name changes: a new Block,
// a renamed one, a replaced "Name" property, a deleted Block and undo.
TEST_F(ServiceBlocksTest, NameLookUpFollowsEveryChange)
{
    Open(blocktest::WritePdf("svc_blocks_index.pdf", {""}));
    CMarkupPageCollection* pc = Page();
    ASSERT_NE(pc, nullptr);
    CMarkupBlock* a = Draw(pc, 10, 10, 50, 50);
    CMarkupBlock* b = Draw(pc, 60, 60, 100, 100);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    const int idA = a->BlockID(), idB = b->BlockID();
    const std::string nameA = a->BlockName(), nameB = b->BlockName();
    EXPECT_EQ(pc->IsBlockNameKnown(nameA), a->BlockID());
    EXPECT_EQ(pc->IsBlockNameKnown(nameB), b->BlockID());

    a->PropertyList()->GetProperty("Name")->TagValue("Renamed");
    EXPECT_EQ(pc->IsBlockNameKnown(nameA), -1);
    EXPECT_EQ(pc->IsBlockNameKnown("Renamed"), a->BlockID());

    // The same name twice: the lower id answers.
    b->PropertyList()->AddNewProperty("Name", "Renamed", "", 0x2, 0);
    EXPECT_EQ(pc->IsBlockNameKnown("Renamed"), a->BlockID());
    EXPECT_EQ(pc->IsBlockNameKnown(nameB), -1);

    pc->SelectedGroup()->AddBlock(a);
    pc->DeleteSelectedGroup();
    EXPECT_EQ(pc->IsBlockNameKnown("Renamed"), b->BlockID());
    pc->RestoreLastBackup();
    // After the undo the index answers what a walk over the Blocks finds.
    int lowest = -1;
    for (const int id : {idA, idB}) {
        CMarkupBlock* block = pc->GetBlock(id);
        if (block != nullptr && block->BlockName() == "Renamed") {
            lowest = id;
            break;
        }
    }
    EXPECT_EQ(pc->IsBlockNameKnown("Renamed"), lowest);
    for (const int id : {idA, idB})
        if (CMarkupBlock* block = pc->GetBlock(id)) {
            EXPECT_EQ(pc->IsBlockNameKnown(block->BlockName()) <= id, true) << block->BlockName();
        }
    CloseAll();
}
