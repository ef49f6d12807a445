/* The encoding stack, the built-in code pages with their derived names,
 * encoding files, generated "U+" encodings, the host encoding from LANG and
 * the private glyph-name table. */
#include "pc_encoding.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "pc_chartabs.h"
#include "pc_file.h"
#include "pc_logging.h"
#include "pc_resource.h"
#include "pc_runtime.h"
#include "pc_util.h"

/* Encoding and glyph names are byte strings ending in one NUL, also when
 * they begin like a UTF-16 byte-order mark: copied by their C length. */
static char *dup_name(pdc_core *pdc, const char *name)
{
    return pdc_strdup_ext(pdc, name, 0, "pdc_encoding");
}

// Negative codes stand for encodings without a vector, and codes 0 to 9 are slots of the encoding
// stack. pdc_find_encoding reads the table from word to code and pdc_get_fixed_encoding_name from
// code to word, so a built-in slot can be filled only while its word stands here.
const pdc_keyconn pdc_encoding_keytable[] = {
    {"cjkcode", PDC_ENC_CJKCODE},
    {"custom", PDC_ENC_CUSTOM},
    {"glyphid", PDC_ENC_GLYPHID},
    {"unicode", PDC_ENC_UNICODE},
    {"builtin", PDC_ENC_BUILTIN},
    {"cid", PDC_ENC_CID},
    {"winansi", PDC_ENC_WINANSI},
    {"macroman", PDC_ENC_MACROMAN},
    {"macroman_apple", PDC_ENC_MACROMAN_APPLE},
    {"ebcdic", PDC_ENC_EBCDIC},
    {"ebcdic_37", PDC_ENC_EBCDIC_37},
    {"ebcdic_winansi", PDC_ENC_EBCDIC_WINANSI},
    {"pdfdoc", PDC_ENC_PDFDOC},
    {"stdenc", PDC_ENC_STDENC},
    {"macexpert", PDC_ENC_MACEXPERT},
    {"winansi_pdf", PDC_ENC_WINANSI_PDF},
    PDC_KEY_TERMINATE
};

// Codes 0 and 9 share one PDF name, so the word doesn't identify the code; the table is used here
// only from code to word. Codes without an entry, such as the EBCDIC ones, give an empty string in
// pdc_get_pdf_encoding_name.
const pdc_keyconn pdc_pdfencoding_keytable[] = {
    {"WinAnsiEncoding", PDC_ENC_WINANSI},
    {"MacRomanEncoding", PDC_ENC_MACROMAN},
    {"PDFDocEncoding", PDC_ENC_PDFDOC},
    {"StandardEncoding", PDC_ENC_STDENC},
    {"MacExpertEncoding", PDC_ENC_MACEXPERT},
    {"WinAnsiEncoding", PDC_ENC_WINANSI_PDF},
    PDC_KEY_TERMINATE
};

