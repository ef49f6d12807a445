// plughost driven by scripts with the test plug-ins; checks its JSON Lines.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <fstream>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "support.hpp"

using hosttest::JValue;

namespace {

// Runs the plughost program on small scripts and checks its exit status and the JSON events it
// prints. The fixture's run writes a script into a temporary directory, starts the program and
// parses its output into an Outcome, which the tests query by kind, text or line. An event's index
// in that list stands for its time, so order is checked by comparing indexes. An event's line is
// the script line that caused it, or 0 for work outside the script, such as the implied quit.
struct Outcome {
  std::vector<JValue> events;
  // Starts at -1 so that it cannot pass for the success status 0 before runCommand has set it.
  int status = -1;

  // Events of a kind, in order.
  std::vector<JValue> of(const std::string& kind) const {
    // The events are copied, so the result stands apart from the Outcome. An absent kind gives an
    // empty vector, which is why callers assert the size before they index.
    std::vector<JValue> r;
    for (auto& e : events)
      if (e["event"].str() == kind) r.push_back(e);
    return r;
  }
  // Texts of the alerts, in order.
  std::vector<std::string> alerts() const {
    std::vector<std::string> r;
    for (auto& e : of("alert")) r.push_back(e["text"].str());
    return r;
  }
  // Index of the first event of kind whose key holds value, -1 if none.
  int find(const std::string& kind, const std::string& key, const std::string& value) const {
    // The first match wins. The -1 for no match is smaller than any index, so a test that expects
    // this event to come before another must first check that it was found.
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i]["event"].str() == kind && events[i][key].str() == value) return static_cast<int>(i);
    return -1;
  }
  // Whole texts are compared, so an alert that merely contains the text does not count.
  bool hasAlert(const std::string& text) const {
    for (auto& a : alerts())
      if (a == text) return true;
    return false;
  }
};

// Googletest builds a new fixture for each test, so tests share no directory. Several runs within
// one test do share it, and each overwrites script.txt and stderr.txt.
class PlughostTest : public ::testing::Test {
 protected:
  hosttest::TempDir dir;

  Outcome run(const std::string& script, bool withPlugins = true) {
    std::string path = dir.file("script.txt");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program reads it.
    std::ofstream(path) << script;
    // HOST_TEST_PLUGINS must be a string literal, as it is joined to its neighbour at compile
    // time. Standard error goes to a file of its own, so it cannot mix with the JSON Lines that
    // are parsed.
    std::string cmd = std::string(PLUGHOST_PATH) + (withPlugins ? " --plugins " HOST_TEST_PLUGINS : "") + " " +
                      path + " 2>" + dir.file("stderr.txt");
    Outcome r;
    std::string out = hosttest::runCommand(cmd, r.status);
    r.events = hosttest::parseLines(out);
    // Each run checks this for its events. EXPECT is needed here, because the ASSERT macros return
    // without a value and run has to return an Outcome.
    for (auto& e : r.events) {
      EXPECT_TRUE(e.has("event")) << "event without kind";
      EXPECT_TRUE(e.has("line")) << "event without line";
    }
    return r;
  }
  std::string pdf(const std::string& name, int pages = 2) {
    std::string p = dir.file(name);
    // Makes that many default PageSpecs, so a call without a count gives two plain pages.
    hosttest::writePdf(p, std::vector<hosttest::PageSpec>(static_cast<size_t>(pages)));
    return p;
  }
};

