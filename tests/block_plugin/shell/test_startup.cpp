// Start-up and unload of the block plug-in inside the host stand-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "plughost_runner.h"

namespace {

// Each test feeds the host a text script through RunPlughost and checks the JSON events that come
// back with the exit code and output. Events are picked by kind with Of and, where the moment
// matters, by the script line they carry with OnLine, so the k...Line constants have to agree with
// the line order in StandardScript. The StartupVersion11 tests share the result of one run and
// only read it; the other tests start runs of their own. The tables hold the expected menu,
// registration and unregistration sequences, and they are compared by position, so their row order
// is part of the expectation.
struct ExpectedItem {
    const char* path;  // menu titles from the menu bar down, joined with " > "
    // Not a unique key: the separators share one name, so rows are matched with the dump by index.
    const char* name;
    const char* title;  // empty for separators
};

// The Tools menu as the menu bar shows it, depth first.
const ExpectedItem kToolsMenu[] = {
    {"Kestro Blocks", "Ktro:Calvetta", "Kestro Block Tool"},
    {"Kestro Blocks", "Ktro:Separator", ""},
    {"Kestro Blocks", "Ktro:MarkUp_CONTROLCLICK", "Click Object to define Block"},
    {"Kestro Blocks", "Ktro:MarkUp_DETECTFONT", "Detect underlying Font and Color"},
    {"Kestro Blocks", "Ktro:Separator", ""},
    {"Kestro Blocks", "Ktro:Import_and_Export_Submenu", "Import and Export"},
    {"Kestro Blocks > Import and Export", "Ktro:Duplicate", "Duplicate..."},
    {"Kestro Blocks > Import and Export", "Ktro:Export", "Export..."},
    {"Kestro Blocks > Import and Export", "Ktro:Import", "Import..."},
    {"Kestro Blocks", "Ktro:Separator", ""},
    {"Kestro Blocks", "Ktro:Align_Submenu", "Align"},
    {"Kestro Blocks > Align", "Ktro:ALign_Left", "Left"},
    {"Kestro Blocks > Align", "Ktro:ALign_Right", "Right"},
    {"Kestro Blocks > Align", "Ktro:ALign_Top", "Top"},
    {"Kestro Blocks > Align", "Ktro:ALign_Bottom", "Bottom"},
    {"Kestro Blocks > Align", "Ktro:ALign_Vertical", "Vertically"},
    {"Kestro Blocks > Align", "Ktro:ALign_Horizontal", "Horizontally"},
    {"Kestro Blocks", "Ktro:Center_Submenu", "Center"},
    {"Kestro Blocks > Center", "Ktro:Center_Vertically", "Vertically"},
    {"Kestro Blocks > Center", "Ktro:Center_Horizontally", "Horizontally"},
    {"Kestro Blocks > Center", "Ktro:Center_Both", "Both"},
    {"Kestro Blocks", "Ktro:Distribute_Submenu", "Distribute"},
    {"Kestro Blocks > Distribute", "Ktro:Distribute_Vertically", "Vertically"},
    {"Kestro Blocks > Distribute", "Ktro:Distribute_Horizontally", "Horizontally"},
    {"Kestro Blocks", "Ktro:Size_Submenu", "Size"},
    {"Kestro Blocks > Size", "Ktro:Size_Height", "Height"},
    {"Kestro Blocks > Size", "Ktro:Size_Width", "Width"},
    {"Kestro Blocks > Size", "Ktro:Size_Both", "Both"},
    {"Kestro Blocks", "Ktro:Separator", ""},
    {"Kestro Blocks", "Ktro:MarkUp_DefaultPreview_Submenu", "Preview"},
    {"Kestro Blocks > Preview", "Ktro:MarkUp_DefaultPreview", "Generate Preview"},
    {"Kestro Blocks > Preview", "Ktro:MarkUp_DefaultPreviewOptions", "Preview Configuration..."},
};

// The order in which start-up registers its notifications. The notification dump must list the
// same names in the same order.
const char* const kRegisterOrder[] = {
    "AVPageViewDidChange", "AVPageViewWillDraw",    "AVPageViewDidDraw",     "AVDocDidOpen",
    "AVDocWillClose",      "AVAppFrontDocDidChange", "PDDocWillReplacePages", "PDDocDidReplacePages",
    "PDDocDidChangePages", "PDDocWillSaveEx",       "PDDocWillSave",         "PDDocDidSave",
    "AVAppWillQuit",
};

// Not a mirror of kRegisterOrder: the names match and most keep their place, but the three page
// notifications run backwards, from PDDocDidChangePages through PDDocDidReplacePages to
// PDDocWillReplacePages.
const char* const kUnregisterOrder[] = {
    "AVPageViewDidChange", "AVPageViewWillDraw",    "AVPageViewDidDraw",     "AVDocDidOpen",
    "AVDocWillClose",      "AVAppFrontDocDidChange", "PDDocDidChangePages",   "PDDocDidReplacePages",
    "PDDocWillReplacePages", "PDDocWillSaveEx",     "PDDocWillSave",         "PDDocDidSave",
    "AVAppWillQuit",
};

// Script lines of the standard run.
constexpr int kDumpMenusLine = 3;
constexpr int kDumpToolbarLine = 4;
constexpr int kDumpNotificationsLine = 5;
// Events raised while the plug-in unloads carry this line, which is how the unregistrations are
// told from earlier events.
constexpr int kQuitLine = 6;

std::string StandardScript(int major)
{
    return "version " + std::to_string(major) + " 0\n"
           "language ENU\n"
           "dump menus\n"
           "dump toolbar\n"
           "dump notifications\n"
           "quit\n";
}

// Keeps the events one script line caused, in their original order, and gives an empty vector when
// there are none. The events are copied, so the result stays valid in a range-for even when the
// input was a temporary from Of.
std::vector<Json> OnLine(const std::vector<Json>& events, int line)
{
    std::vector<Json> out;
    for (const Json& e : events)
        if (e["line"].Int() == line)
            out.push_back(e);
    return out;
}

bool IsOurName(const std::string& name)
{
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: "Ktro:Export" passes, "Link" does not.
    return name.rfind("Ktro:", 0) == 0;
}

// Checks common to all runs, including those where the plug-in refuses to start. Alerts are left
// to the caller, because some tests expect one. The checks are not fatal, so the calling test goes
// on after a failure here.
void ExpectCleanRun(const PlughostResult& r)
{
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_TRUE(r.Of("error").empty()) << r.stdoutText;
    EXPECT_EQ(r.stderrText.find("LeakSanitizer"), std::string::npos) << r.stderrText;
    // UndefinedBehaviorSanitizer prints this text and by default lets the program continue, so the
    // exit code alone would not show such a finding.
    EXPECT_EQ(r.stderrText.find("runtime error"), std::string::npos) << r.stderrText;
}

// Starts the host once for the whole suite instead of once per test. The tests must treat the
// result as read-only, or their outcome would depend on the order they run in.
class StartupVersion11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { result = new PlughostResult(RunPlughost(StandardScript(11))); }
    static void TearDownTestSuite()
    {
        delete result;
        // Leaves no dangling pointer behind, so a repeated run of the suite begins from null
        // again.
        result = nullptr;
    }
    static PlughostResult* result;
};