namespace {

// Gives either a literal or the argument itself, so the result must not be freed and lives no
// longer than the argument. Lookup and loading both apply it first, so that "host", "auto" and
// "iso8859-1" end up at one and the same vector. The comparison respects case.
const char *alias(const char *name)
{
    if (std::strcmp(name, "host") == 0 || std::strcmp(name, "auto") == 0)
        return "iso8859-1";
    if (std::strcmp(name, "cp1252") == 0)
        return "winansi";
    return name;
}

/* Runs f; when it raises, undo runs before the error goes on. */
template <class F, class U>
void guarded(pdc_core *pdc, F f, U undo)
{
    pdc_try_frame frame(pdc);
    try {
        // On success undo is not run: what f has stored stays with its new owner. It is therefore
        // meant for memory that nothing else refers to yet.
        f();
    } catch (const pdc_exception &) {
        frame.catch_intern();
        undo();
        pdc_rethrow(pdc);
    }
}

bool logg_on(pdc_core *pdc, int level)
{
    return pdc_logg_is_enabled(pdc, level, trc_encoding) != 0;
}

pdc_encodingstack *get_stack(pdc_core *pdc)
{
    // The stack is created on first use. The slot array is allocated first and released if the
    // second allocation raises, and pdc->encstack is set only when both exist, so a failure leaves
    // no half-built stack behind.
    auto *est = static_cast<pdc_encodingstack *>(pdc->encstack);
    if (est == nullptr) {
        auto **vectors = static_cast<pdc_encodingvector **>(
            pdc_calloc(pdc, 11 * sizeof(pdc_encodingvector *), "pdc_get_encodingstack"));
        guarded(pdc, [&] {
            est = static_cast<pdc_encodingstack *>(
                pdc_calloc(pdc, sizeof(pdc_encodingstack), "pdc_get_encodingstack"));
        }, [&] { pdc_free(pdc, vectors); });
        pdc->encstack = est;
        est->vectors = vectors;
        est->capacity = 11;
        // The count starts at 10 although the built-in slots are still empty, because loaded
        // encodings are numbered from 10. The 11 slots thus hold the ten built-in encodings and
        // one loaded one before the array has to grow.
        est->count = PDC_ENC_FIRSTLOADED;
    }
    return est;
}

/* Table name of a name built from a built-in table. */
const char *table_name(const char *name)
{
    static const struct {
        const char *name;
        const char *table;
    } derived[] = {
        {"macroman_euro", "macroman_apple"}, {"ascii", "winansi"},
        {"iso8859-1", "winansi"}, {"winansi_pdf", "winansi"},
        {"basicebcdic", "ebcdic"}, {"basicebcdic_37", "ebcdic_37"},
    };
    // A name that isn't derived comes back unchanged and is then looked up as a table name itself;
    // whether such a table exists is decided in build_from_table.
    for (const auto &d : derived)
        if (std::strcmp(name, d.name) == 0)
            return d.table;
    return name;
}

// Copies a table into a new vector and then patches the codes in which a derived encoding differs
// from its base. Null means there is no such table, which pdc_find_encoding takes as "not built
// in". The vector isn't on the stack yet, so the caller has to store it.
pdc_encodingvector *build_from_table(pdc_core *pdc, const char *name)
{
    const char *tname = table_name(name);
    const pdc_core_encoding *tab = nullptr;
    for (int i = 0; i < pdc_core_encodings_size; i++)
        if (std::strcmp(pdc_core_encodings[i].name, tname) == 0)
            tab = &pdc_core_encodings[i];
    if (tab == nullptr)
        return nullptr;

    pdc_encodingvector *ev = pdc_new_encoding(pdc, name);
    for (int c = 0; c < 256; c++) {
        ev->unicodes[c] = tab->codes[c];
        ev->defined[c] = 1;
        // The names are borrowed, and the cast only fits the field's type. PDC_ENC_ALLOCCHARS must
        // stay unset for these vectors, or cleanup would free strings they don't own.
        ev->glyphnames[c] = const_cast<char *>(pdc_unicode2adobe(tab->codes[c]));
    }
    auto clear = [ev](int c) {
        ev->unicodes[c] = 0;
        ev->glyphnames[c] = const_cast<char *>(pdc_get_notdef_glyphname());
    };
    if (std::strcmp(name, "ascii") == 0) {
        for (int c = 128; c < 256; c++)
            clear(c);
    } else if (std::strcmp(name, "iso8859-1") == 0) {
        // The table of winansi has printable characters in 128 to 159, where Latin-1 has control
        // codes, so these 32 codes get their own number as value: code 128 becomes U+0080 instead
        // of the Euro sign. The codes from 160 on are kept.
        for (int c = 128; c < 160; c++) {
            ev->unicodes[c] = (pdc_ushort) c;
            ev->glyphnames[c] = const_cast<char *>(pdc_unicode2adobe((pdc_ushort) c));
        }
    } else if (std::strcmp(name, "basicebcdic") == 0 ||
               std::strcmp(name, "basicebcdic_37") == 0) {
        // The test is on the Unicode value and not on the code, since EBCDIC has its letters above
        // 127: code 0xC1 is "A", U+0041, and must stay, while a code with U+00E4 is cleared.
        for (int c = 0; c < 256; c++)
            if (ev->unicodes[c] > 0x7F)
                clear(c);
    } else if (std::strcmp(name, "winansi_pdf") == 0) {
        for (int c : {127, 129, 141, 143, 144, 157}) {
            ev->unicodes[c] = 0x2022;
            ev->glyphnames[c] = const_cast<char *>(pdc_unicode2adobe(0x2022));
        }
    }
    // PDC_ENC_INCORE lets pdc_get_encoding_isstdflag answer from the base table's flag without
    // testing names, and PDC_ENC_SETNAMES keeps pdc_set_encoding_glyphnames from working on the
    // borrowed names.
    ev->flags = PDC_ENC_INCORE | PDC_ENC_SETNAMES | (tab->isstdlatin ? PDC_ENC_STDNAMES : 0);
    return ev;
}

/* Hexadecimal number of an encoding file or a "U+" name, at most 0xFFFF. */
bool parse_hex16(const char *text, pdc_uint *uv)
{
    return pdc_str2integer(text, PDC_INT_UNSIGNED | PDC_INT_HEXADEC, uv) && *uv <= 0xFFFF;
}

/* A code 0..255: decimal, else hexadecimal. */
bool parse_code(const char *text, int *code)
{
    pdc_uint v = 0;
    // Decimal goes first, so "65" is code 65 and not 0x65. A number above 255 gets a second try as
    // hexadecimal, but digits alone only grow by that, so "300" fails both ways. On failure *code
    // is left as it was.
    if (!pdc_str2integer(text, PDC_INT_UNSIGNED, &v) || v > 255) {
        if (!pdc_str2integer(text, PDC_INT_UNSIGNED | PDC_INT_HEXADEC, &v) || v > 255)
            return false;
    }
    *code = (int) v;
    return true;
}

// One value gives 256 consecutive characters; two values give 128 each, the first for codes 0 to
// 127 and the second for 128 to 255. Null means that the name isn't of this form or a value is out
// of range, and the caller goes on to other sources.
pdc_encodingvector *generate_encoding(pdc_core *pdc, const char *name)
{
    if (std::strncmp(name, "U+", 2) != 0)
        return nullptr;
    char **toks = nullptr;
    int n = pdc_split_stringlist(pdc, name, " U", 0, &toks);
    pdc_uint s = 0, t = 0;
    bool ok = false;
    // The limits keep the last character within 16 bits: 0xFF00 + 255 and 0xFF80 + 127 are both
    // 0xFFFF.
    if (n == 1)
        ok = parse_hex16(toks[0], &s) && s <= 0xFF00;
    else if (n == 2)
        ok = parse_hex16(toks[0], &s) && parse_hex16(toks[1], &t) && s <= 0xFF80 &&
             t <= 0xFF80;
    pdc_cleanup_stringlist(pdc, toks);
    if (!ok)
        return nullptr;

    pdc_encodingvector *ev = pdc_new_encoding(pdc, name);
    guarded(pdc, [&] {
        for (int c = 0; c < 256; c++) {
            // With the values 0x0000 and 0x0400, code 65 gives 0x0041 and code 200 gives 0x0400 +
            // 200 - 128 = 0x0448.
            pdc_ushort uv = (pdc_ushort) (n == 1 ? s + c : (c < 128 ? s + c : t + c - 128));
            ev->unicodes[c] = uv;
            // Values without a known name are entered in the private glyph table, which can
            // allocate and raise; hence the guard around the loop. The vector borrows the name
            // string. Growing the table moves its arrays but not the strings, so the pointer holds
            // until the table is deleted.
            ev->glyphnames[c] = const_cast<char *>(pdc_insert_unicode(pdc, uv));
        }
    }, [&] { pdc_cleanup_encoding(pdc, ev); });
    ev->flags = PDC_ENC_GENERATE | PDC_ENC_SETNAMES;
    return ev;
}

pdc_privglyph *register_entry(pdc_core *pdc, const char *glyphname, int uv, pdc_bool forcepua);

}  // namespace