TEST_F(PlughostTest, LifecycleLoadsInOrderRefusesBadModulesAndUnloads) {
  Outcome r = run("dump tools\nquit\n");
  ASSERT_EQ(r.status, 0);
  auto loads = r.of("load");
  // Gamma counts as loaded because its handshake succeeds, although its initialisation fails
  // later. It is also unloaded, so the load, init and unload events number three each.
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[0]["name"].str(), "Test:Alpha");
  EXPECT_EQ(loads[0]["module"].str(), "HostTestAlpha.so");
  EXPECT_EQ(loads[1]["name"].str(), "Test:Beta");
  EXPECT_EQ(loads[2]["name"].str(), "Test:Gamma");

  auto refused = r.of("refuse");
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0]["module"].str(), "HostTestNoEntry.so");
  EXPECT_NE(refused[0]["reason"].str().find("entry"), std::string::npos);
  EXPECT_EQ(refused[1]["module"].str(), "HostTestOldVersion.so");
  EXPECT_NE(refused[1]["reason"].str().find("0x00010000"), std::string::npos);

  // Every handshake before any initialisation; export and import ran before
  // the first initialisation (beta saw alpha's table at its init).
  int lastLoad = r.find("load", "name", "Test:Gamma");
  int firstInit = r.find("init", "name", "Test:Alpha");
  ASSERT_GE(lastLoad, 0);
  // No separate check of firstInit is needed: if the event were absent it would be -1, and this
  // comparison would fail.
  EXPECT_LT(lastLoad, firstInit);
  EXPECT_TRUE(r.hasAlert("beta: alpha present, version 2 missing, doubled 5 is 10"));
  EXPECT_TRUE(r.hasAlert("alpha: forms table present"));

  auto inits = r.of("init");
  ASSERT_EQ(inits.size(), 3u);
  EXPECT_TRUE(inits[0]["ok"].b);
  EXPECT_TRUE(inits[1]["ok"].b);
  EXPECT_EQ(inits[2]["name"].str(), "Test:Gamma");
  EXPECT_FALSE(inits[2]["ok"].b);
  ASSERT_EQ(r.of("error").size(), 1u);   // gamma's raised initialisation

  // quit: will-quit first, then the unloads in loading order.
  int quitAlert = -1;
  for (size_t i = 0; i < r.events.size(); ++i)
    if (r.events[i]["text"].str() == "alpha: will quit") quitAlert = static_cast<int>(i);
  auto unloads = r.of("unload");
  ASSERT_EQ(unloads.size(), 3u);
  EXPECT_EQ(unloads[0]["name"].str(), "Test:Alpha");
  // The unloads carry the line of the quit command, here the second.
  EXPECT_EQ(unloads[0]["line"].num(), 2);
  EXPECT_LT(quitAlert, r.find("unload", "name", "Test:Alpha"));
  EXPECT_TRUE(r.hasAlert("gamma: unload"));
  // Unload unregistered alpha's eight notifications and beta's one.
  int unregistered = 0;
  for (auto& n : r.of("notification"))
    if (n["change"].str() == "unregister") ++unregistered;
  // Ten matches the registrations in NotificationsAreListed: eight of alpha and two of beta.
  EXPECT_EQ(unregistered, 10);
}

