// Guarded access to a page's content objects.
#pragma once

#include "kestro_host/Host.h"
#include "kestro_host/PDFEdit.h"

// The page's content, or null (the user has been told). The caller releases
// it with PDPageReleasePDEContent (page, gExtensionID).
PDEContent AcquirePagePDEContent(PDPage page);
