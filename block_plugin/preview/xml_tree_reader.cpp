/*
 * Builds a tree of element nodes from expat's callbacks and then walks it. The start handler hangs
 * a new node under the current one and steps into it, the end handler steps back to the parent,
 * and text collected in between is folded in at either tag. Parsing and navigation share one
 * current-node pointer: a successful parse leaves it on the artificial root, and path steps move
 * it from there.
 */
#include "preview/xml_tree_reader.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include <expat.h>

struct expat_parser_s {
    XML_Parser parser = nullptr;
    std::unique_ptr<xml_node_s> root;
    // Points into the tree that root owns and is not null once PRS_new succeeds; the handlers and
    // the navigation use it without a check.
    xml_node_s *current = nullptr;
    // Character data not yet split into lines: the parser reports it in
    // pieces (at line ends, references and buffer boundaries), so it is
    // collected here and folded into the current node at the next tag.
    std::string pending;
    // What a handler raised (out of memory): no exception may cross the
    // parser, which is stopped instead; raised again once it returns.
    std::exception_ptr raised;
};

namespace {

constexpr size_t kPieceSize = 2048;

struct navigation_keyword {
    const char *word;
    prs_navigation_code code;
};

constexpr navigation_keyword navigation_keywords[] = {
    {"TOP", PRS_NAV_TOP},   {"PARENT", PRS_NAV_PARENT},     {"NEXT", PRS_NAV_NEXT},
    {"PREVIOUS", PRS_NAV_PREVIOUS}, {"CHILD", PRS_NAV_CHILD},
};

// The match is exact and case-sensitive, and a keyword wins over an element of the same name: the
// step "top" is looked up as a tag, the step "NEXT" is not.
prs_navigation_code prs_lookup_keyword(const std::string &step)
{
    for (const auto &k : navigation_keywords)
        if (step == k.word) return k.code;
    return PRS_NAV_TAG;
}

std::unique_ptr<xml_node_s> prs_initialize_node(xml_node_s *parent)
{
    auto node = std::make_unique<xml_node_s>();
    node->parent = parent;
    return node;
}

// Children are owned through unique_ptr; the tree is released depth first
// without recursion so that deep documents cannot exhaust the stack.
void prs_free_node(std::unique_ptr<xml_node_s> node)
{
    std::vector<std::unique_ptr<xml_node_s>> stack;
    stack.push_back(std::move(node));
    while (!stack.empty()) {
        std::unique_ptr<xml_node_s> n = std::move(stack.back());
        stack.pop_back();
        if (!n) continue;
        // Taking the children out first leaves n childless when it is destroyed at the end of the
        // pass, so its destructor has nothing to recurse into.
        for (auto &child : n->children) stack.push_back(std::move(child));
        n->children.clear();
    }
}

void prs_set_current_node(expat_parser_s *prs, xml_node_s *node)
{
    if (node) prs->current = node;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits the collected character data into lines, trims each and appends
// the non-empty ones to the current node's text, "\r\n" between lines.
void prs_flush_text(expat_parser_s *prs)
{
    const std::string &data = prs->pending;
    size_t pos = 0;
    // Empty data passes once and adds nothing. For "  a \n\n b" the passes see "  a ", "" and "
    // b", and an empty node text becomes "a\r\nb": blank lines vanish.
    while (pos <= data.size()) {
        size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = data.size();
        size_t b = pos, e = end;
        while (b < e && is_blank(data[b])) ++b;
        while (e > b && is_blank(data[e - 1])) --e;
        if (e > b) {
            std::string &text = prs->current->text;
            if (!text.empty()) text += "\r\n";
            text.append(data, b, e - b);
        }
        pos = end + 1;
    }
    prs->pending.clear();
}

template <class F>
void prs_guarded(expat_parser_s *prs, F &&f)
{
    // Expat may still deliver a callback after it has been stopped, such as the end of an empty
    // element; this keeps it from touching the tree.
    if (prs->raised) return;
    try {
        f();
    } catch (...) {
        prs->raised = std::current_exception();
    }
    if (prs->raised) XML_StopParser(prs->parser, XML_FALSE);
}

void XMLCALL prs_expat_start_element(void *user, const XML_Char *name, const XML_Char **)
{
    auto *prs = static_cast<expat_parser_s *>(user);
    prs_guarded(prs, [&] {
        // The text read so far belongs to the enclosing element, so it is folded in before the
        // current node changes. An element holding x, a child and y ends up with the text
        // "x\r\ny".
        prs_flush_text(prs);
        auto node = prs_initialize_node(prs->current);
        node->tag = name;
        xml_node_s *raw = node.get();
        prs->current->children.push_back(std::move(node));
        prs_set_current_node(prs, raw);
    });
}

void XMLCALL prs_expat_end_element(void *user, const XML_Char *)
{
    auto *prs = static_cast<expat_parser_s *>(user);
    prs_guarded(prs, [&] {
        prs_flush_text(prs);
        prs_set_current_node(prs, prs->current->parent);
    });
}

void XMLCALL prs_expat_element_text(void *user, const XML_Char *s, int len)
{
    auto *prs = static_cast<expat_parser_s *>(user);
    prs_guarded(prs, [&] {
        if (len > 0) prs->pending.append(s, static_cast<size_t>(len));
    });
}

// One call of the parser; what a handler raised is raised here.
XML_Status prs_parse_piece(expat_parser_s *prs, const char *data, size_t len, bool final)
{
    XML_Status st = XML_Parse(prs->parser, data, static_cast<int>(len), final ? 1 : 0);
    // A stored exception takes precedence over the status, so running out of memory in a handler
    // reaches the caller of the parse functions as an exception, not as -1.
    if (prs->raised) {
        std::exception_ptr e = prs->raised;
        prs->raised = nullptr;
        std::rethrow_exception(e);
    }
    return st;
}

// Position of a node among its parent's children; -1 for the root.
long prs_index_in_parent(const xml_node_s *node)
{
    if (!node->parent) return -1;
    const auto &siblings = node->parent->children;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == node) return static_cast<long>(i);
    return -1;
}

// CHILD searches the current node's children, NEXT goes forward and the remaining mode backward
// among its siblings. Both sibling searches begin at the current node itself, so it is the match
// if it bears the name. The root has no siblings and yields null.
xml_node_s *prs_find_named(xml_node_s *current, const std::string &name, prs_navigation_code mode)
{
    if (mode == PRS_NAV_CHILD) {
        for (auto &child : current->children)
            if (child->tag == name) return child.get();
        return nullptr;
    }
    long idx = prs_index_in_parent(current);
    if (idx < 0) return nullptr;
    const auto &siblings = current->parent->children;
    if (mode == PRS_NAV_NEXT) {
        for (size_t i = static_cast<size_t>(idx); i < siblings.size(); ++i)
            if (siblings[i]->tag == name) return siblings[i].get();
    } else {
        for (long i = idx; i >= 0; --i)
            if (siblings[static_cast<size_t>(i)]->tag == name) return siblings[static_cast<size_t>(i)].get();
    }
    return nullptr;
}

xml_node_s *prs_sibling(xml_node_s *current, long offset)
{
    long idx = prs_index_in_parent(current);
    if (idx < 0) return nullptr;
    long target = idx + offset;
    const auto &siblings = current->parent->children;
    if (target < 0 || target >= static_cast<long>(siblings.size())) return nullptr;
    return siblings[static_cast<size_t>(target)].get();
}

} // namespace

