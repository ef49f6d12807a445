// A small reader that loads a whole XML file into a tree of element nodes
// and walks it with short navigation paths such as "<TOP><Block_Plugin>".
// Only element names, their nesting and their text are kept.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct xml_node_s {
    std::string tag;
    std::string text;
    xml_node_s *parent = nullptr;
    std::vector<std::unique_ptr<xml_node_s>> children;
};

struct expat_parser_s;

// Path keywords and their codes; a step that is none of them is a tag name (0).
enum prs_navigation_code { PRS_NAV_TAG = 0, PRS_NAV_TOP = 1, PRS_NAV_PARENT = 2,
                           PRS_NAV_NEXT = 3, PRS_NAV_PREVIOUS = 4, PRS_NAV_CHILD = 5 };

// A new reader holding only the root node "root", or null.
expat_parser_s *PRS_new();
// Frees the tree, the parser and the reader; null does nothing.
void PRS_delete(expat_parser_s *prs);
// 0 on success (an empty file included), -1 when the file cannot be opened
// or the XML is not well-formed.
int PRS_parse_XML_file(expat_parser_s *prs, const char *posix_path);
// Parses a buffer in pieces of 2048 bytes; 0 on success, -1 on a parser error.
int PRS_parse_XML_stream(expat_parser_s *prs, const char *buffer, size_t length);
// Moves the current node along the path; the name of the node reached, or
// an empty string (the current node then stays as it was).
std::string PRS_goto_tag(expat_parser_s *prs, const char *path);
// A copy of the current node's text.
std::string PRS_get_tag_optionlist(expat_parser_s *prs);