PlughostResult* StartupVersion11::result = nullptr;

TEST_F(StartupVersion11, StartsWithoutAlertOrError)
{
    ExpectCleanRun(*result);
    // Needed besides ExpectCleanRun, which does not look at alerts.
    EXPECT_TRUE(result->Of("alert").empty()) << result->stdoutText;
    const std::vector<Json> inits = result->Of("init");
    // Fatal, because the next lines index the first element.
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0]["name"].Str(), "Ktro:Calvetta");
    EXPECT_TRUE(inits[0]["ok"].boolean);
}

// Collects everything below the top-level title in dump order, then compares it row by row with
// kToolsMenu. A missing, extra or misplaced item therefore fails, not just a wrong title.
TEST_F(StartupVersion11, ToolsMenuStandsOnceInTheMenuBarWithItsItemsInOrder)
{
    const std::vector<Json> dump = OnLine(result->Of("menu"), kDumpMenusLine);
    int toolsMenus = 0;
    // These point into dump, which must stay alive and unchanged until the comparison is done.
    std::vector<const Json*> items;
    for (const Json& e : dump) {
        // An empty path marks an entry of the menu bar itself; the items of a menu have at least
        // one title in their path.
        if (e["path"].items.empty() && e["name"].Str() == "Ktro:Kestro_Tools") {
            ++toolsMenus;
            EXPECT_EQ(e["title"].Str(), "Kestro Blocks");
        }
        // Only the first path element is tested, so items of submenus such as "Kestro Blocks >
        // Align" are collected too.
        if (!e["path"].items.empty() && e["path"].items[0].Str() == "Kestro Blocks")
            items.push_back(&e);
    }
    EXPECT_EQ(toolsMenus, 1);
    // Must stop the test on a mismatch: the loop below indexes kToolsMenu with positions from
    // items and would read past its end if the dump were longer.
    ASSERT_EQ(items.size(), std::size(kToolsMenu));
    for (size_t i = 0; i < items.size(); ++i) {
        const Json& e = *items[i];
        const ExpectedItem& x = kToolsMenu[i];
        SCOPED_TRACE(x.name);
        EXPECT_EQ(e["path"].Path(), x.path);
        EXPECT_EQ(e["name"].Str(), x.name);
        EXPECT_EQ(e["title"].Str(), x.title);
        // The table has no separator flag; an empty title stands for it.
        EXPECT_EQ(e["separator"].boolean, std::string(x.title).empty());
        EXPECT_EQ(e["shortcut"].type, Json::kNull);
    }
}