expat_parser_s *PRS_new()
{
    auto *prs = new (std::nothrow) expat_parser_s;
    if (!prs) return nullptr;
    prs->parser = XML_ParserCreate("UTF-8");
    if (!prs->parser) {
        delete prs;
        return nullptr;
    }
    try {
        prs->root = prs_initialize_node(nullptr);
    } catch (const std::bad_alloc &) {
        XML_ParserFree(prs->parser);
        delete prs;
        return nullptr;
    }
    prs->root->tag = "root";
    prs->current = prs->root.get();
    XML_SetUserData(prs->parser, prs);
    XML_SetElementHandler(prs->parser, prs_expat_start_element, prs_expat_end_element);
    XML_SetCharacterDataHandler(prs->parser, prs_expat_element_text);
    return prs;
}

void PRS_delete(expat_parser_s *prs)
{
    if (!prs) return;
    // Freed through the explicit stack before the reader is deleted; the destructor of root would
    // otherwise recurse once per nesting level.
    prs_free_node(std::move(prs->root));
    if (prs->parser) XML_ParserFree(prs->parser);
    delete prs;
}

int PRS_parse_XML_file(expat_parser_s *prs, const char *posix_path)
{
    if (!prs || !posix_path) return -1;
    FILE *fp = std::fopen(posix_path, "rb");
    if (!fp) return -1;
    std::string buffer;
    char chunk[8192];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, fp)) > 0) buffer.append(chunk, got);
    bool failed = std::ferror(fp) != 0;
    std::fclose(fp);
    if (failed) return -1;
    // The text ends at the first zero byte.
    size_t len = std::strlen(buffer.c_str());
    // Handled here because the parser reports an error for a document without an element; the tree
    // is left untouched.
    if (len == 0) return 0;
    return PRS_parse_XML_stream(prs, buffer.data(), len);
}

