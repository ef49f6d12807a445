// A picture of the X display's screen, taken when a plug-in's toolkit dialog
// opens. Kept apart from the other host sources: the X headers define
// macros that clash with ordinary names.
#include <string>

#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <cairo.h>

namespace kestro_host {

std::string writeDisplayPng(const std::string& path) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return "no X display for the dialog screenshot " + path;
  XSync(display, False);
  const int screen = DefaultScreen(display);
  Window root = RootWindow(display, screen);
  XWindowAttributes attrs;
  XGetWindowAttributes(display, root, &attrs);
  cairo_surface_t* source = cairo_xlib_surface_create(display, root, attrs.visual, attrs.width, attrs.height);
  // The screen is read once into an image, which is then written.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, attrs.width, attrs.height);
  cairo_t* cr = cairo_create(image);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string problem;
  if (cairo_surface_write_to_png(image, path.c_str()) != CAIRO_STATUS_SUCCESS)
    problem = "cannot write the dialog screenshot " + path;
  cairo_surface_destroy(image);
  cairo_surface_destroy(source);
  XCloseDisplay(display);
  return problem;
}

}  // namespace kestro_host
