/* Numbered messages from one list per module.
 *
 * A module keeps its messages in a list of rows, in ascending number order:
 *
 *     PDC_ERRDEF(SYMBOL, NUMBER, NPARAMS, "text")
 *
 * the text with $1 .. $NPARAMS for the parameters (at most four).  Lists:
 * core 1000s pc_errors.def (PDC_E_), library 2000s and 3000s p_errors.def
 * (PDF_E_), import 4000s (JOV_E_), content scanner 6000s (PDP_E_), fonts
 * 7000s (FNT_E_).  From its list a module makes, by including it with
 * PDC_ERRDEF set to one of the macros below:
 *
 *   - an enum of its symbols whose values are the numbers
 *     (PDC_ERRDEF_ENUM);
 *   - a constexpr parameter count of each symbol, an overload of
 *     pdc_errparms for the enum (PDC_ERRDEF_COUNT inside a switch; a
 *     number defined twice fails to compile there);
 *   - the table of pdc_error_info rows that it registers with the core
 *     (PDC_ERRDEF_INFO).
 *
 *     enum pdc_core_errsym : int {
 *     #define PDC_ERRDEF PDC_ERRDEF_ENUM
 *     #include "pc_errors.def"
 *     #undef PDC_ERRDEF
 *     };
 *
 * Raising by symbol, e.g. pdc_error<PDC_E_MEM_OUT>(pdc, caller), checks the
 * number of parameters against the list at compile time.  The functions
 * that take a number stay for the API layer and for numbers computed at
 * run time. */
#ifndef PC_ERRDEF_H
#define PC_ERRDEF_H

#include <array>

#define PDC_ERRDEF_ENUM(sym, num, nparms, text) sym = num,
#define PDC_ERRDEF_COUNT(sym, num, nparms, text) \
    case sym:                                    \
        return nparms;
#define PDC_ERRDEF_INFO(sym, num, nparms, text) {nparms, num, text},

/* The parameters of a message raised by symbol E, checked against its
 * count and padded with null to the four that the core takes. */
template <auto E, typename... P>
constexpr std::array<const char *, 4> pdc_errdef_parms(P... parms)
{
    static_assert(sizeof...(P) == pdc_errparms(E),
                  "number of parameters does not match the message");
    return {{static_cast<const char *>(parms)...}};
}

#endif
