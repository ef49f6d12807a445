// Embedded dialog resources: one XRC text per user-interface language,
// registered in the toolkit's memory file system and loaded by name.
#include "service/CService.h"

#include <cstring>
#include <memory>

#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/xrc/xmlres.h>

// Holds the dialog descriptions of three languages inside the binary and hands the requested one
// to wxXmlResource. A language code selects a table row; InitXmlResource makes sure memory files
// can be opened, drops an earlier copy of that row's file, then adds and loads the text.
// XmlResourceFileName gives the same location to callers. An unknown code loads nothing and gives
// an empty name.
const char xml_res_file_0[] =
#include "xrc_engl.inc"
    ;
const char xml_res_file_1[] =
#include "xrc_deu.inc"
    ;
const char xml_res_file_2[] =
#include "xrc_jpn.inc"
    ;
// Leaves out the terminating zero that sizeof counts: a text of "abc" gives 3, so the XML parser
// gets no stray byte.
const size_t xml_res_size_0 = sizeof xml_res_file_0 - 1;
const size_t xml_res_size_1 = sizeof xml_res_file_1 - 1;
const size_t xml_res_size_2 = sizeof xml_res_file_2 - 1;

namespace {

struct XrcLanguage {
    const char* code;
    const char* memoryName;
    const char* text;
    size_t size;
};

const XrcLanguage xrcLanguages[] = {
    {"ENU", "XRC_resource/Calvetta_Blocks_engl_utf8.xrc", xml_res_file_0, xml_res_size_0},
    {"DEU", "XRC_resource/Calvetta_Blocks_deu_utf8.xrc", xml_res_file_1, xml_res_size_1},
    {"JPN", "XRC_resource/Calvetta_Blocks_jpn_utf8.xrc", xml_res_file_2, xml_res_size_2},
};

const XrcLanguage* FindLanguage(const char* code)
{
    // Four bytes include the terminating zero, so "ENU" matches and "ENUX" does not. The code must
    // be non-null with four readable bytes.
    for (const XrcLanguage& l : xrcLanguages)
        if (std::memcmp(code, l.code, 4) == 0)
            return &l;
    return nullptr;
}

// Adds a memory file-system handler unless one is installed already.
void EnsureMemoryFileSystem()
{
    static const char probe[] = "dummy one";
    wxMemoryFSHandler::AddFile("XRC_resource/dummy_file", probe, sizeof probe - 1);
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile("memory:XRC_resource/dummy_file"));
    const bool opened = file != nullptr;
    file.reset();
    wxMemoryFSHandler::RemoveFile("XRC_resource/dummy_file");
    // wxFileSystem takes ownership of the handler, so it is not deleted here.
    if (!opened)
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
}

}  // namespace

wxString XmlResourceFileName(const char* languageCode)
{
    const XrcLanguage* l = FindLanguage(languageCode);
    return l != nullptr ? wxString("memory:") + l->memoryName : wxString();
}

void InitXmlResource(const char* languageCode)
{
    EnsureMemoryFileSystem();
    const XrcLanguage* l = FindLanguage(languageCode);
    if (l == nullptr)
        return;
    // The memory handler stores files under the bare name; opening and loading need the "memory:"
    // prefix.
    const wxString name = wxString::FromAscii(l->memoryName);
    const wxString location = "memory:" + name;
    // A second call for the same language replaces the earlier registration.
    wxXmlResource::Get()->Unload(location);
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> existing(fs.OpenFile(location));
    // Adding a name that is already stored is an error in wxMemoryFSHandler, so the old entry goes
    // first.
    if (existing) {
        existing.reset();
        wxMemoryFSHandler::RemoveFile(name);
    }
    wxMemoryFSHandler::AddFileWithMimeType(name, l->text, l->size, "text/xml");
    wxXmlResource::Get()->Load(location);
}
