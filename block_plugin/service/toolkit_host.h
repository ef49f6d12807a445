// Embedded UI toolkit: the application object that never runs a main loop,
// the hidden frame that parents every plug-in dialog and the GUI event loop
// that is made active so that modal dialogs can run.
#pragma once

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/gdicmn.h>

class PluginApp : public wxApp {
public:
    bool OnInit() override;

private:
    wxDECLARE_EVENT_TABLE();
};

class AcrobatFrame : public wxFrame {
public:
    AcrobatFrame();

private:
    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(PluginApp);

// Where the hidden frame lives: far off every screen.
extern wxPoint offscreenPoint;

// The hidden frame (parent of every dialog) and the active event loop.
extern AcrobatFrame* mainFrame;
extern wxEventLoopBase* tmpevtloop;

// Marks the application as embedded in a host: it has no main loop of its
// own and never ends the process when its last window goes.
void ToolkitMarkEmbedded();
bool ToolkitIsEmbedded();

// Saves the C locale (slot 0), initialises the toolkit, saves the locale again
// (slot 1) and, when the toolkit's start changed the decimal point away from
// ".", restores the locale of slot 0. False when the toolkit cannot start
// (no display); the locale is restored in that case as well. start is the
// toolkit's initialisation (null: ToolkitStart).
bool ToolkitInitialize(bool (*start)() = nullptr);

// Initialises the toolkit with PluginApp as its application object.
bool ToolkitStart();

// Creates the hidden frame and makes it the top window; creates the GUI event
// loop and makes it the active loop. Each only once.
void ToolkitCreateFrameAndLoop();

// Deletes the event loop made by ToolkitCreateFrameAndLoop (unload).
void ToolkitDeleteEventLoop();