TEST_F(StartupVersion11, EnableRulesWithoutADocument)
{
    // Commands that need a document are off; the option toggles and the
    // preview configuration are always on; nothing is checked.
    struct Case {
        const char* name;
        bool enabled;
    };
    const Case cases[] = {
        {"Ktro:Calvetta", false},           {"Ktro:MarkUp_CONTROLCLICK", true},
        {"Ktro:MarkUp_DETECTFONT", true},   {"Ktro:Duplicate", false},
        {"Ktro:Export", false},             {"Ktro:Import", false},
        {"Ktro:ALign_Left", false},         {"Ktro:Center_Both", false},
        {"Ktro:Distribute_Vertically", false}, {"Ktro:Size_Both", false},
        {"Ktro:MarkUp_DefaultPreview", false}, {"Ktro:MarkUp_DefaultPreviewOptions", true},
        {"Ktro:Marked_Content_Tool_about", true}, {"Ktro:Marked_Content_Tool_help", true},
    };
    const std::vector<Json> dump = OnLine(result->Of("menu"), kDumpMenusLine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this flag a command absent from the dump would pass unnoticed, since the inner
        // checks would not run for it.
        bool found = false;
        for (const Json& e : dump)
            if (e["name"].Str() == c.name) {
                found = true;
                EXPECT_EQ(e["enabled"].boolean, c.enabled);
                EXPECT_FALSE(e["marked"].boolean);
            }
        EXPECT_TRUE(found);
    }
}

TEST_F(StartupVersion11, AboutAndHelpItemsInTheHostsHelpMenus)
{
    const std::vector<Json> dump = OnLine(result->Of("menu"), kDumpMenusLine);
    std::vector<std::string> seen;
    for (const Json& e : dump)
        if (e["name"].Str() == "Ktro:Marked_Content_Tool_about" ||
            e["name"].Str() == "Ktro:Marked_Content_Tool_help")
            seen.push_back(e["path"].Path() + " | " + e["name"].Str() + " | " + e["title"].Str());
    const std::vector<std::string> expected = {
        "Help > About Plug-Ins | Ktro:Marked_Content_Tool_about | Kestro Blocks...",
        "Help > Plug-In Help | Ktro:Marked_Content_Tool_help | Kestro Blocks",
    };
    // Comparing the whole list also catches a duplicate item or one placed in another menu, not
    // only wrong titles.
    EXPECT_EQ(seen, expected);
}

// Checks labels and tooltips while collecting the button names, then checks the positions. A
// missing button skips its label checks, but the position checks at the end catch it.
TEST_F(StartupVersion11, TwoToolbarButtonsAfterLinkWithLabelsAndTooltips)
{
    std::vector<std::string> order;
    for (const Json& e : OnLine(result->Of("button"), kDumpToolbarLine)) {
        order.push_back(e["name"].Str());
        if (e["name"].Str() == "Ktro:Calvetta") {
            EXPECT_EQ(e["label"].Str(), "Kestro Block Tool");
            EXPECT_EQ(e["help"].Str(), "Kestro Block Tool");
            EXPECT_EQ(e["after"].Str(), "Link");
        }
        if (e["name"].Str() == "Ktro:DefaultPreview") {
            EXPECT_EQ(e["label"].Str(), "Kestro Block Preview");
            EXPECT_EQ(e["help"].Str(), "Kestro Block Preview");
        }
    }
    // Each button goes right after "Link": the one added last comes first.
    auto link = std::find(order.begin(), order.end(), "Link");
    ASSERT_NE(link, order.end());
    // Link itself and the two buttons after it make three elements, so this keeps link + 1 and
    // link + 2 inside the vector.
    ASSERT_GE(order.end() - link, 3);
    EXPECT_EQ(*(link + 1), "Ktro:Calvetta");
    EXPECT_EQ(*(link + 2), "Ktro:DefaultPreview");
}

