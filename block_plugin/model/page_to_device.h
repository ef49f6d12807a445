// A page view's page-to-device conversion read once, for work that converts
// many rectangles of one page in a row (a redraw of every Block). A rectangle
// whose device edges can't be told for certain from the fixed-point matrix
// (an edge next to a rounding step, or out of range) is not converted, and
// the caller asks the host for it.
#pragma once

#include "kestro_host/Host.h"

class PageToDevice {
public:
    // Unusable when the view's matrix can't be read.
    explicit PageToDevice(AVPageView view);

    AVPageView View() const { return view; }
    // The device rectangle that the host's conversion gives; false when it
    // can't be told for certain here.
    bool Convert(const ASFixedRect& r, AVRect* out) const;

private:
    AVPageView view = nullptr;
    bool usable = false;
    double a = 0, b = 0, c = 0, d = 0, h = 0, v = 0;
};
