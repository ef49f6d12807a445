/* Regular expressions (ECMAScript grammar) for the tests.  <regex> is
 * compiled here once: every file that instantiates it spends ten seconds
 * more in the compiler under the sanitizers. */
#ifndef TEXT_PATTERN_H
#define TEXT_PATTERN_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

/* One match: group 0 is the whole match; a group that took no part is
 * empty and not matched(). */
class TextMatch {
public:
    std::string str(size_t i = 0) const { return i < groups_.size() ? groups_[i] : std::string(); }
    std::string operator[](size_t i) const { return str(i); }
    bool matched(size_t i) const { return i < taken_.size() && taken_[i]; }
    /* Offset of group i in the searched text. */
    size_t position(size_t i = 0) const { return i < offsets_.size() ? offsets_[i] : 0; }

private:
    friend class TextPattern;
    std::vector<std::string> groups_;
    std::vector<size_t> offsets_;
    std::vector<bool> taken_;
};

class TextPattern {
public:
    enum Flags { plain = 0, multiline = 1 };

    explicit TextPattern(const std::string &expression, Flags flags = plain);
    ~TextPattern();
    TextPattern(TextPattern &&) noexcept;
    TextPattern &operator=(TextPattern &&) noexcept;

    /* The expression occurs in text (its first occurrence into *m). */
    bool search(const std::string &text, TextMatch *m = nullptr) const;
    /* The expression matches all of text. */
    bool match(const std::string &text, TextMatch *m = nullptr) const;
    /* Every non-overlapping occurrence, in order. */
    std::vector<TextMatch> all(const std::string &text) const;
    /* Every occurrence replaced by format ($1 … name groups). */
    std::string replace(const std::string &text, const std::string &format) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

/* One-off forms, compiling the expression each time. */
inline bool text_search(const std::string &text, const std::string &expression, TextMatch *m = nullptr,
                        TextPattern::Flags flags = TextPattern::plain)
{
    return TextPattern(expression, flags).search(text, m);
}
inline bool text_match(const std::string &text, const std::string &expression, TextMatch *m = nullptr)
{
    return TextPattern(expression).match(text, m);
}
inline std::string text_replace(const std::string &text, const std::string &expression,
                                const std::string &format)
{
    return TextPattern(expression).replace(text, format);
}

#endif
