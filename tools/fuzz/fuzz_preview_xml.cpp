/* libFuzzer target: the preview configuration file's XML tree reader. The
 * input is parsed as a whole file would be, then walked with navigation
 * paths taken from its first line (so that keywords and names mix). */
#include <cstddef>
#include <cstdint>
#include <string>

#include "preview/xml_tree_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    expat_parser_s *prs = PRS_new();
    if (prs == nullptr)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (PRS_parse_XML_stream(prs, text.data(), text.size()) == 0) {
        const std::string paths[] = {
            text.substr(0, text.find('\n')),
            "<TOP><Block_Plugin><Configuration><Preferences><Preview_mode>",
            "<PARENT><NEXT><Destination><PREVIOUS><CHILD>",
            "<TOP><CHILD><CHILD><NEXT><PREVIOUS><PARENT><PARENT><PARENT>",
        };
        for (const std::string &p : paths) {
            PRS_goto_tag(prs, p.c_str());
            (void)PRS_get_tag_optionlist(prs);
        }
    }
    PRS_delete(prs);
    return 0;
}
