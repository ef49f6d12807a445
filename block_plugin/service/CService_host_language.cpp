// The host's language code, asked for once by CService::CatchLanguage.
#include "service/CService.h"

#include <cstring>

#if __has_include("kestro_host/AcroView.h")
#include "kestro_host/AcroView.h"

void GetHostLanguageCode(char code[4])
{
    AVAppGetLanguage(code);
}
#else
void GetHostLanguageCode(char code[4])
{
    std::memcpy(code, "ENU", 4);
}
#endif
