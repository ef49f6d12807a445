/* A walk over the blocks of a raw deflate stream: their symbols are
 * decoded, but no data is produced (no window, no copies), so that the
 * walk costs a fraction of inflating.  It finds where the final block
 * starts and where it ends, which joining streams compressed on their own
 * into one needs. */
#ifndef PC_DEFLWALK_H
#define PC_DEFLWALK_H

#include <cstddef>

#include "pc_core.h"

/* Walks the raw deflate stream in buf[0..n) up to the end of its final
 * block.  True with the bit positions (counted from the lowest bit of
 * buf[0]) of that block's header in *last and of its end in *end; what
 * follows the final block is not looked at.  False when the stream breaks
 * off or is damaged in a way that inflating rejects (bad block type,
 * code lengths or codes, a distance before the start); never reads
 * outside buf[0..n). */
bool pdc_deflate_walk(const pdc_byte *buf, size_t n, size_t *last, size_t *end);

#endif
