/* Small text helpers shared by the tests. */
#ifndef TEXT_SEARCH_H
#define TEXT_SEARCH_H

#include <string>

/* Counts non-overlapping occurrences. */
inline int count_of(const std::string &hay, const std::string &needle)
{
    int n = 0;
    for (size_t pos = hay.find(needle); pos != std::string::npos;
         pos = hay.find(needle, pos + needle.size()))
        n++;
    return n;
}

#endif