TEST_F(PlughostTest, LoadingTheFolderTwiceRefusesTheModulesAlreadyLoaded) {
  // The --plugins option that run passes has already loaded this folder, so the script's command
  // is the second load.
  Outcome r = run("plugins " HOST_TEST_PLUGINS "\nmenu Test:Hello\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.of("load").size(), 3u);
  // The folder's two bad modules can be refused as well, so the count goes by the reason and not
  // by the number of refuse events.
  int again = 0;
  for (auto& e : r.of("refuse"))
    if (e["reason"].str().find("already loaded") != std::string::npos) ++again;
  EXPECT_EQ(again, 3);
  EXPECT_TRUE(r.hasAlert("alpha: hello"));
  EXPECT_EQ(r.of("unload").size(), 3u);
}

TEST_F(PlughostTest, ImpliedQuitAtTheEndOfTheScript) {
  Outcome r = run("# nothing but a comment\n\n");
  EXPECT_EQ(r.status, 0);
  auto unloads = r.of("unload");
  ASSERT_EQ(unloads.size(), 3u);
  EXPECT_EQ(unloads[0]["line"].num(), 0);
}

TEST_F(PlughostTest, MenusAreDumpedWithStateAndRunAfterTheEnableQuestion) {
  Outcome r = run("dump menus\nmenu Test:Disabled\nmenu Test:Hello\nmenu Test:Deep\nmenu Test:PopupItem\n");
  ASSERT_EQ(r.status, 0);
  std::map<std::string, JValue> items;
  for (auto& e : r.of("menu"))
    if (e["line"].num() == 1) items[e["name"].str()] = e;
  ASSERT_TRUE(items.count("Test:Menu"));
  // The path holds the titles of the enclosing menus from the outside in: none for a menu at the
  // top, one for Test:Hello, two for Test:Deep.
  EXPECT_EQ(items["Test:Menu"]["path"].items.size(), 0u);
  EXPECT_EQ(items["Test:Menu"]["title"].str(), "Test Menu");

  const JValue& beta = items["Test:BetaItem"];
  EXPECT_EQ(beta["index"].num(), 0);   // beta inserted its item at the top
  EXPECT_EQ(beta["title"].str(), "Beta Item");
  const JValue& hello = items["Test:Hello"];
  EXPECT_EQ(hello["index"].num(), 1);
  ASSERT_EQ(hello["path"].items.size(), 1u);
  EXPECT_EQ(hello["path"].items[0].str(), "Test Menu");
  EXPECT_EQ(hello["shortcut"].str(), "command+shift+h");
  EXPECT_TRUE(hello["enabled"].b);
  EXPECT_FALSE(hello["marked"].b);
  EXPECT_FALSE(items["Test:Disabled"]["enabled"].b);
  EXPECT_TRUE(items["Test:Disabled"]["marked"].b);
  EXPECT_TRUE(items["Test:Separator"]["separator"].b);
  // An item without a shortcut reports null, not an empty text.
  EXPECT_EQ(items["Test:Separator"]["shortcut"].kind, JValue::Kind::Null);
  ASSERT_EQ(items["Test:Deep"]["path"].items.size(), 2u);
  EXPECT_EQ(items["Test:Deep"]["path"].items[1].str(), "Sub");
  // The host's own menus are there too.
  EXPECT_TRUE(items.count("Edit"));
  EXPECT_TRUE(items.count("Copy"));

  // Absence has to be tested with count, and before any lookup of that name, since the map's index
  // operator would create an empty entry.
  EXPECT_FALSE(items.count("Test:PopupItem"));   // not in the menu bar
  auto runs = r.of("menu-run");
  // Each of the four menu commands gives an event, in script order. The disabled item gives one
  // too, with enabled false, but its procedure is not called and the script goes on.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_TRUE(r.hasAlert("alpha: popup item"));
  EXPECT_FALSE(runs[0]["enabled"].b);
  EXPECT_TRUE(runs[1]["enabled"].b);
  EXPECT_FALSE(r.hasAlert("alpha: must not run"));
  EXPECT_TRUE(r.hasAlert("alpha: hello"));
  EXPECT_TRUE(r.hasAlert("alpha: deep"));
}

TEST_F(PlughostTest, MenuChangesAreRecordedAndRemovedItemsAreGone) {
  Outcome r = run("menu Test:RemoveDisabled\nmenu Test:Disabled\n");
  EXPECT_EQ(r.status, 2);
  // Items were announced when the menu reached the menu bar.
  int added = r.find("menu", "name", "Test:Hello");
  ASSERT_GE(added, 0);
  EXPECT_EQ(r.events[static_cast<size_t>(added)]["change"].str(), "add");
  bool removed = false;
  for (auto& e : r.of("menu"))
    if (e["name"].str() == "Test:Disabled" && e["change"].str() == "remove") removed = e["line"].num() == 1;
  EXPECT_TRUE(removed);
  auto errors = r.of("error");
  ASSERT_FALSE(errors.empty());
  // The last error is the one to check, because gamma's failed initialisation has already put one
  // in the list.
  EXPECT_EQ(errors.back()["line"].num(), 2);
  EXPECT_NE(errors.back()["text"].str().find("Test:Disabled"), std::string::npos);
}

TEST_F(PlughostTest, ExceptionsInCallbacksAreRecordedAndTheHostGoesOn) {
  Outcome r = run("menu Test:Raise\nmenu Test:Throw\nmenu Test:Hello\n");
  ASSERT_EQ(r.status, 0);
  std::vector<JValue> errs;
  // Leaves out the error from gamma's initialisation, which happens outside the script.
  for (auto& e : r.of("error"))
    if (e["line"].num() > 0) errs.push_back(e);
  // One error for each failing callback, while the status stays 0: unlike a mistake in the script,
  // a failure inside a plug-in does not stop the run.
  ASSERT_EQ(errs.size(), 2u);
  EXPECT_EQ(errs[0]["line"].num(), 1);
  EXPECT_NE(errs[0]["text"].str().find("Bad parameter"), std::string::npos);
  EXPECT_NE(errs[0]["text"].str().find("Test:Raise"), std::string::npos);
  EXPECT_EQ(errs[1]["line"].num(), 2);
  EXPECT_NE(errs[1]["text"].str().find("plug-in failure"), std::string::npos);
  EXPECT_TRUE(r.hasAlert("alpha: hello"));
}

// Goes both ways: alpha's menu item calls into beta, then beta's item calls into alpha.
TEST_F(PlughostTest, FunctionTablesAreCalledBySelectorAcrossPlugins) {
  Outcome r = run("menu Test:CallBeta\nmenu Test:BetaItem\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(r.hasAlert("alpha: beta answered 21"));
  EXPECT_TRUE(r.hasAlert("alpha: selector 2 raised 500"));
  // Alpha's selector 2 raises genErrGeneral (1) into beta's frame.
  EXPECT_TRUE(r.hasAlert("beta: alpha selector 2 gave -1"));
}

TEST_F(PlughostTest, HostSettingsReachPluginsLoadedAfterThem) {
  struct Case {
    std::string settings;
    std::string expected;
  };
  const std::string folder = std::string(HOST_TEST_PLUGINS) + "/";
  // Each case is a new process and starts from version 11.0, ENU and units 0; settings replace
  // just what they name. For example, JPN with pica keeps version 11.0 but gives units 4 and
  // script 1.
  const Case cases[] = {
      {"", "alpha: version 11.0 language ENU units 0 script 0 folder " + folder},
      {"version 9 1\nlanguage DEU\nunits mm\n", "alpha: version 9.1 language DEU units 2 script 0 folder " + folder},
      {"language JPN\nunits pica\n", "alpha: version 11.0 language JPN units 4 script 1 folder " + folder},
      {"language FRA\nunits in\nversion 12 0\n", "alpha: version 12.0 language FRA units 1 script 0 folder " + folder},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.settings + "menu Test:Settings\n");
    ASSERT_EQ(r.status, 0) << c.settings;
    EXPECT_TRUE(r.hasAlert(c.expected)) << c.settings << " gave " << (r.alerts().empty() ? "" : r.alerts().back());
  }
}

TEST_F(PlughostTest, LocaleIsSetBeforeThePluginsStart) {
  Outcome r = run("locale de_DE.UTF-8\nmenu Test:Settings\n");
  // A locale that cannot be set ends the script with status 2, as the made-up name below confirms.
  // Here that means the machine lacks the German one, so the test is skipped instead of failed.
  if (r.status == 2) GTEST_SKIP() << "no German locale on this machine";
  EXPECT_TRUE(r.hasAlert("alpha: decimal point , LC_ALL de_DE.UTF-8"));
  Outcome bad = run("locale xx_NOWHERE\n");
  EXPECT_EQ(bad.status, 2);
}

TEST_F(PlughostTest, ToolbarButtonsAndTools) {
  Outcome r = run("dump toolbar\nbutton Test:Button\ntool TestTool\ndump tools\ntool Hand\n");
  ASSERT_EQ(r.status, 0);
  const JValue* button = nullptr;
  // Kept in a variable because button points into it after the loop; a pointer into a temporary
  // from of() would dangle.
  auto buttons = r.of("button");
  for (auto& b : buttons)
    if (b["name"].str() == "Test:Button" && b["line"].num() == 1) button = &b;
  ASSERT_NE(button, nullptr);
  EXPECT_EQ((*button)["after"].str(), "Link");
  EXPECT_EQ((*button)["label"].str(), "Test Label");
  EXPECT_EQ((*button)["help"].str(), "Test Label");
  EXPECT_EQ(buttons[0]["change"].str(), "add");   // at initialisation
  EXPECT_TRUE(r.hasAlert("alpha: button"));
  // Unload destroyed the button.
  EXPECT_EQ(buttons.back()["change"].str(), "remove");

  std::vector<std::string> toolEvents;
  // Tool events come in two shapes: changes have a change key, while dumped tools have an active
  // flag. Both become short texts, so that one list can check the whole sequence.
  for (auto& t : r.of("tool"))
    toolEvents.push_back(t["name"].str() + ":" + (t.has("change") ? t["change"].str() : (t["active"].b ? "active" : "idle")));
  // Hand is active at the start. Choosing TestTool deactivates Hand first and then activates
  // TestTool; the dump lists four tools, with only TestTool active; the last command switches back
  // in the same order.
  const std::vector<std::string> expected = {"TestTool:register", "Hand:deactivate", "TestTool:activate",
                                             "Hand:idle",         "Select:idle",     "Form:idle",
                                             "TestTool:active",
                                             "TestTool:deactivate", "Hand:activate"};
  EXPECT_EQ(toolEvents, expected);
  auto cursors = r.of("cursor");
  ASSERT_EQ(cursors.size(), 2u);
  EXPECT_EQ(cursors[0]["id"].num(), 506);
  EXPECT_TRUE(cursors[0]["resource"].b);
  EXPECT_EQ(cursors[1]["id"].num(), 0);
}

TEST_F(PlughostTest, AlertsTakeQueuedAnswers) {
  // The first question uses up the answer 2 with its check mark, so the second gets button 1
  // unchecked. The later answer 3 does not name checked, so it comes back unchecked.
  Outcome r = run("answer 2 checked\nmenu Test:Ask\nmenu Test:Ask\nanswer 3\nmenu Test:Ask\n");
  ASSERT_EQ(r.status, 0);
  std::vector<JValue> asks;
  // Alpha reports each answer in an alert of its own, so the questions are picked out by their
  // text.
  for (auto& a : r.of("alert"))
    if (a["text"].str() == "Apply?") asks.push_back(a);
  ASSERT_EQ(asks.size(), 3u);
  EXPECT_EQ(asks[0]["icon"].str(), "question");
  EXPECT_EQ(asks[0]["title"].str(), "Question");
  ASSERT_EQ(asks[0]["buttons"].items.size(), 3u);
  EXPECT_EQ(asks[0]["buttons"].items[2].str(), "Cancel");
  EXPECT_EQ(asks[0]["answer"].num(), 2);
  EXPECT_EQ(asks[1]["answer"].num(), 1);   // no answer queued: the first button
  EXPECT_EQ(asks[2]["answer"].num(), 3);
  auto texts = r.alerts();
  EXPECT_TRUE(r.hasAlert("alpha: answered 2 checked"));
  EXPECT_TRUE(r.hasAlert("alpha: answered 1 unchecked"));
  EXPECT_TRUE(r.hasAlert("alpha: answered 3 unchecked"));
  // Notes have one button and are answered with it.
  int note = r.find("alert", "text", "alpha: answered 1 unchecked");
  EXPECT_EQ(r.events[static_cast<size_t>(note)]["icon"].str(), "note");
}

TEST_F(PlughostTest, DocumentsOpenPageSaveAndClose) {
  std::string in = pdf("in.pdf");
  std::string out = dir.file("out.pdf");
  // Pages count from 0, so page 1 is the second of the two. The first save writes back to the
  // opened file, and the second, with a path, is a Save As.
  Outcome r = run("open " + in + "\npage 1\nzoom 2\nsave\nsave " + out + "\ndump documents\nclose\n");
  ASSERT_EQ(r.status, 0) << (r.of("error").empty() ? "" : r.of("error")[0]["text"].str());
  auto docs = r.of("document");
  ASSERT_GE(docs.size(), 5u);
  EXPECT_EQ(docs[0]["change"].str(), "open");
  EXPECT_EQ(docs[0]["pages"].num(), 2);
  EXPECT_TRUE(docs[0]["front"].b);
  EXPECT_EQ(docs[0]["index"].num(), 0);

  // Opening notifies in registration order: alpha before beta.
  int alphaOpen = r.find("alert", "text", "alpha: did open, 2 pages");
  int betaOpen = r.find("alert", "text", "beta: did open");
  ASSERT_GE(alphaOpen, 0);
  EXPECT_LT(alphaOpen, betaOpen);
  EXPECT_GE(r.find("dispatch", "name", "AVDocDidOpen"), 0);
  EXPECT_TRUE(r.hasAlert("alpha: page view changed 2 page 1"));
  EXPECT_TRUE(r.hasAlert("alpha: page view changed 8 page 1"));

  // Save: plain will-save, extended will-save, then did-save.
  std::vector<std::string> saves;
  for (auto& t : r.alerts())
    if (t.find("save") != std::string::npos) saves.push_back(t);
  // The first three come from the plain save, the last three from Save As, where the extended
  // notification adds "as".
  const std::vector<std::string> expected = {"alpha: will save", "alpha: will save ex", "alpha: did save 0",
                                             "alpha: will save", "alpha: will save ex as", "alpha: did save 0"};
  EXPECT_EQ(saves, expected);

  // The saved files are sound PDFs holding what the plug-in wrote.
  for (const std::string& f : {in, out}) {
    int status = -1;
    // qpdf --check exits with 0 only when it finds neither errors nor warnings.
    hosttest::runCommand(std::string(QPDF_PROGRAM) + " --check " + f + " >/dev/null 2>&1", status);
    EXPECT_EQ(status, 0) << f;
    QPDF q;
    q.processFile(f.c_str());
    auto pages = QPDFPageDocumentHelper(q).getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].getObjectHandle().getKey("/TestMark").getStringValue(), "alpha") << f;
  }
  // After Save As the document is the new file.
  JValue dumped;
  // Only changes carry a change key, so the event without one is the dump. Page and zoom must have
  // survived the Save As before it.
  for (auto& d : docs)
    if (!d.has("change")) dumped = d;
  EXPECT_EQ(dumped["path"].str(), out);
  EXPECT_EQ(dumped["page"].num(), 1);
  EXPECT_EQ(dumped["zoom"].num(), 2);
  EXPECT_EQ(docs.back()["change"].str(), "close");
  EXPECT_TRUE(r.hasAlert("alpha: will close"));
  EXPECT_TRUE(r.hasAlert("alpha: front none"));
}