/* ------------------------------------------------------------------ */
/* vectors                                                             */

pdc_encodingvector *pdc_new_encoding(pdc_core *pdc, const char *name)
{
    // Zeroed memory is already a valid empty vector: no characters, no names, no flags and no
    // sorted codes. It belongs to the caller until pdc_insert_encoding_vector takes it.
    auto *ev = static_cast<pdc_encodingvector *>(
        pdc_calloc(pdc, sizeof(pdc_encodingvector), "pdc_new_encoding"));
    guarded(pdc, [&] { ev->name = dup_name(pdc, name); }, [&] { pdc_free(pdc, ev); });
    return ev;
}

void pdc_refresh_encoding(pdc_core *pdc, pdc_encodingvector *ev, const char *name)
{
    // The old name is freed before the new one is copied, so name must not point to ev->name or to
    // a glyph name the vector owns.
    pdc_free(pdc, ev->name);
    ev->name = nullptr;
    // The flag has to be read before the memset below clears it. Without it the names belong to
    // other tables and are only forgotten.
    if (ev->flags & PDC_ENC_ALLOCCHARS)
        for (char *&g : ev->glyphnames)
            pdc_free(pdc, g);
    pdc_free(pdc, ev->sorted_codes);
    std::memset(ev, 0, sizeof *ev);
    // Copied last, so that a failing copy leaves an empty vector without stale pointers, which can
    // still be cleaned up.
    ev->name = dup_name(pdc, name);
}

void pdc_cleanup_encoding(pdc_core *pdc, pdc_encodingvector *ev)
{
    // Null is accepted because pdc_delete_encodingstack passes every slot, including the empty
    // ones.
    if (ev == nullptr)
        return;
    pdc_refresh_encoding(pdc, ev, nullptr);
    pdc_free(pdc, ev);
}

// Takes over ev, also on failure: if the array can't grow, ev is released before the error goes
// on, so callers must not free it again. With a null ev nothing is stored and the result is the
// slot the next vector would get, which may equal the capacity.
int pdc_insert_encoding_vector(pdc_core *pdc, pdc_encodingvector *ev)
{
    pdc_encodingstack *est = get_stack(pdc);
    int slot = PDC_ENC_FIRSTLOADED;
    while (slot < est->capacity && est->vectors[slot] != nullptr)
        slot++;
    if (ev == nullptr)
        return slot;
    // The first loaded vector goes to slot 10. The second finds no free slot among the 11, and the
    // array doubles to 22.
    if (slot == est->capacity) {
        int cap = est->capacity * 2;
        guarded(pdc, [&] {
            est->vectors = static_cast<pdc_encodingvector **>(pdc_realloc(
                pdc, est->vectors, (size_t) cap * sizeof(pdc_encodingvector *),
                "pdc_insert_encoding_vector"));
        }, [&] { pdc_cleanup_encoding(pdc, ev); });
        // The new half isn't cleared by the reallocation, but the search for a free slot and the
        // final cleanup both rely on unused slots being null.
        for (int i = est->capacity; i < cap; i++)
            est->vectors[i] = nullptr;
        est->capacity = cap;
    }
    est->vectors[slot] = ev;
    // The count grows only when the vector goes behind the last one; filling a gap leaves it
    // unchanged.
    if (slot == est->count)
        est->count++;
    // Called for its effect on the vector, filling the glyph names and setting the name flags. It
    // must follow the update of the count, because pdc_get_encoding_vector gives null for an index
    // not below the count.
    pdc_get_encoding_isstdflag(pdc, slot);
    return slot;
}

