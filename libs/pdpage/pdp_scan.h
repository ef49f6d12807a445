/* Content-stream reader: the tokenizer pdp_scn turns the bytes of a page's
 * content (an input stream of the import module) into tokens, the parser
 * pdp_prs collects operands, checks them against the operator table, keeps
 * the graphics-object state and skips inline images.
 *
 *     pdp_prs *p = pdp_prs_new(j, is, false);      // owns is from here on
 *     int op;
 *     while ((op = pdp_prs_get_instr(p)) != pdp_tok_eof) {
 *         for (int i = 0; i < pdp_prs_argc(p); i++) ... pdp_prs_cptr(p, i) ...
 *     }
 *     pdp_prs_delete(p);
 *
 * pdp_prs_get_instr raises the scanner's numbered errors (6400..6502) and
 * the import module's 4302. */
#ifndef PDP_SCAN_H
#define PDP_SCAN_H

#include <cstdint>
#include <string>

#include "jov_istream.h"
#include "pc_core.h"
#include "pc_errdef.h"

/* The scanner's message symbols (pdp_errors.def). */
enum pdp_errsym : int {
#define PDC_ERRDEF PDC_ERRDEF_ENUM
#include "pdp_errors.def"
#undef PDC_ERRDEF
};

constexpr int pdc_errparms(pdp_errsym e)
{
    switch (e) {
#define PDC_ERRDEF PDC_ERRDEF_COUNT
#include "pdp_errors.def"
#undef PDC_ERRDEF
    }
    return -1;
}

void pdp_register_errtab(pdc_core *pdc);

/* token codes: 0..73 are the operators of the table, in table order */
enum pdp_tok {
    pdp_tok_cm = 0, pdp_tok_q, pdp_tok_Q, pdp_tok_d, pdp_tok_gs, pdp_tok_i, pdp_tok_j,
    pdp_tok_J, pdp_tok_M, pdp_tok_ri, pdp_tok_w, pdp_tok_Tc, pdp_tok_Tf, pdp_tok_TL,
    pdp_tok_Tr, pdp_tok_Ts, pdp_tok_Tw, pdp_tok_Tz, pdp_tok_cs, pdp_tok_CS, pdp_tok_g,
    pdp_tok_G, pdp_tok_k, pdp_tok_K, pdp_tok_rg, pdp_tok_RG, pdp_tok_sc, pdp_tok_SC,
    pdp_tok_scn, pdp_tok_SCN, pdp_tok_m, pdp_tok_re, pdp_tok_c, pdp_tok_h, pdp_tok_l,
    pdp_tok_v, pdp_tok_y, pdp_tok_W, pdp_tok_W_star, pdp_tok_b, pdp_tok_b_star, pdp_tok_B,
    pdp_tok_B_star, pdp_tok_f, pdp_tok_F, pdp_tok_f_star, pdp_tok_n, pdp_tok_s, pdp_tok_S,
    pdp_tok_BT, pdp_tok_ET, pdp_tok_T_star, pdp_tok_Td, pdp_tok_TD, pdp_tok_Tm, pdp_tok_Tj,
    pdp_tok_TJ, pdp_tok_quot1, pdp_tok_quot2, pdp_tok_MP, pdp_tok_DP, pdp_tok_BMC,
    pdp_tok_BDC, pdp_tok_EMC, pdp_tok_BI, pdp_tok_ID, pdp_tok_EI, pdp_tok_BX, pdp_tok_EX,
    pdp_tok_Do, pdp_tok_sh, pdp_tok_null, pdp_tok_false, pdp_tok_true,
    pdp_tok_unknown = 74, pdp_tok_int = 75, pdp_tok_real = 76, pdp_tok_string = 77,
    pdp_tok_name = 78, pdp_tok_arr_begin = 79, pdp_tok_arr_end = 80,
    pdp_tok_dict_begin = 81, pdp_tok_dict_end = 82, pdp_tok_endxobj = 83, pdp_tok_eof = 84
};
#define PDP_N_OPERATORS 74