TEST_F(PlughostTest, FrontDocumentAndQuotedPaths) {
  std::string a = pdf("a.pdf", 1);
  // The bytes C3 A9 are the UTF-8 form of U+00E9, the character that the script's escape below
  // stands for.
  std::string b = pdf("b c\xC3\xA9.pdf", 3);
  // The second path is a JSON string with a blank and an escape.
  std::string quoted = "\"" + dir.path() + "/b c\\u00e9.pdf\"";
  // The document opened last would be in front, so front 0 has to bring the first one back.
  Outcome r = run("open " + a + "\nopen " + quoted + "\nfront 0\ndump documents\n");
  ASSERT_EQ(r.status, 0) << (r.of("error").empty() ? "" : r.of("error")[0]["text"].str());
  std::vector<JValue> dumped;
  for (auto& d : r.of("document"))
    if (!d.has("change")) dumped.push_back(d);
  ASSERT_EQ(dumped.size(), 2u);
  EXPECT_EQ(dumped[0]["path"].str(), a);
  EXPECT_TRUE(dumped[0]["front"].b);
  EXPECT_EQ(dumped[1]["path"].str(), b);
  EXPECT_EQ(dumped[1]["pages"].num(), 3);
  EXPECT_FALSE(dumped[1]["front"].b);
}