TEST_F(StartupVersion11, ThirteenNotificationsRegisteredInOrder)
{
    std::vector<std::string> registered;
    for (const Json& e : result->Of("notification"))
        if (e["change"].Str() == "register")
            registered.push_back(e["name"].Str());
    EXPECT_EQ(registered, std::vector<std::string>(std::begin(kRegisterOrder), std::end(kRegisterOrder)));

    std::vector<std::string> dumped;
    for (const Json& e : OnLine(result->Of("notification"), kDumpNotificationsLine)) {
        EXPECT_EQ(e["owner"].Str(), "Ktro:Calvetta");
        dumped.push_back(e["name"].Str());
    }
    EXPECT_EQ(dumped, registered);
}

TEST_F(StartupVersion11, BlockToolRegistered)
{
    std::vector<std::string> registered;
    for (const Json& e : result->Of("tool"))
        if (e["change"].Str() == "register")
            registered.push_back(e["name"].Str());
    // The exact one-element list also rules out a second registration of the tool.
    EXPECT_EQ(registered, std::vector<std::string>{"Calvetta"});
}

// Walks all events of the quit line in one pass, sorting them by kind, and then compares the
// collected names with the expected sequences.
TEST_F(StartupVersion11, QuitUnregistersEveryNotificationAndDestroysTheButton)
{
    const std::vector<Json> atQuit = OnLine(result->events, kQuitLine);
    std::vector<std::string> unregistered;
    std::vector<std::string> removedButtons;
    bool unloaded = false;
    for (const Json& e : atQuit) {
        const std::string kind = e["event"].Str();
        if (kind == "notification") {
            // A registration during unload would be an error in its own right, so each
            // notification event here must be an unregistration.
            EXPECT_EQ(e["change"].Str(), "unregister");
            unregistered.push_back(e["name"].Str());
        } else if (kind == "button" && e["change"].Str() == "remove") {
            removedButtons.push_back(e["name"].Str());
        } else if (kind == "unload") {
            EXPECT_EQ(e["name"].Str(), "Ktro:Calvetta");
            unloaded = true;
        }
    }
    EXPECT_TRUE(unloaded);
    EXPECT_EQ(unregistered,
              std::vector<std::string>(std::begin(kUnregisterOrder), std::end(kUnregisterOrder)));
    // Start-up adds two buttons, but only this one is expected to have a remove event at quit; one
    // for Ktro:DefaultPreview would fail here.
    EXPECT_EQ(removedButtons, std::vector<std::string>{"Ktro:Calvetta"});
}

// Versions outside 8 to 11: one alert in the user's language, nothing else.
struct RefusedVersion {
    int major;
};

class StartupRefusedVersion : public ::testing::TestWithParam<RefusedVersion> {};

// A refused version still counts as a clean run: the host exits with 0, the plug-in's
// initialisation reports success, and unload happens once. Only the alert and the absence of menu
// items, buttons, notifications and the tool show the refusal.
TEST_P(StartupRefusedVersion, OneAlertAndNothingBuilt)
{
    const PlughostResult r = RunPlughost(StandardScript(GetParam().major));
    ExpectCleanRun(r);
    const std::vector<Json> alerts = r.Of("alert");
    ASSERT_EQ(alerts.size(), 1u) << r.stdoutText;
    EXPECT_EQ(alerts[0]["text"].Str(),
              "Couldn't load Kestro Block plugin\rThis plugin works with Acrobat 8-11");
    // Looks at menu events from the whole run, not just those of the dump line, so an item
    // reported at any point would be found.
    for (const Json& e : r.Of("menu"))
        EXPECT_FALSE(IsOurName(e["name"].Str())) << e["name"].Str();
    for (const Json& e : r.Of("button"))
        EXPECT_FALSE(IsOurName(e["name"].Str())) << e["name"].Str();
    EXPECT_TRUE(r.Of("notification").empty());
    EXPECT_TRUE(r.Of("tool").empty() ||
                std::none_of(r.Of("tool").begin(), r.Of("tool").end(),
                             [](const Json& e) { return e["name"].Str() == "Calvetta"; }));
    const std::vector<Json> inits = r.Of("init");
    ASSERT_EQ(inits.size(), 1u);
    // Refusing a version is not a failed start: ok stays true here, unlike in the test where the
    // host raises an error during start-up.
    EXPECT_TRUE(inits[0]["ok"].boolean);
    EXPECT_EQ(r.Of("unload").size(), 1u);
}

