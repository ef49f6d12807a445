/* Opening an input document: header and cross-reference data by repair
 * mode, trailer, linearization, the standard security handler, the
 * catalog facts, and the PDF/A, PDF/X and PDF/E claims. */
#include <algorithm>
#include <cstring>

#include "jov_istream.h"
#include "jov_names.h"
#include "jov_source.h"
#include "pc_crypt.h"
#include "pc_logging.h"
#include "pc_pdfout.h"
#include "pc_util.h"

#define JOV_MODULE "jov_document"

namespace {

// One row ties a PDF/X identifier to the numbers handed out by jov_src_get_pdfx_details.
struct pdfx_mapping {
    const char *id;
    int family, variant, year;
};
// The row with the null id ends the search and also supplies the result for "none": family 0,
// variant 0, year 2001. An id that jov_src_get_pdfx can return needs a row here, or its details
// come out as those of "none".
const pdfx_mapping pdfx_mappings[] = {
    {"PDF/X-1:2001", 1, 1, 2001}, {"PDF/X-1a:2001", 1, 2, 2001}, {"PDF/X-1a:2003", 1, 2, 2003},
    {"PDF/X-2:2003", 2, 0, 2003}, {"PDF/X-3:2002", 3, 0, 2002}, {"PDF/X-3:2003", 3, 0, 2003},
    {"PDF/X-4", 4, 3, 2004},      {"PDF/X-4p", 4, 4, 2004},     {"PDF/X-5g", 5, 5, 2004},
    {"PDF/X-5n", 5, 6, 2004},     {"PDF/X-5pg", 5, 7, 2004},    {nullptr, 0, 0, 2001},
};
const char *pdfe_ids[] = {"PDF/E-1"};
// These identifiers are accepted from the XMP metadata only; the two lists below are matched
// against Info dictionary strings.
const char *pdfx45_ids[] = {"PDF/X-4", "PDF/X-4p", "PDF/X-5g", "PDF/X-5n", "PDF/X-5pg"};
const char *pdfx_conformance_ids[] = {"PDF/X-1:2001", "PDF/X-1a:2001"};
const char *pdfx_version_ids[] = {"PDF/X-1:2001", "PDF/X-1a:2003", "PDF/X-2:2003",
                                  "PDF/X-3:2002", "PDF/X-3:2003"};

const char *ns_pdfaid = "http://www.aiim.org/pdfa/ns/id/";
const char *ns_pdfxid = "http://www.npes.org/pdfx/ns/id/";
const char *ns_pdfeid = "http://www.aiim.org/pdfe/ns/id/";

// Returns the list's own pointer, not one into text, so callers can pass the result on after their
// temporary string is gone. The comparison is exact and case-sensitive; no match gives nullptr.
template <size_t N>
const char *jov_check_value(const std::string &text, const char *(&list)[N])
{
    for (const char *v : list)
        if (text == v)
            return v;
    return nullptr;
}

// Scans the first tokens after the header for "n g obj" and sets lin_id if that object is a
// linearization dictionary matching this file. It runs under jov_guarded with the result ignored,
// so damaged data here just leaves lin_id as it was. It needs objcount, so the cross-reference
// data must be read first.
void detect_linearization(jov *j)
{
    jov_src *s = j->src;
    jov_guarded(j, [&] {
        jov_src_seek_raw(j, s->header);
        bool quiet = s->quiet;
        s->quiet = true;
        // The destructor puts the old quiet flag back on each of the early returns below.
        struct restore {
            jov_src *s;
            bool q;
            ~restore() { s->quiet = q; }
        } r{s, quiet};
        // Holds the last two integers seen. For "12 0 obj" it is {12, 0} when the obj token
        // arrives, so win[0] is the object number. With fewer than two integers before it, win[0]
        // is still -1 and the range test below rejects it.
        int64_t win[2] = {-1, -1};
        // The limit keeps a file without an early obj token from being scanned to its end.
        for (int steps = 0; steps < 64; steps++) {
            int k = jov_src_ntok(j);
            if (k == jov_tok_eof)
                return;
            if (k == jov_tok_int) {
                win[0] = win[1];
                win[1] = jov_src_off_t_val(j);
                continue;
            }
            if (k != jov_tok_obj)
                continue;
            int64_t n = win[0];
            if (n <= 0 || n >= s->props.objcount)
                return;
            if (jov_src_ntok(j) != jov_tok_dict_begin)
                return;
            if (!jov_src_search_dict(j, "Linearized"))
                return;
            if (!jov_src_goto_obj(j, (int) n) || !jov_src_search_dict(j, "L") ||
                jov_src_ctok(j) != jov_tok_int)
                return;
            // L records the length of the file as it was linearized. A file that has since grown,
            // for example by an appended update, no longer matches and is treated as not
            // linearized.
            if (jov_src_off_t_val(j) == s->props.filesize)
                s->props.lin_id = (int) n;
            return;
        }
    });
}

// Cuts v to keep bytes and, with pad set, fills a shorter value with zero bytes. With keep 32, a
// 40-byte value loses 8 bytes and a 20-byte value gains 12.
std::string fixed_string(const std::string &v, size_t keep, bool pad)
{
    std::string r = v.substr(0, keep);
    if (pad && r.size() < keep)
        r.resize(keep, '\0');
    return r;
}

// Parses the encryption dictionary in one pass, picks the algorithm from V, R and the crypt
// filters, then tries the password. The position of the dictionary, id1 and the password must
// already be in the source. An unsupported scheme returns early with algorithm -1 or the
// unsupported flag set, which the caller has to test; malformed data raises an error instead.
void read_encryption(jov *j)
{
    jov_src *s = j->src;
    jov_props &pp = s->props;
    pp.access = JOV_ACCESS_NONE;
    pp.algorithm = -1;
    // 40 bits is the key length that applies when the dictionary has no Length entry.
    pp.keylen = 40;
    pp.permissions = 0;
    pp.empty_master = pp.empty_user = pp.plainmeta = pdc_false;
    pp.stream_method = pp.string_method = JOV_CRYPT_IDENTITY;
    if (!jov_src_go_encrypt(j) || jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    // Remembered because the CF, StmF and StrF lookups further down have to start again from this
    // dictionary.
    jov_fileloc encloc;
    jov_src_get_loc(j, &encloc);
    s->decbuf.resize(1000);

    int handler = -2;   /* -2: none given, -1 unknown */
    int V = 0, R = 0, P = 0;
    bool hasR = false, hasP = false, hasO = false, hasU = false;
    std::string O, OE, U, UE, Perms;
    // Copied to pp.plainmeta only once the scheme is accepted, so the early returns leave that
    // field false.
    pdc_bool plainmeta = pdc_false;

    int k = jov_src_ntok(j);
    // Each case must leave the reader on the token after its value, because the loop takes the
    // next key, or the end of the dictionary, from the current token.
    while (k == jov_tok_name) {
        // The key id has to be fetched before the next call moves the reader on to the value.
        int id = jov_src_nameid(j);
        jov_src_ntok(j);
        auto want_string = [&]() {
            std::string v = jov_src_eat_string(j);
            return v;
        };
        switch (id) {
        case jov_n_Filter:
            if (jov_src_ctok(j) != jov_tok_name)
                jov_tokexp(j, jov_tok_name);
            handler = jov_src_nameid(j);
            if (handler != jov_n_Standard && handler != jov_n_Adobe_PPKLite &&
                handler != jov_n_Adobe_APS && handler != jov_n_EBX_HANDLER &&
                handler != jov_n_Adobe_PubSec)
                handler = -1;
            jov_src_ntok(j);
            break;
        case jov_n_Length: {
            int v = jov_src_eat_int(j);
            // Length counts bits, and the key size is later computed as keylen / 8, so a remainder
            // would be lost.
            if (v % 8 != 0)
                JOV_FORMAT_ERROR(j, JOV_MODULE);
            pp.keylen = v;
            break;
        }
        case jov_n_O: {
            std::string v = want_string();
            hasO = true;
            // Longer values are cut to 48 bytes, while shorter ones keep their length for the
            // exact checks below: 48 bytes for V 5, 32 otherwise. A 127-byte O therefore passes
            // for V 5, but a 40-byte O with V 2 is rejected.
            O = v.size() >= 48 ? v.substr(0, 48) : v;
            break;
        }
        case jov_n_OE: {
            std::string v = want_string();
            // A value of the wrong length is dropped. OE then stays empty and fails the size check
            // for V 5; older schemes do not need it.
            if (v.size() == 32)
                OE = v;
            break;
        }
        case jov_n_U: {
            std::string v = want_string();
            hasU = true;
            // Unlike O, U is brought to 48 bytes at once, so its original length plays no part
            // later; revisions below 5 use only the first 32 bytes.
            U = fixed_string(v, 48, true);
            U.resize(48, '\0');
            break;
        }
        case jov_n_UE: {
            std::string v = want_string();
            if (v.size() == 32)
                UE = v;
            break;
        }
        case jov_n_Perms: {
            std::string v = want_string();
            if (v.size() == 16)
                Perms = v;
            break;
        }
        case jov_n_V: V = jov_src_eat_int(j); break;
        case jov_n_R: R = jov_src_eat_int(j); hasR = true; break;
        case jov_n_P: P = jov_src_eat_int(j); hasP = true; break;
        case jov_n_EFF:
            // Embedded files that use the StdCF filter set embfiles, which changes both the
            // decryption setup and the access level chosen at the end.
            if (jov_src_ctok(j) == jov_tok_name && jov_src_nameid(j) == jov_n_StdCF)
                pp.embfiles = pdc_true;
            jov_src_skip_obj(j, nullptr);
            break;
        case jov_n_EncryptMetadata: {
            int kk = jov_src_ctok(j);
            // The sense is reversed: EncryptMetadata false means that the metadata is stored in
            // plain form. Without the entry it counts as encrypted.
            if (kk == jov_tok_false)
                plainmeta = pdc_true;
            else if (kk != jov_tok_true)
                JOV_FORMAT_ERROR(j, JOV_MODULE);
            jov_src_ntok(j);
            break;
        }
        default:
            jov_src_skip_obj(j, nullptr);
            break;
        }
        k = jov_src_ctok(j);
    }
    if (k != jov_tok_dict_end)
        jov_tokexp(j, jov_tok_dict_end);
    pp.revision = R;
    pp.encrypt_v = V;

    // Records a message with V and R but does not leave read_encryption; each caller has to return
    // by itself.
    auto unsupported = [&]() {
        pp.algorithm = -1;
        pdc_set_errmsg(j->pdc, 4388, s->fname.c_str(), pdc_errprintf(j->pdc, "%d", V),
                       pdc_errprintf(j->pdc, "%d", R), nullptr);
    };
    // A missing Filter (-2) is treated like the standard handler, while an unknown one (-1) ends
    // as unsupported.
    if (handler != jov_n_Standard && handler != -2) {
        bool stop = true;
        /* the public-key handlers: recognised, not supported, unless the
         * dictionary is written as the standard handler's */
        const bool pubkey = handler == jov_n_Adobe_PPKLite || handler == jov_n_Adobe_PubSec;
        if (pubkey && (V == 2 || V == 4 || V == 5)) {
            pp.unsupported = pdc_true;
            pp.algorithm = V == 2 ? 5 : V == 4 ? 6 : 10;
            if (V == 5)
                pp.keylen = 256;
        } else if (handler == jov_n_Adobe_APS) {
            pp.unsupported = pdc_true;
            pp.algorithm = 7;
        } else if (handler == jov_n_EBX_HANDLER) {
            pp.unsupported = pdc_true;
            pp.algorithm = 8;
        } else if (pubkey && hasR && hasO && hasU && hasP) {
            stop = false;
        }
        if (stop) {
            // unsupported() resets the algorithm to -1, so the code of a recognised handler is
            // saved and put back afterwards. For PPKLite with V 4 the result is algorithm 6 with
            // pp.unsupported set; an unknown handler keeps -1.
            int alg = pp.algorithm;
            unsupported();
            if (pp.unsupported)
                pp.algorithm = alg;
            return;
        }
    }
    // P is tracked with a flag because 0 and negative numbers are possible values and cannot stand
    // for a missing entry.
    if (!hasR || !hasO || !hasU || !hasP)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    pp.permissions = P;

    // This combination uses a 128-bit key, whatever Length says.
    if (V == 4 && R == 4)
        pp.keylen = 128;
    bool v5 = V == 5 && (R == 5 || R == 6);
    if (V == 5) {
        if (!v5 || O.size() != 48 || OE.size() != 32 || UE.size() != 32) {
            unsupported();
            return;
        }
        pp.keylen = 256;
    } else if (O.size() != 32) {
        unsupported();
        return;
    }
    // Catches Length values that are multiples of 8 but out of range, such as 0, 32 or 512.
    if (pp.keylen < 40 || pp.keylen > 256) {
        unsupported();
        return;
    }
    // V and R must fit together: V 1 with R 3 gives algorithm 1, V 2 with R 3 gives algorithm 2,
    // and V 2 with R 2 is accepted only with a 40-bit key.
    if ((V == 1 && (R == 2 || R == 3)) || (V == 2 && R == 2 && pp.keylen == 40)) {
        pp.algorithm = 1;
        pp.stream_method = pp.string_method = JOV_CRYPT_STDKEY;
    } else if (V == 2 && R == 3) {
        pp.algorithm = 2;
        pp.stream_method = pp.string_method = JOV_CRYPT_STDKEY;
    } else if ((V == 4 && R == 4) || v5) {
        // The key loop has moved the reader to the end of the dictionary, and the path below is
        // relative to the dictionary's start.
        jov_src_set_loc(j, &encloc);
        if (!jov_src_goto_path(j, "CF/StdCF/CFM")) {
            pp.algorithm = 3;
            pp.stream_method = pp.string_method = JOV_CRYPT_STDKEY;
        } else {
            if (jov_src_ctok(j) != jov_tok_name)
                jov_tokexp(j, jov_tok_name);
            int cfm = jov_src_nameid(j);
            if (cfm == jov_n_V2) {
                pp.algorithm = 3;
            } else if (cfm == jov_n_AESV2) {
                pp.algorithm = 4;
            } else if (cfm == jov_n_AESV3) {
                pp.algorithm = 9;
            } else {
                unsupported();
                return;
            }
            // The first pass settles the method for streams, the second the one for strings. Each
            // starts again at the dictionary because the search moves the reader. A missing StmF
            // or StrF means identity, so that kind of data is not decrypted.
            for (int which = 0; which < 2; which++) {
                jov_src_set_loc(j, &encloc);
                int &method = which == 0 ? pp.stream_method : pp.string_method;
                method = JOV_CRYPT_IDENTITY;
                if (jov_src_search_dict(j, which == 0 ? "StmF" : "StrF") &&
                    jov_src_ctok(j) == jov_tok_name) {
                    int id = jov_src_nameid(j);
                    if (id == jov_n_Identity) {
                        method = JOV_CRYPT_IDENTITY;
                    } else if (id == jov_n_StdCF) {
                        method = JOV_CRYPT_STDKEY;
                    } else {
                        unsupported();
                        return;
                    }
                }
            }
        }
    } else {
        unsupported();
        return;
    }

    int keybytes = pp.keylen / 8;
    // From revision 5 on, O and U hold a 32-byte hash followed by two 8-byte salts, which makes 48
    // bytes; before that they are 32 bytes long.
    int plen = R >= 5 ? 48 : 32;
    // The byte pointers below refer to the buffers of these local strings, which must not be
    // changed before the calls that use them are done.
    std::string Ub = U.substr(0, (size_t) plen);
    std::string Ob = fixed_string(O, (size_t) plen, true);
    std::string OEb = fixed_string(OE, 32, true), UEb = fixed_string(UE, 32, true);
    const pdc_byte *ub = reinterpret_cast<const pdc_byte *>(Ub.data());
    const pdc_byte *ob = reinterpret_cast<const pdc_byte *>(Ob.data());
    const pdc_byte *ueb = reinterpret_cast<const pdc_byte *>(UEb.data());
    const pdc_byte *oeb = reinterpret_cast<const pdc_byte *>(OEb.data());
    const pdc_byte *id = reinterpret_cast<const pdc_byte *>(s->id1.data());
    int idlen = (int) s->id1.size();
    pp.plainmeta = plainmeta;
    // Mind the argument order: this call takes U, O, OE, while pdc_empty_user takes U, UE, O. All
    // of them are plain byte pointers, so the compiler would not notice a swap.
    pp.empty_master = pdc_empty_owner(R, keybytes, ub, ob, oeb, P, id, idlen, plainmeta);
    pp.empty_user = pdc_empty_user(R, keybytes, ub, ueb, ob, P, id, idlen, plainmeta);
    pdc_bool aes = pp.algorithm == 4 || pp.algorithm == 9;
    s->crypt = pdc_init_decrypt(j->pdc, s->password.c_str(), R, keybytes, ub, ueb, ob, oeb,
                                reinterpret_cast<const pdc_byte *>(Perms.data()),
                                (int) Perms.size(), P, id, idlen, plainmeta, pp.embfiles, aes);
    // The access level chosen here decides how far read_catalog goes: with JOV_ACCESS_NONE it
    // skips the page tree and looks at most for plain metadata.
    if (s->crypt != nullptr) {
        if (pp.embfiles)
            pp.access = JOV_ACCESS_EMBFILES;
        else
            pp.access = pdc_master_access(s->crypt) ? JOV_ACCESS_MASTER : JOV_ACCESS_USER;
        s->cryptctx = pdc_cryptctx_new(j->pdc);
    } else {
        pp.access = pp.embfiles ? JOV_ACCESS_MASTER : JOV_ACCESS_NONE;
    }
}

// Collects the catalog facts in two stages. The root id and the extension level are read at any
// access level; pages, metadata and tagging need access, except that unencrypted metadata can
// still be located without it.
void read_catalog(jov *j)
{
    jov_src *s = j->src;
    jov_props &pp = s->props;
    jov_src_go_trailer(j);
    // The raw search stops at the reference itself, which is needed here because the object number
    // is what gets stored.
    if (!jov_src_search_dict_raw(j, "Root"))
        jov_error(j, 4366, "Root", "trailer");
    if (jov_src_ctok(j) != jov_tok_ref)
        jov_tokexp(j, jov_tok_ref);
    pp.root_id = (int) jov_src_off_t_val(j);

    if (jov_src_goto_path(j, "/Root/Extensions/ADBE/ExtensionLevel") &&
        jov_src_ctok(j) == jov_tok_int) {
        int level = jov_src_ival(j);
        if (jov_src_goto_path(j, "/Root/Extensions/ADBE/BaseVersion") &&
            jov_src_ctok(j) == jov_tok_name) {
            std::string v = jov_src_text(j);
            // Only a form like "1.7" with a one-digit level changes the version; anything else
            // leaves the value already in pp.version.
            if (v.size() == 3 && pdc_isdigit(v[0]) && v[1] == '.' && pdc_isdigit(v[2]) &&
                level >= 0 && level <= 9)
                pp.version = pdc_set_fullversion(v.c_str(), level);
        }
    }

    if (pp.access != JOV_ACCESS_NONE) {
        jov_src_go_root(j);
        if (jov_src_ctok(j) != jov_tok_dict_begin)
            jov_tokexp(j, jov_tok_dict_begin);
        // Searching for Pages moves the reader, so the start of the catalog is kept for the
        // Metadata search.
        jov_fileloc root;
        jov_src_get_loc(j, &root);
        if (!jov_src_search_dict_raw(j, "Pages"))
            jov_error(j, 4366, "Pages", "/Root");
        if (jov_src_ctok(j) != jov_tok_ref)
            jov_tokexp(j, jov_tok_ref);
        s->pages_id = (int) jov_src_off_t_val(j);
        jov_src_set_loc(j, &root);
        if (jov_src_search_dict_raw(j, "Metadata")) {
            if (jov_src_ctok(j) != jov_tok_ref)
                jov_tokexp(j, jov_tok_ref);
            pp.metadata_id = (int) jov_src_off_t_val(j);
        }
        if (!jov_src_goto_path(j, "/Root/Pages/Count") || jov_src_ctok(j) != jov_tok_int)
            jov_tokexp(j, jov_tok_int);
        int64_t count = jov_src_off_t_val(j);
        // A document without pages is refused rather than opened with a count of zero.
        if (count < 1)
            pdc_error(j->pdc, 4368, s->fname.c_str(), nullptr, nullptr, nullptr);
        // The count is read as 64 bits and clamped to the int range, so 3000000000 becomes
        // 2147483647.
        pp.pagecount = count > 0x7FFFFFFF ? 0x7FFFFFFF : (int) count;
        if (jov_src_goto_path(j, "/Root/MarkInfo/Marked") && jov_src_ctok(j) == jov_tok_true)
            pp.tagged = pdc_true;
    } else if (pp.plainmeta) {
        // Object streams are normally encrypted themselves, so without a key only entries of type
        // jov_xref_infile are used, for the catalog here and for the metadata object below.
        if (jov_xref_get_type(j, pp.root_id, -1) == jov_xref_infile) {
            jov_src_go_root(j);
            if (jov_src_ctok(j) == jov_tok_dict_begin && jov_src_search_dict_raw(j, "Metadata")) {
                if (jov_src_ctok(j) != jov_tok_ref)
                    jov_tokexp(j, jov_tok_ref);
                int mid = (int) jov_src_off_t_val(j);
                if (jov_xref_get_type(j, mid, -1) == jov_xref_infile)
                    pp.metadata_id = mid;
            }
        }
    }
}

bool xmp_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The colon is included so that the backward walk in xmp_property takes "xmlns:prefix" in one go.
// Bytes from 0x80 up count as name characters, which keeps UTF-8 sequences whole.
bool xmp_name_char(char c)
{
    return pdc_isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

/* The value of a unique XMP property: attribute prefix:name="value" (or
 * in single quotes, blanks around the "=") or element
 * <prefix:name>value</prefix:name> (the element may carry attributes), the
 * prefix bound to ns. */
std::string xmp_property(const std::string &x, const char *ns, const char *name)
{
    const std::string uri(ns);
    // This is a plain text scan, not an XML parse. It tries each place where the namespace URI
    // occurs, since several prefixes may be bound to it, and returns the first value found.
    for (size_t p = x.find(uri); p != std::string::npos; p = x.find(uri, p + 1)) {
        /* xmlns:PREFIX = "ns" */
        if (p == 0 || p + uri.size() >= x.size())
            continue;
        const char quote = x[p - 1];
        // The same quote on both sides means the URI is the whole attribute value; a longer URI
        // that merely contains it is passed over.
        if ((quote != '"' && quote != '\'') || x[p + uri.size()] != quote)
            continue;
        size_t i = p - 1;
        while (i > 0 && xmp_blank(x[i - 1]))
            i--;
        if (i == 0 || x[i - 1] != '=')
            continue;
        i--;
        while (i > 0 && xmp_blank(x[i - 1]))
            i--;
        const size_t end = i;
        while (i > 0 && xmp_name_char(x[i - 1]))
            i--;
        // The name must be longer than "xmlns:", so a default namespace declared with plain xmlns=
        // is skipped. For xmlns:pdfaid the name has 12 characters, the prefix is the last 6, and
        // the name searched for becomes "pdfaid:part".
        if (end - i <= 6 || x.compare(i, 6, "xmlns:") != 0)
            continue;
        const std::string qname = x.substr(i + 6, end - i - 6) + ":" + name;
        for (size_t a = x.find(qname); a != std::string::npos; a = x.find(qname, a + 1)) {
            const size_t after = a + qname.size();
            // Rejects longer names that start the same way, such as pdfaid:partial for
            // pdfaid:part.
            if (a == 0 || after >= x.size() || xmp_name_char(x[after]))
                continue;
            // A closing tag has a slash before the name, so it matches neither this branch nor the
            // attribute branch.
            if (x[a - 1] == '<') {
                const size_t gt = x.find('>', after);
                // An empty element such as <pdfaid:part/> has no text, so the search moves on to
                // the next occurrence.
                if (gt == std::string::npos || x[gt - 1] == '/')
                    continue;
                const size_t lt = x.find('<', gt + 1);
                // The text is returned as it stands, without trimming blanks or decoding entities,
                // so callers that compare it need an exact value.
                if (lt != std::string::npos)
                    return x.substr(gt + 1, lt - gt - 1);
            } else if (xmp_blank(x[a - 1])) {
                size_t v = after;
                while (v < x.size() && xmp_blank(x[v]))
                    v++;
                if (v >= x.size() || x[v] != '=')
                    continue;
                v++;
                while (v < x.size() && xmp_blank(x[v]))
                    v++;
                if (v >= x.size() || (x[v] != '"' && x[v] != '\''))
                    continue;
                // Looks for the same kind of quote that opened the value, so an apostrophe inside
                // double quotes does not end it.
                const size_t e = x.find(x[v], v + 1);
                if (e != std::string::npos)
                    return x.substr(v + 1, e - v - 1);
            }
        }
    }
    // An absent property and an empty value look the same to the caller.
    return "";
}

// Takes over the array from jov_get_document_xmp, copies it and frees it. No metadata gives an
// empty string. The stream is read anew on each call.
std::string document_xmp(jov *j)
{
    std::string x;
    char *d = nullptr;
    size_t n = 0;
    if (jov_get_document_xmp(j, &d, &n)) {
        x.assign(d, n);
        delete[] d;
    }
    return x;
}

// Returns an Info entry only if it is a string. A missing dictionary, a missing key, another type
// or a read error all give an empty string, which matches none of the identifier lists.
std::string info_string(jov *j, const char *key)
{
    std::string v;
    jov_guarded(j, [&] {
        if (jov_src_go_info(j) && jov_src_ctok(j) == jov_tok_dict_begin &&
            jov_src_search_dict(j, key) && jov_src_ctok(j) == jov_tok_string) {
            int len;
            const char *t = jov_src_sval_native(j, &len);
            v.assign(t, (size_t) len);
        }
    });
    return v;
}

}  // namespace

// Opens the document in a fixed order: header, cross-reference data, trailer entries,
// linearization, encryption, object streams, catalog. Each step builds on the earlier ones: the
// Encrypt position and the file ID feed read_encryption, and its access level steers read_catalog.
void jov_init_source(jov *j, const char *password, int repair)
{
    jov_src *s = j->src;
    jov_props &pp = s->props;
    pp.repair = repair;
    s->password = password != nullptr ? password : "";
    // Overwrites and empties the stored password when this function is left, including by the
    // early return for unsupported encryption. Whatever needs the password must therefore run
    // before then.
    struct wipe {
        jov_src *s;
        ~wipe()
        {
            std::fill(s->password.begin(), s->password.end(), '\0');
            s->password.clear();
        }
    } w{s};
    s->chunk = 512;

    jov_xref_search_header(j);

    // Shared by two modes: without repair it runs unguarded, so an error reaches the caller; with
    // automatic repair it runs guarded, and a failure starts the rebuild.
    auto read_all = [&] {
        jov_xref_search_trailer(j);
        jov_xref_read(j);
    };
    if (repair == JOV_REPAIR_NONE) {
        read_all();
    } else if (repair == JOV_REPAIR_AUTO) {
        if (!jov_guarded(j, read_all)) {
            // A file with cross-reference streams cannot be rebuilt, so the original error is
            // passed on.
            if (pp.xrefstream)
                pdc_rethrow(j->pdc);
            // Drops what the failed attempt may have left behind before the rebuild counts objects
            // anew.
            pp.startxref = 0;
            pp.objcount = 0;
            pdc_logg_cond(j->pdc, 1, trc_jov,
                          "\treading xref failed, starting automatic xref rebuild\n");
            jov_xref_rebuild(j);
        }
    } else {
        // Run here to find out whether the file uses cross-reference streams. Failure is ignored,
        // since the rebuild does not depend on success.
        jov_guarded(j, [&] { jov_xref_search_trailer(j); });
        if (pp.xrefstream) {
            pdc_logg_cond(j->pdc, 1, trc_jov,
                          "\tignoring 'repair=force' option (can't repair /XRef streams)\n");
            jov_xref_read(j);
        } else {
            pdc_logg_cond(j->pdc, 1, trc_jov, "\tstarting forced xref rebuild\n");
            jov_xref_rebuild(j);
        }
    }

    /* trailer entries */
    jov_src_go_trailer(j);
    s->curr_id = 0;
    if (jov_src_search_dict_raw(j, "Encrypt")) {
        if (jov_src_ctok(j) == jov_tok_dict_begin) {
            jov_src_get_loc(j, &s->encrypt_loc);
            // The flag is needed because the trailer's id need not be positive; the test before
            // read_encryption accepts either sign of encryption.
            s->encrypt_direct = true;
            s->encrypt_id = s->trailer.id;
        } else {
            if (jov_src_ctok(j) != jov_tok_ref)
                jov_tokexp(j, jov_tok_ref);
            s->encrypt_id = (int) jov_src_off_t_val(j);
        }
    }
    // Each search moves the reader, so it goes back to the trailer before the next key.
    jov_src_go_trailer(j);
    if (jov_src_search_dict_raw(j, "Info") && jov_src_ctok(j) == jov_tok_ref)
        pp.info_id = (int) jov_src_off_t_val(j);
    jov_src_go_trailer(j);
    if (jov_src_search_dict(j, "ID") && jov_src_ctok(j) == jov_tok_arr_begin) {
        jov_src_ntok(j);
        // The first array element may be a reference to the string. If no string is found, id1
        // stays as it is and the key is computed from that.
        jov_src_follow(j);
        if (jov_src_ctok(j) == jov_tok_string)
            s->id1 = jov_src_text(j);
    }

    detect_linearization(j);

    if (s->encrypt_id > 0 || s->encrypt_direct) {
        read_encryption(j);
        // The catalog is not read in this case, so the root id and the page count are not filled
        // in.
        if (pp.algorithm == -1 || pp.unsupported)
            return;
    }
    // Comes after read_encryption because object streams may need the key, and before read_catalog
    // because the catalog may lie in one of them.
    if (j->xref != nullptr && !j->xref->objstms.empty())
        jov_xref_rebuild_cos(j);
    read_catalog(j);
}

// On success the caller owns *data and must release it with delete[]; the bytes carry no
// terminating zero, so use *len. On failure, or when the stream is empty, *data is null and *len
// is 0.
bool jov_get_document_xmp(jov *j, char **data, size_t *len)
{
    *data = nullptr;
    *len = 0;
    int mid = j->src->props.metadata_id;
    if (mid <= 0)
        return false;
    std::string x;
    bool ok = jov_guarded(j, [&] {
        if (!jov_src_goto_obj(j, mid) || jov_src_ctok(j) != jov_tok_dict_begin)
            return;
        jov_istr *is = jov_istr_open(j, 0);
        if (is == nullptr)
            return;
        jov_istr_guard g(is);
        pdc_byte buf[4096];
        int got;
        // Stops at 16 MB. The size is tested before each append, so the result can exceed the
        // limit by less than one buffer; a longer stream is cut off, not refused.
        while ((got = jov_istr_read(is, buf, sizeof buf)) > 0 && x.size() < (1u << 24))
            x.append(reinterpret_cast<char *>(buf), (size_t) got);
    });
    // A read error partway through discards the part already collected.
    if (!ok || x.empty())
        return false;
    *data = new char[x.size()];
    std::memcpy(*data, x.data(), x.size());
    *len = x.size();
    return true;
}

// Computes the claim once and keeps it in the source; the returned pointer refers to that buffer
// and must not be freed. Part "2" with conformance "B" gives "2b". Unless both are single
// characters, a digit and a letter, the result is "0".
const char *jov_src_get_pdfa(jov *j)
{
    jov_src *s = j->src;
    if (!s->pdfa_done) {
        // Set before the work starts, so an unsuccessful lookup is not repeated on later calls.
        s->pdfa_done = true;
        s->pdfa[0] = '0';
        s->pdfa[1] = 0;
        std::string x = document_xmp(j);
        std::string part = xmp_property(x, ns_pdfaid, "part");
        std::string conf = xmp_property(x, ns_pdfaid, "conformance");
        if (part.size() == 1 && pdc_isdigit(part[0]) && conf.size() == 1 && pdc_isalpha(conf[0])) {
            s->pdfa[0] = part[0];
            s->pdfa[1] = (char) pdc_tolower(conf[0]);
        }
        s->pdfa[2] = 0;
    }
    return s->pdfa;
}

// Tries the sources in order: XMP for the X-4 and X-5 family, then the Info conformance key, then
// the Info version key. Conformance goes first because it is more specific: version "PDF/X-1:2001"
// with conformance "PDF/X-1a:2001" is reported as the latter. The result is a static string,
// "none" if nothing matches.
const char *jov_src_get_pdfx(jov *j)
{
    std::string v = xmp_property(document_xmp(j), ns_pdfxid, "GTS_PDFXVersion");
    if (const char *r = jov_check_value(v, pdfx45_ids))
        return r;
    if (const char *r = jov_check_value(info_string(j, "GTS_PDFXConformance"),
                                        pdfx_conformance_ids))
        return r;
    if (const char *r = jov_check_value(info_string(j, "GTS_PDFXVersion"), pdfx_version_ids))
        return r;
    return "none";
}

void jov_src_get_pdfx_details(jov *j, int *family, int *variant, int *year)
{
    const char *id = jov_src_get_pdfx(j);
    const pdfx_mapping *m = pdfx_mappings;
    // Ends at the matching row or at the null row, so m is valid in both cases. "PDF/X-4" yields
    // 4, 3 and 2004.
    while (m->id != nullptr && std::strcmp(m->id, id) != 0)
        m++;
    *family = m->family;
    *variant = m->variant;
    *year = m->year;
}

// Accepts only an exact match from the XMP metadata; the Info dictionary is not consulted. Without
// a match the result is "none", never null.
const char *jov_src_get_pdfe(jov *j)
{
    std::string v = xmp_property(document_xmp(j), ns_pdfeid, "ISO_PDFEVersion");
    const char *r = jov_check_value(v, pdfe_ids);
    return r != nullptr ? r : "none";
}
