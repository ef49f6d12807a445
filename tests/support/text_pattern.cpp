/*
 * Runs a compiled std::regex over strings and copies the results out, so a TextMatch does not
 * refer to the searched text. The constructor compiles the expression once, and the methods reuse
 * it. Searches pass their std::smatch through fill, which writes three parallel lists; without a
 * match, the caller's TextMatch stays as it was.
 */
#include "text_pattern.h"

#include <regex>

struct TextPattern::Compiled {
    std::regex re;
};

namespace {

/* The groups of sm into a match's three lists. */
void fill(const std::smatch &sm, std::vector<std::string> &groups, std::vector<size_t> &offsets,
          std::vector<bool> &taken)
{
    groups.clear();
    offsets.clear();
    taken.clear();
    for (size_t i = 0; i < sm.size(); ++i) {
        groups.push_back(sm[i].matched ? sm[i].str() : std::string());
        // The position of a group that took no part would be the end of the text, so 0 is stored
        // instead and taken tells the two apart: (a)|(b) on "xb" gives offsets 1, 0, 1.
        offsets.push_back(sm[i].matched ? static_cast<size_t>(sm.position(i)) : 0);
        taken.push_back(sm[i].matched);
    }
}

} // namespace

TextPattern::TextPattern(const std::string &expression, Flags flags)
    : compiled_(std::make_unique<Compiled>())
{
    auto syntax = std::regex::ECMAScript;
    if (flags & multiline)
        syntax |= std::regex::multiline;
    compiled_->re = std::regex(expression, syntax);
}

// Defaulted here because unique_ptr needs the complete Compiled to delete it.
TextPattern::~TextPattern() = default;
TextPattern::TextPattern(TextPattern &&) noexcept = default;
TextPattern &TextPattern::operator=(TextPattern &&) noexcept = default;

bool TextPattern::search(const std::string &text, TextMatch *m) const
{
    std::smatch sm;
    if (!std::regex_search(text, sm, compiled_->re))
        return false;
    if (m != nullptr)
        fill(sm, m->groups_, m->offsets_, m->taken_);
    return true;
}

bool TextPattern::match(const std::string &text, TextMatch *m) const
{
    std::smatch sm;
    if (!std::regex_match(text, sm, compiled_->re))
        return false;
    if (m != nullptr)
        fill(sm, m->groups_, m->offsets_, m->taken_);
    return true;
}

std::vector<TextMatch> TextPattern::all(const std::string &text) const
{
    std::vector<TextMatch> out;
    for (std::sregex_iterator it(text.begin(), text.end(), compiled_->re), end; it != end; ++it) {
        TextMatch m;
        fill(*it, m.groups_, m.offsets_, m.taken_);
        out.push_back(std::move(m));
    }
    return out;
}

std::string TextPattern::replace(const std::string &text, const std::string &format) const
{
    return std::regex_replace(text, compiled_->re, format);
}