TEST_F(PlughostTest, ScriptErrorsStopWithStatusTwo) {
  std::string a = pdf("a.pdf", 1);
  struct Case {
    std::string script;
    int line;
  };
  // Each case gives the line its last error must carry. Page 7 is out of range for a one-page
  // file, commands after quit are refused, and a dialog answer must be finished with press before
  // another command or the end.
  const Case cases[] = {
      {"bogus\n", 1},
      {"menu Test:Hello\nmenu No:Such:Item\n", 2},
      {"open " + dir.file("missing.pdf") + "\n", 1},
      {"open " + a + "\npage 7\n", 2},
      {"open " + a + "\npage x\n", 2},
      {"zoom 2\n", 1},   // no document
      {"version 9\n", 1},
      {"units furlong\n", 1},
      {"answer 4\n", 1},
      {"tool NoTool\n", 1},
      {"button NoButton\n", 1},
      {"dump everything\n", 1},
      {"click 1 2\n", 1},   // no document
      {"open " + a + "\nclick 1 2 hyper\n", 2},
      {"open " + a + "\nkey\n", 2},
      {"open \"unterminated\n", 1},
      {"quit\nmenu Test:Hello\n", 2},
      {"set a b\n", 1},
      {"press ok\n", 1},
      {"dialog D\nmenu Test:Hello\n", 2},
      {"dialog D\nset a b\n", 2},   // no press before the end
  };
  for (const Case& c : cases) {
    Outcome r = run(c.script);
    EXPECT_EQ(r.status, 2) << c.script;
    // With the plug-ins loaded, gamma's initialisation error comes first, so the script's own
    // error is the last.
    std::vector<JValue> all = r.of("error");
    ASSERT_FALSE(all.empty()) << c.script;
    EXPECT_EQ(all.back()["line"].num(), c.line) << c.script;
    // The host still quits cleanly: every loaded plug-in is unloaded.
    EXPECT_EQ(r.of("unload").size(), r.of("load").size()) << c.script;
  }
}

