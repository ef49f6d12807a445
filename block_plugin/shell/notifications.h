// The thirteen host notifications the block plug-in follows.
#pragma once

#include "kestro_host/Host.h"

// Declares the callbacks through which the host reports page-view drawing, documents opening,
// closing or coming to the front, page replacement and changes, saving and quitting, and the pair
// of functions that attaches and detaches them. The handlers told of a finished open, page
// replacement, page change or save receive an ASErrorCode, so they can tell a failed operation
// from a completed one.
void Markup_NotifAVPageViewDidChange(AVPageView pageView, AVFlagBits16 how, void* clientData);
void Markup_NotifAVPageViewWillDraw(AVPageView pageView, void* clientData);
void Markup_NotifAVPageViewDidDraw(AVPageView pageView, void* clientData);
void Markup_NotifAVDocDidOpen(AVDoc doc, ASErrorCode error, void* clientData);
void Markup_NotifAVDocWillClose(AVDoc doc, void* clientData);
void Markup_NotifAVAppFrontDocDidChange(AVDoc doc, void* clientData);
void Markup_NotifPDDocWillReplacePages(PDDoc doc, PDPageNumber first, PDPageNumber last,
                                       PDDoc srcDoc, PDPageNumber srcFirst, PDPageNumber srcLast,
                                       void* clientData);
// Receives the same two page ranges as the call before the replacement, so work prepared there can
// be matched here, once error shows how it ended.
void Markup_NotifPDDocDidReplacePages(PDDoc doc, PDPageNumber first, PDPageNumber last,
                                      PDDoc srcDoc, PDPageNumber srcFirst, PDPageNumber srcLast,
                                      ASErrorCode error, void* clientData);
void Markup_NotifPDDocDidChangePages(PDDoc doc, ASInt32 op, PDPageNumber first,
                                     PDPageNumber last, ASErrorCode error, void* clientData);
void Markup_NotifPDDocWillSaveEx(PDDoc doc, PDDocSaveParams params, void* clientData);
void Markup_NotifPDDocWillSave(PDDoc doc, void* clientData);
void Markup_NotifPDDocDidSave(PDDoc doc, ASErrorCode error, void* clientData);
void Markup_NotifAVAppWillQuit(void* clientData);

// Registers the thirteen handlers (start-up) and unregisters them (unload),
// each in its own order. Unregistering touches only what was registered.
void RegisterNotifications();
void UnregisterNotifications();