int pdc_find_encoding(pdc_core *pdc, const char *name)
{
    if (name == nullptr)
        return PDC_ENC_INVALID;
    name = alias(name);
    for (const pdc_keyconn *k = pdc_encoding_keytable; k->word != nullptr; k++) {
        if (std::strcmp(name, k->word) != 0)
            continue;
        // Encodings such as "unicode" have no vector; their negative code is the whole result.
        // None of these codes is -9, so they can't be taken for a failure.
        if (k->code < 0)
            return k->code;
        pdc_encodingstack *est = get_stack(pdc);
        // Built-in vectors are built when first asked for and keep their fixed slot.
        if (est->vectors[k->code] == nullptr)
            est->vectors[k->code] = build_from_table(pdc, name);
        return k->code;
    }
    pdc_encodingstack *est = get_stack(pdc);
    for (int i = PDC_ENC_FIRSTLOADED; i < est->count; i++)
        if (est->vectors[i] != nullptr && std::strcmp(est->vectors[i]->name, name) == 0)
            return i;
    // Table names outside the keyword list, such as "iso8859-1" or "ascii", are built here once
    // and take a slot from 10 on. The next lookup finds them in the loop above.
    pdc_encodingvector *ev = build_from_table(pdc, name);
    if (ev == nullptr)
        return PDC_ENC_INVALID;
    return pdc_insert_encoding_vector(pdc, ev);
}

// Tries a file of the resource category first, then a "U+" name, then the temporary encoding. It
// doesn't check whether the name is already loaded, so calling it twice gives two vectors;
// pdc_get_encoding searches first for that reason.
int pdc_insert_encoding(pdc_core *pdc, const char *name, int *codepage, pdc_bool verbose)
{
    if (codepage != nullptr)
        *codepage = 0;
    if (name == nullptr)
        return PDC_ENC_INVALID;
    name = alias(name);

    pdc_encodingvector *ev = nullptr;
    const char *filename = pdc_find_resource(pdc, "Encoding", name);
    if (filename != nullptr)
        ev = pdc_read_encoding(pdc, name, filename, verbose);
    if (ev == nullptr)
        ev = generate_encoding(pdc, name);
    if (ev == nullptr && std::strcmp(name, PDC_ENC_TEMPNAME) == 0) {
        // The temporary encoding starts empty, with only its flag, and is not written to the log.
        ev = pdc_new_encoding(pdc, name);
        ev->flags = PDC_ENC_TEMP;
        return pdc_insert_encoding_vector(pdc, ev);
    }
    if (ev == nullptr) {
        // The message is set in quiet mode too; verbose only decides whether it is raised or
        // PDC_ENC_INVALID returned.
        pdc_set_errmsg(pdc, 1552, name, nullptr, nullptr, nullptr);
        if (verbose)
            pdc_rethrow(pdc);
        return PDC_ENC_INVALID;
    }
    int enc = pdc_insert_encoding_vector(pdc, ev);
    pdc_encoding_logg_protocol(pdc, ev);
    return enc;
}

int pdc_get_encoding(pdc_core *pdc, const char *name, int *codepage, pdc_bool verbose)
{
    if (codepage != nullptr)
        *codepage = 0;
    int enc = pdc_find_encoding(pdc, name);
    // Only -9 counts as not found. Other negative results, such as -3 for "unicode", are valid
    // answers and are returned as they are.
    if (enc == PDC_ENC_INVALID)
        enc = pdc_insert_encoding(pdc, name, codepage, verbose);
    return enc;
}

pdc_encodingvector *pdc_get_encoding_vector(pdc_core *pdc, int enc)
{
    if (enc < 0)
        return nullptr;
    pdc_encodingstack *est = get_stack(pdc);
    // An empty built-in slot is filled by looking up its own name, so callers never have to load 0
    // to 9 themselves. Loaded slots are not filled on demand.
    if (enc < PDC_ENC_FIRSTLOADED && est->vectors[enc] == nullptr)
        pdc_find_encoding(pdc, pdc_get_fixed_encoding_name(enc));
    if (enc >= est->count)
        return nullptr;
    return est->vectors[enc];
}

pdc_encodingvector *pdc_get_encoding_vector_host(pdc_core *pdc, int enc)
{
    // PDC_ENC_HOST and PDC_ENC_INVALID are the same number, so the result of a failed lookup
    // passed in here also selects the host encoding. A caller that must tell them apart has to
    // test before the call.
    if (enc == PDC_ENC_HOST)
        enc = pdc_find_encoding(pdc, "host");
    return pdc_get_encoding_vector(pdc, enc);
}

const char *pdc_get_fixed_encoding_name(int enc)
{
    if (enc < PDC_ENC_CJKCODE || enc >= PDC_ENC_FIRSTLOADED)
        return "";
    const char *s = pdc_get_keyword(enc, pdc_encoding_keytable);
    return s != nullptr ? s : "";
}

const char *pdc_get_pdf_encoding_name(int enc)
{
    const char *s = pdc_get_keyword(enc, pdc_pdfencoding_keytable);
    return s != nullptr ? s : "";
}

const char *pdc_get_user_encoding(pdc_core *pdc, int enc)
{
    // The keyword is preferred, so no vector is built merely to name a built-in encoding. For a
    // loaded one the result points into the vector and is valid only while that keeps its name.
    const char *s = pdc_get_fixed_encoding_name(enc);
    if (*s != 0)
        return s;
    pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, enc);
    return ev != nullptr && ev->name != nullptr ? ev->name : "";
}

void pdc_set_encoding_glyphnames(pdc_core *pdc, int enc)
{
    pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, enc);
    // Once the flag is set, names are no longer derived: a later change to unicodes doesn't reach
    // them.
    if (ev == nullptr || (ev->flags & PDC_ENC_SETNAMES))
        return;
    for (int c = 0; c < 256; c++) {
        if (ev->glyphnames[c] != nullptr || ev->unicodes[c] == 0)
            continue;
        const char *g = pdc_unicode2glyphname(pdc, ev->unicodes[c]);
        // A vector that frees its names needs its own copy of each; the others just borrow the
        // string.
        ev->glyphnames[c] = (ev->flags & PDC_ENC_ALLOCCHARS) ? dup_name(pdc, g)
                                                             : const_cast<char *>(g);
    }
    ev->flags |= PDC_ENC_SETNAMES;
}