// 7 and 12 are the nearest versions on either side of the supported range 8 to 11. The lambda
// names the cases Acrobat7 and Acrobat12 in the test output.
INSTANTIATE_TEST_SUITE_P(Versions, StartupRefusedVersion,
                         ::testing::Values(RefusedVersion{7}, RefusedVersion{12}),
                         [](const auto& info) { return "Acrobat" + std::to_string(info.param.major); });

// Versions 8 and 9 give the buttons tooltips only; 10 and 11 labels too.
struct LabelCase {
    int major;
    // Whether the buttons are expected to have a label next to their tooltip.
    bool labels;
};

class StartupButtonLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(StartupButtonLabels, LabelsFromVersion10On)
{
    const PlughostResult r = RunPlughost(StandardScript(GetParam().major));
    ExpectCleanRun(r);
    int ours = 0;
    for (const Json& e : OnLine(r.Of("button"), kDumpToolbarLine)) {
        if (!IsOurName(e["name"].Str()))
            continue;
        ++ours;
        EXPECT_FALSE(e["help"].Str().empty());
        // With labels, the label repeats the tooltip text; without them the label must be null,
        // not an empty string.
        if (GetParam().labels)
            EXPECT_EQ(e["label"].Str(), e["help"].Str());
        else
            EXPECT_EQ(e["label"].type, Json::kNull) << e["name"].Str();
    }
    // Guards against a loop that skipped every button and so checked nothing.
    EXPECT_EQ(ours, 2);
}

// Covers both sides of the change between 9 and 10. Version 11 is left to the StartupVersion11
// toolbar test, which checks the label texts themselves.
INSTANTIATE_TEST_SUITE_P(Versions, StartupButtonLabels,
                         ::testing::Values(LabelCase{8, false}, LabelCase{9, false},
                                           LabelCase{10, true}),
                         [](const auto& info) { return "Acrobat" + std::to_string(info.param.major); });

// Two runs, because one host can't show both results: version 11 builds the menu, and version 12
// is refused with the alert.
TEST(StartupLanguage, GermanHostGetsGermanMenuAndVersionAlert)
{
    PlughostResult r = RunPlughost("version 11 0\nlanguage DEU\ndump menus\nquit\n");
    ExpectCleanRun(r);
    bool found = false;
    for (const Json& e : r.Of("menu"))
        if (e["name"].Str() == "Ktro:Kestro_Tools") {
            found = true;
            EXPECT_EQ(e["title"].Str(), "Kestro Blöcke");
        }
    EXPECT_TRUE(found);

    // The menu dump is left out, as this run is only about the alert.
    r = RunPlughost("version 12 0\nlanguage DEU\nquit\n");
    ExpectCleanRun(r);
    const std::vector<Json> alerts = r.Of("alert");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]["text"].Str(),
              "Kestro Block Plugin konnte nicht geladen werden\r"
              "Dieses Plugin arbeitet mit Acrobat 8-11");
}

