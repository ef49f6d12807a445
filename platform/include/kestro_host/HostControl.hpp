// Driving the host from outside (plughost and tests): host settings, plug-in
// loading, documents, user actions and the recorded events.
//
// Every event is one JSON object written as a line to the event sink; its
// first two keys are "event" and "line" (the script line set with
// setScriptLine).
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "kestro_host/Host.h"

namespace kestro_host {

// A request the host cannot carry out because it is wrong in itself (unknown
// name, bad number, file that cannot be opened). plughost reports it as a
// script error.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A save that failed (the file on disk stays as it was, the document stays
// modified). plughost reports it and goes on, so that the document can
// still be saved elsewhere.
class SaveError : public ScriptError {
 public:
  using ScriptError::ScriptError;
};

using EventSink = std::function<void(const std::string& jsonLine)>;
void setEventSink(EventSink sink);           // default: standard output
void setScriptLine(int line);
int scriptLine();
// Records an "error" event with text.
void recordError(const std::string& text);

// Host settings (take effect for plug-ins loaded afterwards).
void setVersion(int major, int minor);
void setLanguage(const std::string& code);   // any code of 1 to 3 characters
void setPageUnits(int units);                 // 0 pt, 1 in, 2 mm, 3 cm, 4 pica
// The host's own function table name (e.g. "Forms") is not offered.
void withholdHostTable(const std::string& name);

// Loads every *.so module of dir (in name order), then runs handshakes,
// exports, imports and registrations, and initialisations, in that order.
// Throws ScriptError when dir cannot be read.
void loadPlugins(const std::string& dir);
std::string pluginFolder();                  // the folder of the last loadPlugins, "" before

// The host quits: will-quit notification, plug-ins unloaded (unload events),
// modules closed, documents closed without saving. Safe to call twice.
void quit();

// Documents. Indices count open documents in opening order from 0.
void openDocument(const std::string& path);  // throws ScriptError when it cannot be opened
void setFrontDocument(int index);
void showPage(int page);
void setZoom(double factor);
// The next openDocument authenticates with word (user or master password).
void queuePassword(const std::string& word);
void saveFront(const std::string& path);     // "" saves in place; throws SaveError when it fails
void closeFront();
AVDoc frontDocument();
int documentIndex(AVDoc doc);                // -1 when not open

// User actions. Unknown names throw ScriptError.
void chooseMenuItem(const std::string& name);
void pressButton(const std::string& name);
void selectTool(const std::string& name);
// The next alert is answered with button (1 to 3), its check box ticked when
// checked.
void queueAlertAnswer(int button, bool checked);
// The next host file dialog returns path ("" cancels it).
void queueFileAnswer(const std::string& path);
// An answer for the plug-ins' dialog name: begin, set controls, press a
// button (which queues it). Misuse throws ScriptError.
void beginDialogAnswer(const std::string& name);
void setDialogControl(const std::string& control, const std::string& value);
void pressDialogButton(const std::string& button);
bool dialogAnswerPending();   // a dialog answer still lacks its press
// A dialog refused a setting of its answer (KHDialogScriptRefuse) since the
// host was last reset.
bool dialogAnswerRefused();
// A standing answer: dialog name, opened without a queued answer, is ended
// with button ("none" removes it).
void setDialogDefault(const std::string& name, const std::string& button);
// A control setting of the standing answer of dialog name.
void setDialogDefaultControl(const std::string& name, const std::string& control, const std::string& value);
// When the next toolkit dialog reports itself open, the screen of the X
// display is saved as a PNG file at path. Throws ScriptError unless path
// ends in ".png".
void queueDialogScreenshot(const std::string& path);

// Mouse and keys in the front page view. Points are PDF points on the page
// shown; mods are tool modifier flags (AV_TOOL_SHIFT ...). They go to the
// active tool. Throws ScriptError without a document.
void click(double x, double y, AVFlagBits32 mods, int count);
void rightClick(double x, double y, AVFlagBits32 mods);
void moveMouse(double x, double y);
void drag(double x0, double y0, double x1, double y1, AVFlagBits32 mods);
void keyDown(ASUns16 key, AVFlagBits32 mods);

// The host's idle round after a user action: every page view paints what
// was invalidated in it (each area through the drawing procedures).
void paintInvalidAreas();

// Records a "warning" event for each repair that qpdf made while reading
// the open documents since the last call (openDocument reports those of
// the opening itself).
void reportRepairs();

// Inspection: one event per menu item / button / tool / registration / document.
void dumpMenus();
void dumpToolbar();
void dumpTools();
void dumpNotifications();
void dumpDocuments();
// What plug-ins drew on page views since the last call (then forgotten).
void dumpDraw();
// The Block dictionaries that the front document's pages hold now.
void dumpBlocks();
// Redraws the front page view and writes it as a PNG file: the page as
// rendered by pdftoppm when that program is there (else a white page), with
// what the plug-ins drew on top. Throws ScriptError when it cannot write.
void screenshot(const std::string& path);

// Resets the whole host to its start state (for tests that run several
// sessions in one process); quits first.
void resetHost();

}  // namespace kestro_host