pdc_bool pdc_get_encoding_isstdflag(pdc_core *pdc, int enc)
{
    pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, enc);
    if (ev == nullptr)
        return pdc_false;
    // Built-in vectors and those already found standard are answered from the flags. A negative
    // result for a loaded vector isn't stored, so its names are tested again at each call.
    if (ev->flags & (PDC_ENC_INCORE | PDC_ENC_STDNAMES))
        return (ev->flags & PDC_ENC_STDNAMES) ? pdc_true : pdc_false;
    bool hadnames = (ev->flags & PDC_ENC_SETNAMES) != 0;
    if (!hadnames)
        pdc_set_encoding_glyphnames(pdc, enc);
    bool isstd = true;
    // Codes without a name don't count against the encoding; the first name outside the standard
    // set ends the loop.
    for (int c = 0; c < 256 && isstd; c++)
        if (ev->glyphnames[c] != nullptr && !pdc_is_std_charname(ev->glyphnames[c]))
            isstd = false;
    ev->flags |= PDC_ENC_SETNAMES;
    if (isstd)
        ev->flags |= PDC_ENC_STDNAMES;
    return isstd ? pdc_true : pdc_false;
}

int pdc_get_encoding_bytecode(pdc_core *pdc, pdc_encodingvector *ev, pdc_ushort uv)
{
    if (ev == nullptr || uv == 0)
        return -1;
    // Most Latin codes equal their value, which saves the search. This also takes precedence over
    // the table below: if codes 10 and 65 both had U+0041, the result would be 65. The test
    // against 256 keeps the index inside the array.
    if (uv < 256 && ev->unicodes[uv] == uv)
        return uv;
    // The sorted list is built once and not updated, so changing unicodes after the first lookup
    // needs pdc_refresh_encoding, which drops the list.
    if (ev->sorted_codes == nullptr) {
        /* code 0 first, then the codes by value, the lowest code of a value */
        pdc_byte codes[256];
        int n = 0;
        codes[n++] = 0;
        for (int c = 1; c < 256; c++)
            if (ev->unicodes[c] != 0)
                codes[n++] = (pdc_byte) c;
        /* insertion sort by value keeps the lower code first among equals */
        for (int i = 2; i < n; i++) {
            pdc_byte c = codes[i];
            int j = i;
            while (j > 1 && ev->unicodes[codes[j - 1]] > ev->unicodes[c]) {
                codes[j] = codes[j - 1];
                j--;
            }
            codes[j] = c;
        }
        // Keeps one code per value, in place, since m never passes i. If 32 and 160 both have
        // U+0020 and 128 has U+20AC, the sorted codes 0, 32, 160, 128 shrink to 0, 32, 128. Entry
        // 0 is not compared, so the first real code is always kept.
        int m = 1;
        for (int i = 1; i < n; i++)
            if (m == 1 || ev->unicodes[codes[m - 1]] != ev->unicodes[codes[i]])
                codes[m++] = codes[i];
        ev->sorted_codes = static_cast<pdc_byte *>(pdc_malloc(pdc, (size_t) m,
                                                              "pdc_get_encoding_bytecode"));
        std::memcpy(ev->sorted_codes, codes, (size_t) m);
        ev->sorted_count = m;
    }
    // Halves the range from lo up to but not including hi. For U+20AC in the list 0, 32, 128,
    // entry 1 holds U+0020 and is too small, lo becomes 2, and entry 2 gives code 128.
    int lo = 0, hi = ev->sorted_count;
    while (lo < hi) {
        int i = (lo + hi) / 2;
        pdc_ushort v = ev->unicodes[ev->sorted_codes[i]];
        if (v == uv)
            return ev->sorted_codes[i];
        if (uv > v)
            lo = i + 1;
        else
            hi = i;
    }
    return -1;
}

// Goes through the Unicode value: EBCDIC 0xC1 is U+0041, which is 65 in winansi. The result 0
// stands for bad arguments, an empty source code and a character the target lacks alike, so
// callers can't tell these apart.
int pdc_transform_bytecode(pdc_core *pdc, pdc_encodingvector *evto,
                           pdc_encodingvector *evfrom, int code)
{
    if (evto == nullptr || evfrom == nullptr || code < 0 || code > 255)
        return 0;
    pdc_ushort uv = evfrom->unicodes[code];
    if (uv == 0)
        return 0;
    int c = pdc_get_encoding_bytecode(pdc, evto, uv);
    return c < 0 ? 0 : c;
}

