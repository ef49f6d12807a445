/* Kestro PDF library: public C interface. */
#ifndef KESTRO_H
#define KESTRO_H

#define KESTRO_PRODUCTNAME "Kestro"
#define KESTRO_MAJORVERSION 8
#define KESTRO_MINORVERSION 0
#define KESTRO_REVISION 6
#define KESTRO_VERSIONSTRING "8.0.6p1"

#endif
