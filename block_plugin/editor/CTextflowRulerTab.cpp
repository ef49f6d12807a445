#include "editor/CTextflowRulerTab.h"

#include <cstdlib>

#include "model/CMarkupBlockProperties.h"
#include "model/CMarkupProperties.h"

wxString CTextflowRulerTab::TabAlignChar() const
{
    const CMarkupProperties* p = pList != nullptr ? pList->GetProperty("tabalignchar") : nullptr;
    if (p == nullptr)
        return wxString();
    const std::string v = p->TagValue();
    char* end = nullptr;
    const long code = std::strtol(v.c_str(), &end, 10);
    if (v.size() > 1 && end != nullptr && *end == '\0')
        return wxString(static_cast<wchar_t>(code & 0xFFFF));
    return p->wxTagValue();
}

int CTextflowRulerTab::RunDialog(CMainPropertyDlg*, CTextflowRulerTab*, bool)
{
    return 5101;
}