void pdc_encoding_logg_protocol(pdc_core *pdc, pdc_encodingvector *ev)
{
    if (ev == nullptr || !logg_on(pdc, 2))
        return;
    // Vectors from the stack normally have their names by now, set on insertion; this covers one
    // logged without having been there.
    if (!(ev->flags & PDC_ENC_SETNAMES)) {
        for (int c = 0; c < 256; c++)
            if (ev->glyphnames[c] == nullptr && ev->unicodes[c] != 0)
                ev->glyphnames[c] = const_cast<char *>(pdc_unicode2glyphname(pdc, ev->unicodes[c]));
        ev->flags |= PDC_ENC_SETNAMES;
    }
    pdc_logg_cond(pdc, 2, trc_encoding, "\n\t\tEncoding name: \"%s\"\n\t\tCode  Unicode  Name\n",
                  ev->name);
    for (int c = 0; c < 256; c++) {
        if (ev->unicodes[c] == 0)
            continue;
        pdc_logg_cond(pdc, 2, trc_encoding, "\t\t%4d   U+%04X  \"%s\"\n", c, ev->unicodes[c],
                      ev->glyphnames[c] != nullptr ? ev->glyphnames[c] : "");
    }
}

/* ------------------------------------------------------------------ */
/* encoding files                                                      */

pdc_encodingvector *pdc_read_encoding(pdc_core *pdc, const char *encoding,
                                      const char *filename, pdc_bool verbose)
{
    char fullname[PDC_FSEARCH_FULLNAME_SIZE];
    pdc_file *sfp = pdc_fsearch_fopen(pdc, filename, fullname, "encoding ", 0);
    if (sfp == nullptr) {
        if (verbose)
            pdc_rethrow(pdc);
        return nullptr;
    }
    char **lines = nullptr;
    int nlines;
    {
        pdc_try_frame frame(pdc);
        try {
            nlines = pdc_read_textfile(pdc, sfp, PDC_FILE_BSSUBST, &lines);
        } catch (const pdc_exception &) {
            // The file is closed on both paths, here before the error goes on and below after a
            // normal read; nothing later needs it, as the lines are in memory.
            frame.catch_intern();
            pdc_fclose(sfp);
            pdc_rethrow(pdc);
        }
    }
    pdc_fclose(sfp);
    // A file without lines gives null without a message of its own, also with verbose;
    // pdc_insert_encoding then goes on to the other sources.
    if (nlines <= 0) {
        pdc_cleanup_stringlist(pdc, lines);
        return nullptr;
    }

    pdc_encodingvector *ev = pdc_new_encoding(pdc, encoding);
    // Set before the first name is stored, so that a cleanup halfway through the file frees the
    // names copied so far.
    ev->flags = PDC_ENC_ALLOCCHARS;       /* glyph names freed with the vector */
    int format = 0;                       /* 1 Unicode values, 2 glyph names */
    // Points into lines, so its text may be used only until those are freed; after that it is just
    // compared with null.
    const char *badline = nullptr;
    {
        pdc_try_frame frame(pdc);
        try {
            for (int i = 0; i < nlines && badline == nullptr; i++) {
                char **toks = nullptr;
                int nt = pdc_split_stringlist(pdc, lines[i], nullptr, 0, &toks);
                if (nt <= 0) {
                    pdc_cleanup_stringlist(pdc, toks);
                    continue;
                }
                // The first line that isn't blank decides for the whole file: "0x0041 65" means
                // value and code, "A 65" or "A 65 0x0041" means glyph name, code and an optional
                // value.
                if (format == 0)
                    format = (toks[0][0] == '0' && (toks[0][1] == 'x' || toks[0][1] == 'X'))
                                 ? 1 : 2;
                int code = 0;
                pdc_uint uv = 0;
                if (nt < 2 || !parse_code(toks[1], &code)) {
                    badline = lines[i];
                } else if (format == 1) {
                    if (!parse_hex16(toks[0], &uv)) {
                        badline = lines[i];
                    } else {
                        ev->unicodes[code] = (pdc_ushort) uv;
                        // A code may occur more than once; the last line wins, and the name from
                        // the earlier one is released here.
                        pdc_free(pdc, ev->glyphnames[code]);
                        ev->glyphnames[code] =
                            dup_name(pdc, pdc_insert_unicode(pdc, (pdc_ushort) uv));
                    }
                } else {
                    // Enters an unknown name in the private table even when a third column gives
                    // the value; the value found here is used only without that column.
                    int guv = pdc_insert_glyphname(pdc, toks[0]);
                    if (nt > 2 && !parse_hex16(toks[2], &uv))
                        badline = lines[i];
                    else {
                        ev->unicodes[code] = (pdc_ushort) (nt > 2 ? uv : (guv < 0 ? 0 : guv));
                        pdc_free(pdc, ev->glyphnames[code]);
                        ev->glyphnames[code] = dup_name(pdc, toks[0]);
                        ev->defined[code] = 1;
                    }
                }
                pdc_cleanup_stringlist(pdc, toks);
            }
            // The message is composed while the line still exists, cut to 256 characters, but
            // raised only further down, after the lines and the vector have been freed.
            if (badline != nullptr && verbose) {
                char line[257];
                std::snprintf(line, sizeof line, "%s", badline);
                pdc_set_errmsg(pdc, 1551, filename, line, nullptr, nullptr);
            }
        } catch (const pdc_exception &) {
            frame.catch_intern();
            pdc_cleanup_encoding(pdc, ev);
            pdc_cleanup_stringlist(pdc, lines);
            pdc_rethrow(pdc);
        }
    }
    pdc_cleanup_stringlist(pdc, lines);
    if (badline != nullptr) {
        pdc_cleanup_encoding(pdc, ev);
        if (verbose)
            pdc_rethrow(pdc);
        return nullptr;
    }
    // PDC_ENC_ALLOCCHARS has to be repeated, since this replaces all flags and the names would
    // otherwise never be freed.
    ev->flags = PDC_ENC_FILE | PDC_ENC_SETNAMES | PDC_ENC_ALLOCCHARS;
    return ev;
}