TEST_F(PlughostTest, MouseAndKeysReachTheActiveToolInDeviceSpace) {
  std::string a = pdf("a.pdf", 1);
  // The modifiers add up as the alerts below show: shift gives 1, control 2 and option 8. A click
  // without count=2 reports count 1.
  Outcome r = run("open " + a + "\ntool TestTool\nclick 100 700\nclick 100 700 shift count=2\n"
                  "drag 100 700 150 650 option\nrclick 10 10\nmove 1 2\nkey a\nkey enter\nkey 65 control\n"
                  "dump draw\ndump draw\n");
  ASSERT_EQ(r.status, 0) << (r.of("error").empty() ? "" : r.of("error")[0]["text"].str());
  // A page of 612 x 792 points at zoom 1: (100, 700) is device (100, 92).
  EXPECT_TRUE(r.hasAlert("alpha: click 100 92 page 100 700 flags 0 count 1"));
  EXPECT_TRUE(r.hasAlert("alpha: click 100 92 page 100 700 flags 1 count 2"));
  // The drag ends at PDF (150, 650), which is device (150, 142), since 792 - 650 = 142.
  EXPECT_TRUE(r.hasAlert("alpha: drag to 100 92 150 142 mods 8 mouse 150 142 up"));
  EXPECT_TRUE(r.hasAlert("alpha: popup nothing"));
  EXPECT_EQ(r.find("popup", "name", "Test:Sub") >= 0, true);
  // A single letter is sent as its character code, so a gives 97, while a number such as 65 is
  // taken as the code itself.
  EXPECT_TRUE(r.hasAlert("alpha: key 97 flags 0"));
  EXPECT_TRUE(r.hasAlert("alpha: key 3 flags 0"));
  EXPECT_TRUE(r.hasAlert("alpha: key 65 flags 2"));
  auto cursors = r.of("cursor");
  ASSERT_FALSE(cursors.empty());
  // The tool puts the pointer position into the cursor id. With y = 792 - 2 = 790 the sum is 1791.
  EXPECT_EQ(cursors.back()["id"].num(), 1000 + 1 + 790);   // move 1 2: device (1, 790)

  // The tool's drawing procedure ran when it was activated.
  auto draws = r.of("draw");
  ASSERT_EQ(draws.size(), 2u);   // the second dump finds nothing new
  EXPECT_EQ(draws[0]["op"].str(), "outline");
  // A drawing carries the line of the dump that reports it, here the eleventh, not the line that
  // activated the tool.
  EXPECT_EQ(draws[0]["line"].num(), 11);
  const double rect[] = {100, 100, 200, 150};
  // Device y runs downwards, so the PDF top 150 becomes 792 - 150 = 642 and the bottom 100 becomes
  // 692; x stays the same at zoom 1.
  const int device[] = {100, 642, 200, 692};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(draws[0]["rect"].items[static_cast<size_t>(i)].n, rect[i]);
    EXPECT_EQ(draws[0]["device"].items[static_cast<size_t>(i)].num(), device[i]);
  }
  ASSERT_EQ(draws[0]["color"].items.size(), 3u);
  EXPECT_EQ(draws[0]["color"].items[0].n, 1);
  EXPECT_EQ(draws[1]["op"].str(), "text");
  EXPECT_EQ(draws[1]["text"].str(), "Block");
}