/* graphics-object states */
#define PDP_STATE_B 1   /* page description level */
#define PDP_STATE_T 2   /* text object */
#define PDP_STATE_P 4   /* path object */
#define PDP_STATE_C 8   /* clipping path pending */

/* Operands held for one operator: enough for a DeviceN colour of 32
 * components followed by a pattern name. */
#define PDP_MAX_OPERANDS 33

/* the keyword of an operator code as the log shows it ("W_star", ...) */
const char *pdp_op_name(int code);
/* the keyword as written in content ("W*", "'", ...) */
const char *pdp_op_keyword(int code);

struct pdp_scn {
    jov *owner;
    jov_istr *input;
    long objid;
    pdc_byte buf[512];
    pdc_byte *rp = buf, *ep = buf;
    bool at_end = false;
    int64_t pos = 0;
    int64_t tokstart = 0;
    int pushed = -1;                 /* byte given back, -1 none */
    std::string *capture = nullptr;
    int tok = pdp_tok_eof;
    int64_t ival = 0;
    double rval = 0;
    std::string text;
    bool tokback = false;
    pdp_scn(jov *j, jov_istr *is) : owner(j), input(is), objid(jov_istr_curr_id(is)) {}
};

pdp_scn *pdp_scn_new(jov *j, jov_istr *is);
void pdp_scn_delete(pdp_scn *s);
int pdp_scn_ntok(pdp_scn *s);
inline int pdp_scn_ctok(const pdp_scn *s) { return s->tok; }
inline int64_t pdp_scn_ival(const pdp_scn *s) { return s->ival; }
inline double pdp_scn_rval(const pdp_scn *s) { return s->rval; }
inline const std::string &pdp_scn_sval(const pdp_scn *s) { return s->text; }
/* makes the next pdp_scn_ntok return the current token again */
inline void pdp_scn_pushback(pdp_scn *s) { s->tokback = true; }
int pdp_scn_getc(pdp_scn *s);
void pdp_scn_setbuf(pdp_scn *s, std::string *buf);
void pdp_scn_skip_imgdata(pdp_scn *s);
[[noreturn]] void pdp_scn_error(pdp_scn *s, int errnum, const char *p3, const char *p4);

struct pdp_operand {
    int tok = pdp_tok_int;
    int64_t ival = 0;
    double rval = 0;
    std::string text;
};

struct pdp_prs {
    jov *owner;
    pdp_scn *scn;
    int state = PDP_STATE_B;
    int compat = 0;
    int op = -1;
    pdp_operand args[PDP_MAX_OPERANDS];
    int argc = 0;
    bool output_wo_cs = false;
    bool explicit_cs = false;
    explicit pdp_prs(jov *j) : owner(j), scn(nullptr) {}
};

pdp_prs *pdp_prs_new(jov *j, jov_istr *is, bool explicit_cs);
void pdp_prs_delete(pdp_prs *p);
int pdp_prs_get_instr(pdp_prs *p);
inline int pdp_prs_argc(const pdp_prs *p) { return p->argc; }
inline int pdp_prs_type(const pdp_prs *p, int i) { return p->args[i].tok; }
inline const std::string &pdp_prs_cptr(const pdp_prs *p, int i) { return p->args[i].text; }
inline bool pdp_prs_explicit_cs(const pdp_prs *p) { return p->explicit_cs; }
inline bool pdp_prs_output_wo_explicit_cs(const pdp_prs *p) { return p->output_wo_cs; }
inline void pdp_prs_propagate_output_wo_explicit_cs(pdp_prs *p, bool flag)
{
    p->output_wo_cs = p->output_wo_cs || flag;
}
/* the graphics-object state (PDP_STATE_*) */
inline int pdp_prs_state(const pdp_prs *p) { return p->state; }

#endif
