// The page's indexes of Block names and form-field links, and the unique
// names made with them, against a walk over the page's Blocks in id order
// after every step of long sessions: clashing names, Blocks added and
// deleted, renamed in every way a name changes, pasted, duplicated, linked
// and unlinked, undone and redone.
#include <random>
#include <set>
#include <string>
#include <vector>

#include "blocks_test_util.h"
#include "model/CAdvancedCopy.h"
#include "model/CMarkupBlockProperties.h"
#include "propagation/CMarkupBlocksExportGroup.h"

namespace {

class PageIndexes : public blocktest::ModelTest {
protected:
    // One page with three widget annotations to link Blocks to.
    CMarkupPageCollection* OpenPage()
    {
        const std::string widget = "<< /Type /Annot /Subtype /Widget /Rect [10 10 50 30] >>";
        Open(blocktest::WritePdf("indexes_in.pdf", {"/Annots [4 0 R 5 0 R 6 0 R]"}, {widget, widget, widget}));
        CMarkupPageCollection* pc = Page();
        EXPECT_NE(pc, nullptr);
        PDPage page = AVPageViewGetPage(View());
        for (int i = 0; i < 3; ++i)
            annots.push_back(PDPageGetAnnot(page, i));
        return pc;
    }

    // What a walk over the page's Blocks in id order finds.
    static int WalkName(CMarkupPageCollection* pc, const std::string& name)
    {
        for (const auto& [id, b] : pc->Entries())
            if (b != nullptr && b->BlockName() == name)
                return id;
        return -1;
    }
    static int WalkLink(CMarkupPageCollection* pc, PDAnnot annot)
    {
        const CosObj obj = PDAnnotGetCosObj(annot);
        for (const auto& [id, b] : pc->Entries()) {
            const CMarkupProperties* p = b != nullptr ? b->PropertyList()->GetProperty("AcroForm") : nullptr;
            if (p != nullptr && !Service.IsNullCosObj(p->TagCosObj()) && CosObjEqual(p->TagCosObj(), obj))
                return id;
        }
        return -1;
    }
    // The unique name as the climb over a walk makes it.
    static std::string WalkUnique(CMarkupPageCollection* pc, const std::string& base, int own,
                                  const std::string& prefix)
    {
        std::string result;
        Service.CreateSafeUniqBlockName([pc](const std::string& n) { return WalkName(pc, n); }, base, result, own,
                                        prefix, false);
        return result;
    }

    // Every name the session used, and some it never did, and every link.
    void ExpectIndexesAsWalk(CMarkupPageCollection* pc, const std::string& step)
    {
        std::set<std::string> names = {"", "none", "X.0", "X.01"};
        for (const auto& [id, b] : pc->Entries())
            if (b != nullptr)
                names.insert(b->BlockName());
        names.insert(used.begin(), used.end());
        for (const std::string& n : names)
            ASSERT_EQ(pc->IsBlockNameKnown(n), WalkName(pc, n)) << step << ": name '" << n << "'";
        for (size_t i = 0; i < annots.size(); ++i)
            ASSERT_EQ(pc->BlockIDFromAnnotation(annots[i]), WalkLink(pc, annots[i])) << step << ": link " << i;
    }

    std::vector<CMarkupBlock*> OnPage(CMarkupPageCollection* pc)
    {
        std::vector<CMarkupBlock*> out;
        for (const auto& [id, b] : pc->Entries())
            if (b != nullptr)
                out.push_back(b);
        return out;
    }