int PRS_parse_XML_stream(expat_parser_s *prs, const char *buffer, size_t length)
{
    if (!prs) return -1;
    // 5000 bytes go as 2048, 2048 and a final 904; 4096 bytes go as two pieces and an empty final
    // one. The final call makes the parser report elements still open, and it accepts no data
    // afterwards, so a reader loads one document.
    size_t offset = 0;
    // Whole pieces first; the rest (possibly empty) goes as the final one.
    while (length - offset >= kPieceSize) {
        if (prs_parse_piece(prs, buffer + offset, kPieceSize, false) == XML_STATUS_ERROR)
            return -1;
        offset += kPieceSize;
    }
    if (prs_parse_piece(prs, buffer + offset, length - offset, true) == XML_STATUS_ERROR)
        return -1;
    prs->current = prs->root.get();
    return 0;
}

// Runs the bracketed steps from left to right. TOP followed by Block_Plugin moves to the root,
// then searches the root's children for that name, since mode starts as CHILD. NEXT, PREVIOUS or
// CHILD with another step behind it does not move but sets where the tag names after it are
// searched; as the last step it moves to the adjacent sibling or the first child.
std::string PRS_goto_tag(expat_parser_s *prs, const char *path)
{
    if (!prs || !path) return std::string();
    xml_node_s *remembered = prs->current;
    xml_node_s *reached = nullptr;
    prs_navigation_code mode = PRS_NAV_CHILD;
    const char *p = path;
    for (;;) {
        const char *open = std::strchr(p, '<');
        if (!open) break;
        const char *close = std::strchr(open + 1, '>');
        if (!close) break;
        std::string step(open + 1, static_cast<size_t>(close - open - 1));
        p = close + 1;
        prs_navigation_code code = prs_lookup_keyword(step);
        bool more = std::strchr(p, '<') != nullptr;
        if ((code == PRS_NAV_NEXT || code == PRS_NAV_PREVIOUS || code == PRS_NAV_CHILD) && more) {
            mode = code;
            continue;
        }
        xml_node_s *cur = prs->current;
        switch (code) {
        case PRS_NAV_TOP: reached = prs->root.get(); break;
        case PRS_NAV_PARENT: reached = cur->parent; break;
        case PRS_NAV_NEXT: reached = prs_sibling(cur, 1); break;
        case PRS_NAV_PREVIOUS: reached = prs_sibling(cur, -1); break;
        case PRS_NAV_CHILD: reached = cur->children.empty() ? nullptr : cur->children.front().get(); break;
        case PRS_NAV_TAG: reached = prs_find_named(cur, step, mode); break;
        }
        prs_set_current_node(prs, reached);
    }
    if (reached) return reached->tag;
    // Earlier steps may already have moved the current node, so a path whose last step finds
    // nothing is undone as a whole. A path without steps ends here too.
    prs->current = remembered;
    return std::string();
}

std::string PRS_get_tag_optionlist(expat_parser_s *prs)
{
    return prs ? prs->current->text : std::string();
}