/* ------------------------------------------------------------------ */
/* host encoding                                                       */

int pdc_find_lang_encoding(pdc_core *pdc)
{
    const char *lang = pdc_getenv(pdc, "LANG");
    std::string name = "iso8859-1";
    if (lang != nullptr) {
        pdc_logg_cond(pdc, 3, trc_encoding, "\t\tParsing LANG=%s\n", lang);
        // Only the part between the dot and a following "@" or dot is used. Without a dot the
        // language is ignored, so "de_DE" keeps Latin-1, and "C" alone means ASCII.
        const char *dot = std::strchr(lang, '.');
        if (dot != nullptr) {
            std::string cs(dot + 1);
            size_t cut = cs.find_first_of("@.");
            if (cut != std::string::npos)
                cs.resize(cut);
            pdc_logg_cond(pdc, 3, trc_encoding, "\t\t\tcodeset=%s\n", cs.c_str());
            std::string lower = cs;
            for (char &c : lower)
                if (c >= 'A' && c <= 'Z')
                    c = (char) (c + 32);
            if (lower == "utf8" || lower == "utf-8") {
                name = "unicode";
            } else if (lower.compare(0, 3, "iso") == 0) {
                // Brings the spellings of the ISO names to one form: "ISO8859-15", "iso-8859-15"
                // and "ISO885915" all become "iso8859-15". Since the text starts with three
                // matching letters, i never passes the end of cs, which compare and substr
                // require. Other ISO names keep their case.
                size_t i = 3;
                if (i < cs.size() && cs[i] == '-')
                    i++;
                if (cs.compare(i, 4, "8859") == 0) {
                    i += 4;
                    if (i < cs.size() && cs[i] == '-')
                        i++;
                    name = "iso8859-" + cs.substr(i);
                } else {
                    name = cs;
                }
            } else {
                name = lower;
            }
            pdc_logg_cond(pdc, 3, trc_encoding, "\t\t\tnormalized codeset=%s\n", name.c_str());
        } else if (std::strcmp(lang, "C") == 0) {
            name = "ascii";
        }
        // Released only after its last use; name holds its own copy of the text.
        pdc_free_tmp(pdc, const_cast<char *>(lang));
    }
    int codepage = 0;
    // Quiet mode makes an unknown codeset come back as -9 instead of raising, which the fallback
    // below depends on.
    int enc = pdc_get_encoding(pdc, name.c_str(), &codepage, pdc_false);
    if (enc == PDC_ENC_INVALID) {
        /* a locale we can't use must not stop the library: warn, take Latin-1 */
        pdc_warning(pdc, 1560, name.c_str(), nullptr, nullptr, nullptr);
        enc = pdc_get_encoding(pdc, "iso8859-1", &codepage, pdc_false);
    }
    return enc;
}

/* ------------------------------------------------------------------ */
/* private glyph names                                                 */

pdc_glyphtab *pdc_get_glyphtab(pdc_core *pdc)
{
    auto *gt = static_cast<pdc_glyphtab *>(pdc->pglyphtab);
    if (gt == nullptr) {
        gt = static_cast<pdc_glyphtab *>(
            pdc_calloc(pdc, sizeof(pdc_glyphtab), "pdc_get_glyphtab"));
        // The arrays start as null with capacity 0, so the first registration allocates them.
        gt->next_private = PDC_PRIVATE_FIRST;
        pdc->pglyphtab = gt;
    }
    return gt;
}

namespace {

// Stores one entry in two arrays, one sorted by name and one by value, for the two binary searches
// below. It doesn't look for an existing entry. The result points into by_unicode, and the next
// registration may move it, so callers read the field they need at once.
pdc_privglyph *register_entry(pdc_core *pdc, const char *glyphname, int uv, pdc_bool forcepua)
{
    pdc_glyphtab *gt = pdc_get_glyphtab(pdc);
    if (gt->count == gt->capacity) {
        int cap = gt->capacity + 256;
        gt->by_unicode = static_cast<pdc_privglyph *>(pdc_realloc(
            pdc, gt->by_unicode, (size_t) cap * sizeof(pdc_privglyph), "pdc_register_glyphname"));
        gt->by_name = static_cast<pdc_privglyph *>(pdc_realloc(
            pdc, gt->by_name, (size_t) cap * sizeof(pdc_privglyph), "pdc_register_glyphname"));
        // Raised only when both arrays have grown: if the second allocation fails, the old
        // capacity still holds for both.
        gt->capacity = cap;
    }

    /* private values stay inside the private-use area: past the library's
     * range they count on up to U+F8FF and stay there */
    auto next_private = [&]() {
        int v = gt->next_private;
        if (gt->next_private < 0xF8FF)
            gt->next_private++;
        return v;
    };
    char uniname[16];
    if (glyphname == nullptr) {
        if (uv == 0)
            uv = next_private();
        // For example 0x0416 gives "uni0416". The text is in a local buffer, which is enough
        // because the table stores its own copy.
        std::snprintf(uniname, sizeof uniname, "uni%04X", (unsigned) uv & 0xFFFF);
        glyphname = uniname;
    } else if (uv == 0) {
        // With forcepua the name isn't interpreted, and a private value is always taken. Otherwise
        // the value the name resolves to is used if it lies within 1 to 0xFFFF.
        int v = forcepua ? -1 : pdc_resolve_unicodename(glyphname);
        uv = (v >= 1 && v <= 0xFFFF) ? v : next_private();
    }
    // The range has 1024 values. Once 0xF5FF is handed out the counter stands at 0xF600, and from
    // then on each registration warns, also one that brings its own value.
    if (gt->next_private > PDC_PRIVATE_LAST)
        pdc_warning(pdc, 1558, pdc_errprintf(pdc, "%04X", PDC_PRIVATE_FIRST),
                    pdc_errprintf(pdc, "%04X", PDC_PRIVATE_LAST), nullptr, nullptr);

    // Copied before the arrays are touched, so a failing allocation leaves both of them in order.
    char *name = dup_name(pdc, glyphname);
    int i = 0;
    // The order must be that of strcmp, since pdc_privglyphname2unicode searches with it. Equal
    // names go behind the existing ones.
    while (i < gt->count && std::strcmp(gt->by_name[i].name, name) <= 0)
        i++;
    std::memmove(gt->by_name + i + 1, gt->by_name + i,
                 (size_t) (gt->count - i) * sizeof(pdc_privglyph));
    gt->by_name[i] = {(pdc_ushort) uv, name};
    int j = 0;
    while (j < gt->count && gt->by_unicode[j].code <= uv)
        j++;
    std::memmove(gt->by_unicode + j + 1, gt->by_unicode + j,
                 (size_t) (gt->count - j) * sizeof(pdc_privglyph));
    gt->by_unicode[j] = {(pdc_ushort) uv, name};
    gt->count++;
    return &gt->by_unicode[j];
}

}  // namespace

