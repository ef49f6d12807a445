// The host interface seen by plug-ins: include this one header.
#pragma once

#include "kestro_host/Types.h"
#include "kestro_host/Core.h"
#include "kestro_host/Extension.h"
#include "kestro_host/ASExtra.h"
#include "kestro_host/PDModel.h"
#include "kestro_host/AcroView.h"
#include "kestro_host/Forms.h"
#include "kestro_host/PDFEdit.h"
#include "kestro_host/PDSysFont.h"