TEST_F(PlughostTest, FileDialogsTakeQueuedAnswers) {
  // The chosen path serves one dialog. The second finds the queue empty and counts as cancelled,
  // just like the third with its explicit cancel.
  Outcome r = run("file /tmp/chosen.pdf\nmenu Test:Open\nmenu Test:Open\nfile cancel\nmenu Test:Open\n");
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> notes;
  for (auto& t : r.alerts())
    if (t.find("alpha: c") == 0) notes.push_back(t);
  EXPECT_EQ(notes, (std::vector<std::string>{"alpha: chose /tmp/chosen.pdf of 1", "alpha: cancelled",
                                             "alpha: cancelled"}));
  auto dialogs = r.of("file-dialog");
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0]["kind"].str(), "open");
  EXPECT_EQ(dialogs[0]["title"].str(), "Choose");
}

TEST_F(PlughostTest, BlocksAreReadFromThePageDictionaries) {
  hosttest::PageSpec plain, withBlocks;
  withBlocks.extra =
      "/PieceInfo << /Kestro << /LastModified (D:20260101) /Private << /Version 9 /PluginVersion (4.6p3) "
      "/Blocks << /Name1 << /Type /Block /Subtype /Text /Rect [10 20 110.5 60] /Name (Name1) "
      "/fontsize 12 /Custom << /note <FEFF00E9> >> >> /Logo << /Subtype /Image /Rect [0 0 50 50] >> >> >> >> >>";
  std::string path = dir.file("blocks.pdf");
  hosttest::writePdf(path, {plain, withBlocks});
  // Runs without plug-ins, which shows that the host reads the blocks by itself.
  Outcome r = run("open " + path + "\ndump blocks\n", false);
  ASSERT_EQ(r.status, 0) << (r.of("error").empty() ? "" : r.of("error")[0]["text"].str());
  auto blocks = r.of("block");
  ASSERT_EQ(blocks.size(), 2u);
  // Logo is written after Name1 in the file but is expected first, so the order is not that of the
  // file.
  EXPECT_EQ(blocks[0]["name"].str(), "Logo");
  // Pages count from 0, so this is the second page, the one with the blocks.
  EXPECT_EQ(blocks[0]["page"].num(), 1);
  EXPECT_EQ(blocks[0]["subtype"].str(), "Image");
  const JValue& b = blocks[1];
  EXPECT_EQ(b["name"].str(), "Name1");
  EXPECT_EQ(b["document"].num(), 0);
  EXPECT_EQ(b["subtype"].str(), "Text");
  ASSERT_EQ(b["rect"].items.size(), 4u);
  EXPECT_EQ(b["rect"].items[2].n, 110.5);
  EXPECT_EQ(b["keys"]["Type"].str(), "/Block");        // names keep their slash
  EXPECT_EQ(b["keys"]["Name"].str(), "Name1");         // strings do not
  EXPECT_EQ(b["keys"]["fontsize"].num(), 12);
  // FEFF marks the string as UTF-16 and 00E9 is its one character, which arrives as the UTF-8
  // bytes C3 A9. The inner dictionary becomes a nested object.
  EXPECT_EQ(b["keys"]["Custom"]["note"].str(), "\xC3\xA9");   // a UTF-16 text string
}

TEST_F(PlughostTest, PluginDialogsTakeQueuedAnswersByName) {
  // The answer for OTHER is queued first but does not block the one for TEST_DIALOG, and leaving
  // it unused is no error.
  Outcome r = run("dialog OTHER\npress ok\ndialog TEST_DIALOG\nset name \"x y\"\nset size 3\npress apply\n"
                  "menu Test:Dialog\nmenu Test:Dialog\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(r.hasAlert("alpha: dialog name=x y size=3 pressed apply"));
  EXPECT_TRUE(r.hasAlert("alpha: dialog pressed cancel"));   // nothing left for it
  auto dialogs = r.of("dialog");
  // Two dialogs give an open and a close event each. The result is null at the opening and is
  // filled in at the close.
  ASSERT_EQ(dialogs.size(), 4u);
  EXPECT_EQ(dialogs[0]["change"].str(), "open");
  EXPECT_EQ(dialogs[0]["title"].str(), "Test Dialog");
  EXPECT_EQ(dialogs[0]["result"].kind, JValue::Kind::Null);
  EXPECT_EQ(dialogs[1]["change"].str(), "close");
  EXPECT_EQ(dialogs[1]["result"].str(), "apply");
  EXPECT_EQ(dialogs[3]["result"].str(), "cancel");
}

TEST_F(PlughostTest, ScreenshotShowsThePageWithWhatPluginsDrew) {
  std::string a = pdf("a.pdf", 1);
  std::string shot = dir.file("shot.png");
  Outcome r = run("open " + a + "\ntool TestTool\nzoom 0.5\nscreenshot " + shot + "\n");
  ASSERT_EQ(r.status, 0) << (r.of("error").empty() ? "" : r.of("error")[0]["text"].str());
  cairo_surface_t* s = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  // Half of the 612 x 792 points of the page.
  EXPECT_EQ(cairo_image_surface_get_width(s), 306);
  EXPECT_EQ(cairo_image_surface_get_height(s), 396);
  // Cairo requires a flush before the pixel data is accessed directly.
  cairo_surface_flush(s);
  auto pixel = [&](int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(s);
    // The stride counts bytes and may include padding, so it is added to the byte pointer before
    // the cast. The mask then drops the top byte and leaves red, green and blue.
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s));
    return row[x] & 0xFFFFFF;
  };
  // The outline of PDF 100 100 200 150 at zoom 0.5: device 50 321 100 346.
  EXPECT_EQ(pixel(75, 321), 0xFF0000u);
  EXPECT_EQ(pixel(200, 100), 0xFFFFFFu);   // the page itself is white
  cairo_surface_destroy(s);
  // The copy of the document written for rendering is gone again.
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(PlughostTest, EndlesslyNestedNotificationsAreCut) {
  std::string a = pdf("a.pdf", 2);
  Outcome r = run("open " + a + "\nmenu Test:Bounce\npage 1\nmenu Test:Hello\n");
  ASSERT_EQ(r.status, 0);
  bool cut = false;
  for (auto& e : r.of("error"))
    if (e["line"].num() == 3 && e["text"].str().find("nested too deeply") != std::string::npos) cut = true;
  EXPECT_TRUE(cut);
  EXPECT_TRUE(r.hasAlert("alpha: hello"));   // and the host goes on
}