int pdc_register_glyphname(pdc_core *pdc, const char *glyphname, int uv, pdc_bool forcepua)
{
    return register_entry(pdc, glyphname, uv, forcepua)->code;
}

int pdc_insert_glyphname(pdc_core *pdc, const char *glyphname)
{
    int uv = pdc_glyphname2unicode(pdc, glyphname);
    // The name is registered only if no value is known for it; forcepua is off, so a name that
    // itself denotes a character gets that value and not a private one.
    if (uv < 0)
        uv = pdc_register_glyphname(pdc, glyphname, 0, pdc_false);
    return uv;
}

const char *pdc_insert_unicode(pdc_core *pdc, pdc_ushort uv)
{
    // The result belongs to a name table and must not be freed by the caller; whoever needs to own
    // it copies it, as pdc_read_encoding does.
    const char *name = pdc_unicode2glyphname(pdc, uv);
    if (name == nullptr)
        name = register_entry(pdc, nullptr, uv, pdc_false)->name;
    return name;
}

int pdc_privglyphname2unicode(pdc_core *pdc, const char *glyphname)
{
    // Reads the field directly, so that a mere lookup doesn't create the table; no table is the
    // same as no entry.
    auto *gt = static_cast<pdc_glyphtab *>(pdc->pglyphtab);
    if (gt == nullptr || glyphname == nullptr)
        return -1;
    int lo = 0, hi = gt->count;
    while (lo < hi) {
        int i = (lo + hi) / 2;
        int c = std::strcmp(glyphname, gt->by_name[i].name);
        if (c == 0)
            return gt->by_name[i].code;
        if (c > 0)
            lo = i + 1;
        else
            hi = i;
    }
    return -1;
}

const char *pdc_privglyphtab_unicode2name(pdc_core *pdc, pdc_ushort uv)
{
    auto *gt = static_cast<pdc_glyphtab *>(pdc->pglyphtab);
    if (gt == nullptr)
        return nullptr;
    int lo = 0, hi = gt->count;
    while (lo < hi) {
        int i = (lo + hi) / 2;
        // If a value was registered under several names, the one returned is whichever the halving
        // meets first.
        if (gt->by_unicode[i].code == uv)
            return gt->by_unicode[i].name;
        if (uv > gt->by_unicode[i].code)
            lo = i + 1;
        else
            hi = i;
    }
    return nullptr;
}

/* ------------------------------------------------------------------ */
/* cleanup hooks                                                       */

void pdc_delete_encodingstack(pdc_core *pdc)
{
    auto *est = static_cast<pdc_encodingstack *>(pdc->encstack);
    if (est == nullptr)
        return;
    // Runs to the capacity and not to the count, which covers the built-in slots and any gaps;
    // unused slots are null.
    for (int i = 0; i < est->capacity; i++)
        pdc_cleanup_encoding(pdc, est->vectors[i]);
    pdc_free(pdc, est->vectors);
    pdc_free(pdc, est);
    // Cleared so that a second call does nothing and a later lookup would start a new stack.
    pdc->encstack = nullptr;
}

void pdc_delete_pglyphtab(pdc_core *pdc)
{
    auto *gt = static_cast<pdc_glyphtab *>(pdc->pglyphtab);
    if (gt == nullptr)
        return;
    // Both arrays point to the same strings, so they are freed through one of them only. Vectors
    // that borrowed names from here must not have them read afterwards; cleaning such a vector up
    // doesn't read them.
    for (int i = 0; i < gt->count; i++)
        pdc_free(pdc, gt->by_name[i].name);
    pdc_free(pdc, gt->by_name);
    pdc_free(pdc, gt->by_unicode);
    pdc_free(pdc, gt);
    pdc->pglyphtab = nullptr;
}
