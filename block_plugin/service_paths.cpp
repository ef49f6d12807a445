// Service: path delimiters.
#include <string>

#include "CService.h"

// The host shows paths in their POSIX form, so both delimiters are "/".
void CService::SetDelimiter()
{
    cPathDelimiter = '/';
    cHostPathDelimiter = '/';
}

void CService::ReplaceDelimeters(std::string& text, char from, char to)
{
    if (from == 0)
        from = cPathDelimiter;
    if (to == 0)
        to = cHostPathDelimiter;
    for (char& c : text)
        if (c == from)
            c = to;
}