    std::vector<PDAnnot> annots;
    std::set<std::string> used;
};

TEST_F(PageIndexes, AnswerAsAWalkOverThePageThroughALongSession)
{
    CMarkupPageCollection* pc = OpenPage();
    ASSERT_NE(pc, nullptr);
    std::mt19937 random(2024);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    // Few names, so that they clash; numbered ones like the unique names.
    const std::vector<std::string> pool = {"X", "X.1", "X.2", "X_1", "Block_3", "Y", "Y.1", "Z.10"};
    size_t pasted = 0, imported = 0;
    for (int step = 0; step < 600; ++step) {
        std::vector<CMarkupBlock*> blocks = OnPage(pc);
        const int op = blocks.empty() ? 0 : static_cast<int>(pick(14));
        std::string what;
        CMarkupBlock* b = blocks.empty() ? nullptr : blocks[pick(blocks.size())];
        const std::string name = pool[pick(pool.size())];
        used.insert(name);
        switch (op) {
        case 0: {  // drawn, then named as the user types it
            const double x = static_cast<double>(pick(500));
            CMarkupBlock* drawn = Draw(pc, x, 100, x + 20, 120);
            drawn->PropertyList()->UpdateProperty("Name", name);
            what = "draw " + name;
            break;
        }
        case 1:  // renamed as text, as a toolkit string, as a host text
            b->PropertyList()->GetProperty("Name")->TagValue(name);
            what = "rename " + name;
            break;
        case 2:
            b->PropertyList()->GetProperty("Name")->wxTagValue(wxString::FromUTF8(name.c_str()));
            what = "rename wx " + name;
            break;
        case 3: {
            ASText t = ASTextFromEncoded(name.c_str(), 0);
            b->PropertyList()->GetProperty("Name")->ASTextValue(t);
            ASTextDestroy(t);
            what = "rename text " + name;
            break;
        }
        case 4: {  // the unique name the page gives, as a walk gives it
            const std::string prefix = pick(2) != 0 ? "." : "_";
            b->PropertyList()->GetProperty("Name")->TagValue(name);
            const std::string expected = WalkUnique(pc, name, b->BlockID(), prefix);
            b->EnsureUniqBlockName(prefix);
            ASSERT_EQ(b->BlockName(), expected) << "step " << step << ": unique " << name << prefix;
            what = "unique " + name;
            break;
        }
        case 5: {  // deleted as a selection of one or two
            pc->SelectedGroup()->ClearAll();
            pc->SelectedGroup()->AddBlock(b);
            pc->SelectedGroup()->AddBlock(blocks[pick(blocks.size())]);
            pc->DeleteSelectedGroup();
            what = "delete";
            break;
        }
        case 6:
            pc->RestoreLastBackup();
            what = "undo";
            break;
        case 7:
            pc->RedoLastBackup();
            what = "redo";
            break;
        case 8:  // renamed as one step, which undo takes back by a list exchange
            pc->SetUndoBackupGroup(b, kBackupProperties);
            b->PropertyList()->UpdateProperty("Name", name);
            what = "rename step " + name;
            break;
        case 9:  // duplicated (the copies made unique with ".")
            pc->SelectedGroup()->ClearAll();
            pc->SelectedGroup()->AddBlock(b);
            pc->DuplicateSelectedGroup(5, 5);
            what = "duplicate";
            break;
        case 10: {  // linked to a form field, or unlinked
            CMarkupProperties* link = b->PropertyList()->GetProperty("AcroForm");
            const size_t a = pick(annots.size() + 1);
            link->TagCosObj(a < annots.size() ? PDAnnotGetCosObj(annots[a]) : CosNewNull());
            what = "link";
            break;
        }
        case 12:  // copied to the clipboard and pasted
            pc->SelectedGroup()->ClearAll();
            pc->SelectedGroup()->AddBlock(b);
            AdvancedCopy.CopyGroup(AVAppGetActiveDoc());
            AdvancedCopy.PasteGroup(AVAppGetActiveDoc());
            pasted += OnPage(pc).size() - blocks.size();
            what = "paste";
            break;
        case 13: {  // the selection imported onto its own page, now and then in place of every Block
            pc->SelectedGroup()->ClearAll();
            pc->SelectedGroup()->AddBlock(b);
            CMarkupBlocksExportGroup from;
            from.ExportGroupFromDocument(AVAppGetActiveDoc(), 0, ImportSelectedBlocks);
            const bool replace = pick(8) == 0;
            imported += static_cast<size_t>(CMarkupBlocksImportGroup(&from).ImportGroupToDocument(
                AVAppGetActiveDoc(), 0, ImportCreateBlocks | (replace ? ImportReplaceTemplate : 0)));
            what = replace ? "import replacing" : "import";
            break;
        }
        default: {  // the name property taken out of the list and put back
            CMarkupProperties* p = b->PropertyList()->TakeProperty("Name");
            ASSERT_NE(p, nullptr);
            ExpectIndexesAsWalk(pc, "step " + std::to_string(step) + " without a name");
            p->TagValue(name);
            b->PropertyList()->AddNewProperty(p, false);
            what = "name back " + name;
            break;
        }
        }
        ExpectIndexesAsWalk(pc, "step " + std::to_string(step) + " (" + what + ")");
    }
    EXPECT_GT(OnPage(pc).size(), 10u);
    EXPECT_GT(pasted, 10u);
    EXPECT_GT(imported, 10u);
}

TEST_F(PageIndexes, UniqueNamesClimbPastClashesAndTakeAFreedCounterAgain)
{
    CMarkupPageCollection* pc = OpenPage();
    ASSERT_NE(pc, nullptr);
    std::vector<CMarkupBlock*> made;
    for (int i = 0; i < 40; ++i) {
        CMarkupBlock* b = Draw(pc, 10 + i, 10, 20 + i, 20);
        b->PropertyList()->UpdateProperty("Name", "Field");
        b->EnsureUniqBlockName(".");
        made.push_back(b);
    }
    EXPECT_EQ(made[0]->BlockName(), "Field");
    EXPECT_EQ(made[1]->BlockName(), "Field.1");
    EXPECT_EQ(made[39]->BlockName(), "Field.39");

    // A counter given up is the next one taken, below those still in use.
    made[7]->PropertyList()->UpdateProperty("Name", "elsewhere");
    CMarkupBlock* next = Draw(pc, 300, 300, 320, 320);
    next->PropertyList()->UpdateProperty("Name", "Field");
    next->EnsureUniqBlockName(".");
    EXPECT_EQ(next->BlockName(), "Field.7");

    // A Block keeps a numbered name of its own when asked for the base.
    std::string own;
    Service.CreateSafeUniqBlockName(pc, std::string("Field"), own, made[20]->BlockID(), ".", false);
    EXPECT_EQ(own, "Field.20");
    // One whose name is shared by a Block of a lower id climbs on past it.
    made[30]->PropertyList()->UpdateProperty("Name", "Field.25");
    Service.CreateSafeUniqBlockName(pc, std::string("Field"), own, made[30]->BlockID(), ".", false);
    EXPECT_EQ(own, WalkUnique(pc, "Field", made[30]->BlockID(), "."));
    EXPECT_EQ(own, "Field.30");

    // A deleted Block's counter is free; undo of the delete finds it taken.
    CMarkupBlock* taker = Draw(pc, 400, 400, 420, 420);
    pc->SelectedGroup()->ClearAll();
    pc->SelectedGroup()->AddBlock(made[3]);
    pc->DeleteSelectedGroup();
    taker->PropertyList()->UpdateProperty("Name", "Field");
    taker->EnsureUniqBlockName(".");
    EXPECT_EQ(taker->BlockName(), "Field.3");
    pc->RestoreLastBackup();
    EXPECT_EQ(pc->GetBlock(made[3]->BlockID()), made[3]);
    EXPECT_EQ(made[3]->BlockName(), "Field.3.1");
    EXPECT_EQ(pc->IsBlockNameKnown("Field.3"), taker->BlockID());
    ExpectIndexesAsWalk(pc, "end");
}

}  // namespace
