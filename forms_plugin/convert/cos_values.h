// Values of a form's PDF objects as the field reader takes them: an entry
// of a dictionary itself (never inherited), the text of a name, the bytes
// of a string; what is not of the kind asked gives nothing.
#pragma once

#include <string>

#include "kestro_host/Host.h"

inline bool IsDict(CosObj o)
{
    return CosObjGetType(o) == CosDict;
}

inline CosObj Own(CosObj dict, const char* key)
{
    return IsDict(dict) && CosDictKnownKeyString(dict, key) ? CosDictGetKeyString(dict, key) : CosNewNull();
}

inline std::string StringBytes(CosObj o)
{
    if (CosObjGetType(o) != CosString)
        return std::string();
    ASTArraySize n = 0;
    const char* s = CosStringValue(o, &n);
    return s != nullptr && n > 0 ? std::string(s, static_cast<size_t>(n)) : std::string();
}

inline std::string NameString(CosObj o)
{
    if (CosObjGetType(o) != CosName)
        return std::string();
    const char* s = ASAtomGetString(CosNameValue(o));
    return s != nullptr ? s : "";
}
