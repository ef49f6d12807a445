// Pieces the propagation dialogs share: the page fields' filter and range
// test, the test whether a file is open already, and their alerts.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

#include "kestro_host/Host.h"

class wxTextCtrl;
struct ActiveDocument;

// The Mac OS file type the dialogs pass with their file filters: the four
// characters P, D, F and a blank.
constexpr unsigned kPdfMacFileType = (unsigned('P') << 24) | (unsigned('D') << 16) |
                                     (unsigned('F') << 8) | unsigned(' ');

std::string Utf8(const wxString& text);

// A whole decimal number as the toolkit reads it: optional leading white
// space and sign, digits, nothing after them.
bool ReadWholeNumber(const wxString& text, long& value);

// Keeps a page field to a whole number while the user types. inPageText
// guards against the nested event of the field's own change; an empty text
// is accepted as it is; a number is stored; anything else puts the stored
// text back into the field.
void FilterPageText(bool& inPageText, wxTextCtrl* field, wxString& stored, const wxString& text);

// The 1-based, inclusive range of two page fields: valid when both hold
// whole numbers, first > 0, last <= pageCount and first <= last.
bool ReadPageRange(const wxString& first, const wxString& last, int pageCount, long& from, long& to);

// True when path names the file of the front document or of one of the
// documents listed (compared as canonical paths).
bool IsPathOfOpenDocument(const std::string& path, const std::vector<ActiveDocument>& documents);

// Alerts of the dialogs: a string by number, or one with "%s" filled in.
void AlertString(int id);
void AlertString(int id, const std::string& text);