TEST(StartupHostErrors, HostErrorsInsideCallbacksNeverEscape)
{
    // A plug-in loaded first holds the table name "Ktro:Calvetta" and the
    // tool type "Calvetta", and its tool is active: the host raises inside
    // the block plug-in's export and inside its start-up. Both errors are
    // caught; the start-up error is reported in an alert because the active
    // tool has the block tool's type; unload still releases what was made.
    PlughostOptions options;
    options.otherModules = {RIVAL_MODULE_PATH};
    const PlughostResult r = RunPlughost(StandardScript(11), options);
    ExpectCleanRun(r);
    bool ourInit = false;
    // The module loaded first can report an init event too, so ours is found by name instead of
    // expecting a single event.
    for (const Json& e : r.Of("init"))
        if (e["name"].Str() == "Ktro:Calvetta") {
            ourInit = true;
            EXPECT_FALSE(e["ok"].boolean);
        }
    EXPECT_TRUE(ourInit);
    const std::vector<Json> alerts = r.Of("alert");
    ASSERT_EQ(alerts.size(), 1u) << r.stdoutText;
    // Also shows that the alert is the one for the caught start-up error, not the one for a
    // refused version.
    EXPECT_EQ(alerts[0]["text"].Str(), "Bad parameter Exception PluginInit");

    int registered = 0;
    int unregistered = 0;
    for (const Json& e : r.Of("notification")) {
        // Each comparison gives a bool, which adds 1 for a match and 0 otherwise.
        registered += e["change"].Str() == "register";
        unregistered += e["change"].Str() == "unregister";
    }
    EXPECT_EQ(registered, 13);
    // Equal to the number registered: a start-up that failed must still release each notification
    // at unload.
    EXPECT_EQ(unregistered, 13);
    int unloads = 0;
    for (const Json& e : r.Of("unload"))
        unloads += e["name"].Str() == "Ktro:Calvetta";
    EXPECT_EQ(unloads, 1);
}

// Another module, loaded first, has already made the shared menu. The plug-in must find it and add
// its items behind those present, not make a second menu with the same name.
TEST(StartupSharedToolsMenu, ItemsAppendedToTheMenuAnotherPluginMade)
{
    PlughostOptions options;
    options.otherModules = {TOOLS_FIRST_MODULE_PATH};
    const PlughostResult r = RunPlughost(StandardScript(11), options);
    ExpectCleanRun(r);
    int toolsMenus = 0;
    std::vector<std::string> topItems;
    for (const Json& e : OnLine(r.Of("menu"), kDumpMenusLine)) {
        if (e["path"].items.empty() && e["name"].Str() == "Ktro:Kestro_Tools")
            ++toolsMenus;
        // Compares the full path, so only direct items of the menu are taken; children of submenus
        // have a longer path such as "Kestro Blocks > Size".
        if (e["path"].Path() == "Kestro Blocks")
            topItems.push_back(e["name"].Str());
    }
    EXPECT_EQ(toolsMenus, 1);
    ASSERT_GE(topItems.size(), 3u);
    EXPECT_EQ(topItems[0], "Test:Convert");
    EXPECT_EQ(topItems[1], "Ktro:Calvetta");
    // The last direct item in kToolsMenu as well, so the plug-in's own items reach the end of the
    // menu with nothing after them.
    EXPECT_EQ(topItems.back(), "Ktro:MarkUp_DefaultPreview_Submenu");
}

// Sets the locale both in the environment and by a script command. That extra first line moves the
// standard script down by one, so the checks use Of on the whole run and not the line constants. A
// German locale writes a comma as the decimal separator, which C number formatting and parsing
// follow.
TEST(StartupLocale, StartsUnderAGermanUserLocale)
{
    PlughostOptions options;
    options.env["LC_ALL"] = "de_DE.UTF-8";
    const PlughostResult r = RunPlughost("locale de_DE.UTF-8\n" + StandardScript(11), options);
    ExpectCleanRun(r);
    EXPECT_TRUE(r.Of("alert").empty());
    const std::vector<Json> inits = r.Of("init");
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_TRUE(inits[0]["ok"].boolean);
}

TEST(ToolsMenuOptions, ChoosingAnOptionFlipsItsCheckMark)
{
    // Each option item shows a mark exactly when its value is on; choosing
    // it flips the value.
    const PlughostResult r = RunPlughost(
        "menu Ktro:MarkUp_CONTROLCLICK\n"   // line 1: on
        "dump menus\n"                      // line 2
        "menu Ktro:MarkUp_CONTROLCLICK\n"   // line 3: off
        "menu Ktro:MarkUp_DETECTFONT\n"     // line 4: on
        "dump menus\n"                      // line 5
        "quit\n");
    ExpectCleanRun(r);
    // Looks up the mark of an item in the dump made by the given script line. A missing item is
    // recorded as a failure; the false returned then only lets the test go on.
    auto marked = [&](int line, const char* name) {
        for (const Json& e : OnLine(r.Of("menu"), line))
            if (e["name"].Str() == name)
                return e["marked"].boolean;
        ADD_FAILURE() << name << " not dumped on line " << line;
        return false;
    };
    EXPECT_TRUE(marked(2, "Ktro:MarkUp_CONTROLCLICK"));
    EXPECT_FALSE(marked(2, "Ktro:MarkUp_DETECTFONT"));
    EXPECT_FALSE(marked(5, "Ktro:MarkUp_CONTROLCLICK"));
    EXPECT_TRUE(marked(5, "Ktro:MarkUp_DETECTFONT"));
    // Each command the script chose must have been enabled when it ran, so the marks above result
    // from choices a user could make.
    for (const Json& e : r.Of("menu-run"))
        EXPECT_TRUE(e["enabled"].boolean);
}