TEST_F(PlughostTest, EventTextsAreAlwaysUtf8) {
  // The byte FF never occurs in UTF-8. The file is opened under its real name, but the event shows
  // the byte as U+FFFD, which is EF BF BD in UTF-8.
  std::string bad = dir.file("bad\xFF.pdf");
  hosttest::writePdf(bad, {hosttest::PageSpec{}});
  Outcome r = run("open " + bad + "\n", false);
  ASSERT_EQ(r.status, 0);
  ASSERT_FALSE(r.of("document").empty());
  EXPECT_EQ(r.of("document")[0]["path"].str(), dir.file("bad\xEF\xBF\xBD.pdf"));
}

TEST_F(PlughostTest, FormFieldSelectionRunsThroughTheSelectionServer) {
  hosttest::PageSpec spec;
  spec.extra = "/Annots [ << /Type /Annot /Subtype /Widget /Rect [100 600 200 650] /T (a) >> "
               "<< /Type /Annot /Subtype /Widget /Rect [100 500 200 550] /T (b) >> ]";
  std::string path = dir.file("form.pdf");
  hosttest::writePdf(path, {spec});
  // The first click falls into field a, which spans 100 to 200 by 600 to 650, and the shifted one
  // into field b, 500 to 550 high. The point 10 10 lies in neither.
  Outcome r = run("open " + path + "\ntool Form\nclick 150 620\nclick 150 520 shift\nmenu Copy\nmenu Paste\n"
                  "click 10 10\nmenu SelectAll\nmenu Clear\n");
  ASSERT_EQ(r.status, 0) << (r.of("error").empty() ? "" : r.of("error")[0]["text"].str());
  std::vector<std::string> notes;
  // Keeps beta's notes, with rfind at position 0 as a prefix test, and drops those about the
  // opening and about alpha, which have nothing to do with the selection.
  for (auto& t : r.alerts())
    if (t.rfind("beta: ", 0) == 0 && t != "beta: did open" && t.find("alpha") == std::string::npos) notes.push_back(t);
  const std::vector<std::string> expected = {
      "beta: getting 100,600", "beta: added 100,500", "beta: paste", "beta: page got annotation 100,600",
      "beta: page got annotation 100,500", "beta: losing"};
  EXPECT_EQ(notes, expected);
}

TEST_F(PlughostTest, NotificationsAreListed) {
  Outcome r = run("dump notifications\n");
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> listed;
  for (auto& n : r.of("notification"))
    if (!n.has("change")) listed.push_back(n["name"].str() + "/" + n["owner"].str());
  // The list follows the order of registration, so alpha's eight come before beta's two.
  const std::vector<std::string> expected = {
      "AVDocDidOpen/Test:Alpha",       "PDDocWillSave/Test:Alpha",       "PDDocWillSaveEx/Test:Alpha",
      "PDDocDidSave/Test:Alpha",       "AVAppWillQuit/Test:Alpha",       "AVPageViewDidChange/Test:Alpha",
      "AVAppFrontDocDidChange/Test:Alpha", "AVDocWillClose/Test:Alpha", "AVDocDidOpen/Test:Beta",
      "PDPageDidAddAnnot/Test:Beta"};
  EXPECT_EQ(listed, expected);
}

TEST_F(PlughostTest, WithoutPluginsTheHostRunsAlone) {
  std::string a = pdf("a.pdf", 1);
  Outcome r = run("open " + a + "\nsave\nclose\n", false);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.of("load").empty());
  // Exactly one event each for open, save and close.
  EXPECT_EQ(r.of("document").size(), 3u);
}

}  // namespace
