/* A client of the C interface: one object made with counting memory
 * procedures, an error inside a try level, the error queries, calls refused
 * after the error, deletion.  Prints "OK" and exits 0 when every check
 * holds; otherwise prints what failed and exits non-zero. */
#include <kestro.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static long blocks_live;
static long blocks_made;
static int cookie;

static void *count_alloc(PDF *p, size_t size, const char *caller)
{
    void *mem = malloc(size);
    (void) p;
    (void) caller;
    if (mem != NULL) {
        blocks_live++;
        blocks_made++;
    }
    return mem;
}

static void *count_realloc(PDF *p, void *mem, size_t size, const char *caller)
{
    void *grown = realloc(mem, size);
    (void) p;
    (void) caller;
    if (mem == NULL && grown != NULL) {
        blocks_live++;
        blocks_made++;
    }
    return grown;
}

static void count_free(PDF *p, void *mem)
{
    (void) p;
    if (mem != NULL)
        blocks_live--;
    free(mem);
}

static void fatal_handler(PDF *p, int type, const char *msg)
{
    (void) p;
    printf("error handler called (type %d): %s\n", type, msg);
    exit(3);
}

static int failures;

static void check(int ok, const char *what)
{
    if (!ok) {
        printf("FAILED: %s\n", what);
        failures++;
    }
}

int main(void)
{
    PDF *p;
    volatile int after_error = 0;
    int caught = 0;

    check(PDF_get_value(NULL, "major", 0) == 8, "major version without an object");
    check(PDF_get_majorversion() == KESTRO_MAJORVERSION, "PDF_get_majorversion");

    p = PDF_new2(fatal_handler, count_alloc, count_realloc, count_free, &cookie);
    if (p == NULL) {
        printf("FAILED: PDF_new2\n");
        return 2;
    }
    check(blocks_made > 0, "the allocation procedure is used");
    check(PDF_get_opaque(p) == &cookie, "client data");
    check(PDF_get_errnum(p) == 0, "no error after creation");

    PDF_TRY(p) {
        /* a font definition belongs to document scope; the object is in
         * object scope */
        PDF_begin_font(p, "F1", 0, 1, 0, 0, 1, 0, 0, "");
        after_error = 1;
    }
    PDF_CATCH(p) {
        caught = 1;
    }

    check(caught, "the error reaches PDF_CATCH");
    check(!after_error, "the call after the failing one is skipped");
    check(PDF_get_errnum(p) == 2100, "error number 2100");
    check(strcmp(PDF_get_errmsg(p), "Function must not be called in 'object' scope") == 0,
          "error message");
    check(strcmp(PDF_get_apiname(p), "PDF_begin_font") == 0, "API name");

    /* after the error, calls through the full entry are refused */
    check(PDF_add_portfolio_file(p, 0, "a.pdf", 0, "") == -1, "handle function refused");
    check(PDF_delete_pvf(p, "x", 0) == -1, "1/0/-1 function refused");
    check(strcmp(PDF_fit_table(p, 0, 0, 0, 10, 10, ""), "") == 0, "string function refused");
    check(PDF_info_table(p, 0, "width") == -1, "number function refused");
    check(strcmp(PDF_get_parameter(p, "nosuchparameter", 0), "") == 0,
          "parameter refused");
    check(PDF_get_value(p, "major", 0) == 8, "version answered without the object");
    PDF_set_parameter(p, "hastobepos", "true");
    check(PDF_get_errnum(p) == 2100, "the error stays recorded");

    PDF_delete(p);
    check(blocks_live == 0, "every block made is released");

    if (failures != 0)
        return 1;
    printf("OK\n");
    return 0;
}