// Writes a one-page PDF file with a correct cross-reference table.
std::string WriteOnePagePdf()
{
    const std::string path = ::testing::TempDir() + "calvetta_one_page.pdf";
    // The objects have to stand in number order, 1 to 3, because the table below lists their
    // offsets in that order.
    const char* objects[] = {
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n",
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>\nendobj\n",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (const char* o : objects) {
        // Taken before the object is appended, so it is the position of its first byte. The header
        // is 9 bytes long and object 1 takes 49, which gives offsets 9 and 58 for the first two.
        offsets.push_back(pdf.size());
        pdf += o;
    }
    const size_t xref = pdf.size();
    // The section covers 4 entries from number 0: the free entry, written here, and the three
    // objects.
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // Each entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, the letter
        // n, a space and the newline. Readers find entries by multiplying, so the space before the
        // newline matters. With the terminating null it fits the buffer.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    // Size is the highest object number plus one, and startxref gives the byte position of the
    // word xref.
    pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    // Binary mode keeps newlines as single bytes; translating them would shift the recorded
    // offsets. The temporary stream closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << pdf;
    return path;
}

// Chooses the same menu item twice with a document open: the first choice activates the block tool
// and marks the item, the second goes back to the Hand tool.
TEST(ToolsMenuWithDocument, BlockToolItemSwitchesTheToolOnAndBack)
{
    const std::string pdf = WriteOnePagePdf();
    const PlughostResult r = RunPlughost("open \"" + pdf + "\"\n"  // line 1
                                         "dump menus\n"              // line 2
                                         "menu Ktro:Calvetta\n"      // line 3
                                         "dump menus\n"              // line 4
                                         "menu Ktro:Calvetta\n"      // line 5
                                         "dump toolbar\n"            // line 6
                                         "quit\n");
    // The run is over and its events are in memory, so the file can go before the checks; a
    // failing check then leaves nothing behind.
    std::remove(pdf.c_str());
    ExpectCleanRun(r);
    // Returns a copy of the item as dumped on that line. If it is missing, a failure is recorded
    // and an empty Json returned.
    auto item = [&](int line, const char* name) {
        for (const Json& e : OnLine(r.Of("menu"), line))
            if (e["name"].Str() == name)
                return e;
        ADD_FAILURE() << name << " not dumped on line " << line;
        return Json();
    };
    // A document that grants every permission: the tool, the preview and
    // the import can be used; a one-page document has nothing to duplicate.
    EXPECT_TRUE(item(2, "Ktro:Calvetta")["enabled"].boolean);
    EXPECT_FALSE(item(2, "Ktro:Calvetta")["marked"].boolean);
    EXPECT_TRUE(item(2, "Ktro:MarkUp_DefaultPreview")["enabled"].boolean);
    EXPECT_TRUE(item(2, "Ktro:Import")["enabled"].boolean);
    EXPECT_FALSE(item(2, "Ktro:Duplicate")["enabled"].boolean);
    EXPECT_TRUE(item(4, "Ktro:Calvetta")["marked"].boolean);

    std::vector<std::string> activated;
    for (const Json& e : r.Of("tool"))
        if (e["change"].Str() == "activate")
            activated.push_back(std::to_string(e["line"].Int()) + " " + e["name"].Str());
    // Each entry joins the script line and the tool name, so the list pins down when each switch
    // happened and that no other activation took place, for instance on opening the document.
    EXPECT_EQ(activated, (std::vector<std::string>{"3 Calvetta", "5 Hand"}));

    for (const Json& e : OnLine(r.Of("button"), 6))
        if (IsOurName(e["name"].Str())) {
            EXPECT_TRUE(e["enabled"].boolean) << e["name"].Str();
            EXPECT_FALSE(e["marked"].boolean) << e["name"].Str();
        }
}

}  // namespace
