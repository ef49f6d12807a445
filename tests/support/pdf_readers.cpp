/* Third-party readers as judges of the PDF files the tests write. */
#include "pdf_readers.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "text_pattern.h"

::testing::AssertionResult qpdf_ok(const std::string &path, const std::string &password)
{
    // Passes only when three signs agree: exit status 0, qpdf's sentence that it found no errors,
    // and no "WARNING" anywhere in the output. Requiring the sentence means that a run that ends
    // well but says something else still fails.
    std::string cmd = "qpdf --check ";
    if (!password.empty())
        cmd += "--password='" + password + "' ";
    RunResult r = run(cmd + "'" + path + "'");
    if (r.status == 0 &&
        r.output.find("No syntax or stream encoding errors") != std::string::npos &&
        r.output.find("WARNING") == std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "qpdf --check: " << r.output;
}

// Returns the output lines that the pattern does not account for, each with a newline, so an empty
// result means that Ghostscript had nothing to report. Callers judge a file by that emptiness: a
// new harmless message must be added to the pattern, or the files that cause it fail.
std::string gs_diagnostics(const std::string &output)
{
    static const TextPattern expected(
        "GPL Ghostscript [0-9].*|Copyright \\(C\\) .*|"
        "This software is supplied under the GNU AGPLv3.*|see the file COPYING for details\\.|"
        "Processing pages [0-9]+ through [0-9]+\\.|Page [0-9]+|"
        /* notes on the fonts that Ghostscript takes from the machine for a
         * font that the file leaves to the reader: which ones depends on
         * the machine's fonts and its font maps, not on the file */
        "Loading font [^ ]+ \\(or substitute\\) from .+|"
        "Loading CIDFont [^ ]+ (\\(or substitute\\)|substitute) from .+|"
        "Querying operating system for font files\\.\\.\\.");
    std::istringstream in(output);
    std::string line, rest;
    while (std::getline(in, line)) {
        // getline cuts at the newline only, so a carriage return before it would stay on the line
        // and reach the pattern.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!expected.match(line))
            rest += line + "\n";
    }
    return rest;
}

::testing::AssertionResult gs_ok(const std::string &path, const std::string &options)
{
    RunResult r = run("gs -dNOPAUSE -dBATCH -dSAFER " + options + " '" + path + "'");
    std::string rest = gs_diagnostics(r.output);
    // A run that drew nothing could also end with status 0 and no diagnostics; asking for "Page 1"
    // makes sure that at least one page was processed.
    if (r.status == 0 && rest.empty() && r.output.find("Page 1") != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "gs (status " << r.status << "): " << r.output;
}

std::vector<::testing::AssertionResult> gs_ok_each(const std::vector<std::string> &paths,
                                                   const std::string &options)
{
    std::vector<::testing::AssertionResult> out;
    if (paths.size() == 1)
        out.push_back(gs_ok(paths[0], options));
    // The recursion ends here: a single path has its result from gs_ok, and no paths give an empty
    // list without starting Ghostscript.
    if (paths.size() <= 1)
        return out;
    std::string files;
    for (const std::string &p : paths)
        files += " '" + p + "'";
    RunResult r = run("gs -dNOPAUSE -dBATCH -dSAFER " + options + files);
    // Ghostscript announces the page range of each document once, so this count shows whether it
    // got through all the files. A smaller count means that a file was passed over, and success
    // for the whole list would then be unfounded.
    size_t documents = 0;
    for (size_t at = r.output.find("Processing pages "); at != std::string::npos;
         at = r.output.find("Processing pages ", at + 1))
        documents++;
    if (r.status == 0 && gs_diagnostics(r.output).empty() && documents == paths.size()) {
        out.assign(paths.size(), ::testing::AssertionSuccess());
        return out;
    }
    /* something to say: each half again, down to the files that said it */
    const auto half = paths.begin() + (long) (paths.size() / 2);
    // With at least two paths neither half is empty (three split into one and two), so the lists
    // keep shrinking. The first half's results must come before the second's to stay in step with
    // paths.
    out = gs_ok_each(std::vector<std::string>(paths.begin(), half), options);
    for (auto &a : gs_ok_each(std::vector<std::string>(half, paths.end()), options))
        out.push_back(a);
    return out;
}

namespace {

// The command up to the validator class; callers append either one quoted file or the arguments
// for a group report.
std::string preflight_command()
{
    static const char *const jars[] = {"preflight", "pdfbox2", "fontbox2", "xmpbox", "commons-logging",
                                       "javax.activation", "jaxb-api"};
    std::string cp;
    for (const char *jar : jars)
        cp += std::string(cp.empty() ? "" : ":") + "/usr/share/java/" + jar + ".jar";
    return "java -cp " + cp + " org.apache.pdfbox.preflight.Validator_A1b";
}

/* the text between <tag> and </tag> in an XML fragment, empty when none */
std::string xml_element(const std::string &xml, const std::string &tag, size_t from = 0)
{
    // Matches the bare tag only: an element written with attributes counts as absent. The first
    // match at or after from is taken, which lets a caller read the child of an element whose
    // position it knows.
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    size_t a = xml.find(open, from);
    if (a == std::string::npos)
        return "";
    a += open.size();
    size_t b = xml.find(close, a);
    return b == std::string::npos ? "" : xml.substr(a, b - a);
}

}  // namespace

::testing::AssertionResult preflight_ok(const std::string &path)
{
    RunResult r = run(preflight_command() + " '" + path + "'");
    if (r.status == 0 && r.output.find("is a valid PDF/A-1b file") != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "Preflight (status " << r.status << "): " << r.output;
}

::testing::AssertionResult PreflightReport::ok(const std::vector<std::string> &tolerated) const
{
    // No verdict is a failure of its own, since an empty list of findings would otherwise pass for
    // a valid file. Findings are compared by substring: tolerating "1.2" also lets through a
    // finding with the code "1.2.1".
    if (!answered)
        return ::testing::AssertionFailure() << "Preflight gave no verdict: " << output;
    std::string faults;
    for (const std::string &f : findings) {
        bool allowed = false;
        for (const std::string &t : tolerated)
            allowed = allowed || f.find(t) != std::string::npos;
        if (!allowed)
            faults += "\n" + f;
    }
    if (faults.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "Preflight:" << faults;
}

// Checks all files in one Java run and returns a report for each path at the same index, whether
// or not the validator answered for it.
std::vector<PreflightReport> preflight_all(const std::vector<std::string> &paths)
{
    std::vector<PreflightReport> reports(paths.size());
    if (paths.empty())
        return reports;
    TempDir dir;
    std::string list;
    for (const std::string &path : paths)
        list += path + "\n";
    const std::string listfile = dir.file("files");
    write_file(listfile, list);
    /* one XML report of all files, written beside the list */
    RunResult r = run(preflight_command() + " xml group '" + listfile + "'");
    const std::string xml = slurp(listfile + ".preflight.xml");
    size_t at = 0;
    for (size_t i = 0; i < paths.size(); i++) {
        PreflightReport &rep = reports[i];
        // The reports are looked up by file name without folder: "/tmp/a/x.pdf" becomes "x.pdf".
        // Without a slash, rfind gives npos, and adding 1 wraps it to 0, which keeps the whole
        // path.
        const std::string name = paths[i].substr(paths[i].rfind('/') + 1);
        // Searching from the end of the previous report keeps two files of the same name in
        // different folders apart. It relies on the reports standing in the order of the list.
        size_t start = xml.find("<preflight name=\"" + name + "\">", at);
        size_t end = start == std::string::npos ? start : xml.find("</preflight>", start);
        // Without a complete report the run's own status and output are kept as the explanation.
        // The search position stays where it was, so the following files can still be found.
        if (end == std::string::npos) {
            rep.output = "status " + std::to_string(r.status) + ": " + r.output;
            continue;
        }
        const std::string one = xml.substr(start, end - start);
        at = end;
        rep.answered = one.find("<isValid") != std::string::npos;
        if (!rep.answered)
            rep.output = one;
        // The blank after "error" keeps a longer tag name, such as "errors", from matching. An
        // error with code 1.2 and details "Bad" becomes the finding "1.2 : Bad".
        for (size_t e = one.find("<error "); e != std::string::npos; e = one.find("<error ", e + 1))
            rep.findings.push_back(xml_element(one, "code", e) + " : " + xml_element(one, "details", e));
        // A file judged invalid without any listed error gets its whole report as a finding;
        // otherwise ok() would see no findings and succeed.
        if (rep.answered && one.find(">true</isValid>") == std::string::npos && rep.findings.empty())
            rep.findings.push_back(one);
    }
    return reports;
}

::testing::AssertionResult pdfa1a_ok(const std::string &path)
{
    RunResult r = run("/usr/bin/python3 " KESTRO_SUPPORT_DIR "/pdfa1a_check.py '" + path + "'");
    // The script must be silent as well as successful: any output at all counts as a fault.
    if (r.status == 0 && r.output.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "PDF/A-1a structure (status " << r.status
                                         << "):\n" << r.output;
}

std::vector<::testing::AssertionResult> preflight_each(const std::vector<std::string> &paths)
{
    std::vector<::testing::AssertionResult> out;
    for (const PreflightReport &rep : preflight_all(paths))
        out.push_back(rep.ok());
    return out;
}

::testing::AssertionResult mutool_ok(const std::string &path, const std::string &password,
                                     std::vector<PageImage> *pages, int dpi)
{
    // Draws every page, since faults in content show only when it is interpreted. Without pages
    // the drawing is thrown away; otherwise the images are handed over even when the verdict is a
    // failure.
    const std::string pw = password.empty() ? "" : "-p '" + password + "' ";
    TempDir dir;
    const std::string out = pages == nullptr
                                ? "-o /dev/null"
                                : "-r " + std::to_string(dpi) + " -c rgb -o '" + dir.file("p%d.ppm") + "'";
    RunResult r = run("mutool draw " + pw + out + " '" + path + "'");
    if (pages != nullptr) {
        pages->clear();
        PageImage img;
        // The number of pages is not known beforehand, so the files are read from p1.ppm upwards
        // until one does not parse as an image.
        for (int n = 1; parse_ppm(slurp(dir.file("p" + std::to_string(n) + ".ppm")), &img); n++)
            pages->push_back(img);
    }
    /* a build without colour management says so on every run */
    std::string said = text_replace(r.output, "warning: ICC support is not available\n", "");
    if (r.status == 0 && said.find("error") == std::string::npos &&
        said.find("warning") == std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "mutool draw (status " << r.status << "): "
                                         << r.output;
}

std::string pdffonts_table(const std::string &path)
{
    RunResult r = run("pdffonts '" + path + "' 2>&1");
    std::istringstream in(r.out);
    std::string line, table;
    for (int n = 0; std::getline(in, line); n++) {
        // The first two lines are the column titles and the dashes below them.
        if (n < 2)
            continue;
        std::string folded;
        // A blank is kept only after another character, so leading blanks vanish and runs shrink
        // to one, whatever the column widths: "ABC   Type 1  yes " ends as "ABC Type 1 yes" once
        // the loop below has cut the last blank.
        for (char c : line)
            if (c != ' ' || (folded.empty() ? false : folded.back() != ' '))
                folded += c;
        while (!folded.empty() && folded.back() == ' ')
            folded.pop_back();
        table += folded + "\n";
    }
    return table;
}

std::string pdftotext_utf8(const std::string &path, int page)
{
    // Page numbers start at 1; zero or less selects the whole document. The exit status is not
    // looked at, but error messages are part of the returned text.
    std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page)
                                 : std::string();
    RunResult r = run("pdftotext -enc UTF-8 -nopgbrk" + range + " '" + path + "' - 2>&1");
    return r.out;
}

std::vector<text_word> pdftotext_words(const std::string &path, int page)
{
    const std::string n = std::to_string(page);
    RunResult r = run("pdftotext -enc UTF-8 -cropbox -bbox -f " + n + " -l " + n + " '" + path + "' - 2>/dev/null");
    // The text group may stop at the first "<" because that character is written as an entity
    // inside a word.
    static const TextPattern word("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
                                  "yMax=\"([-0-9.]+)\">([^<]*)</word>");
    std::vector<text_word> out;
    for (const TextMatch &it : word.all(r.out)) {
        text_word w;
        w.xmin = std::stod(it[1]);
        w.ymin = std::stod(it[2]);
        w.xmax = std::stod(it[3]);
        w.ymax = std::stod(it[4]);
        /* the text as XML: the five entities pdftotext writes */
        std::string s = it[5];
        static const std::pair<const char *, const char *> entities[] = {
            {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
        // The order matters: "&amp;" comes last, so "&amp;lt;" ends as the literal "&lt;" and is
        // not decoded a second time to "<". Searching on from at + 1 likewise decodes "&amp;amp;"
        // once only.
        for (const auto &[from, to] : entities)
            for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
                s.replace(at, std::strlen(from), to);
        w.text = s;
        out.push_back(w);
    }
    return out;
}

std::string page_contents(const std::string &path, int page)
{
    /* qpdf's QDF form marks each content stream with its page */
    RunResult r = run("qpdf --qdf --object-streams=disable '" + path + "' - 2>/dev/null");
    // The newline closes the number, so that page 1 does not match the mark of page 10. A page
    // with several content streams has several marks, and their data is joined in file order.
    std::string mark = "%% Contents for page " + std::to_string(page) + "\n";
    std::string out;
    for (size_t at = r.out.find(mark); at != std::string::npos;
         at = r.out.find(mark, at + 1)) {
        size_t begin = r.out.find("stream\n", at);
        size_t end = begin == std::string::npos ? begin : r.out.find("endstream", begin);
        if (end == std::string::npos)
            break;
        // 7 is the length of "stream" and its newline; the end of line before "endstream" stays in
        // the result.
        out += r.out.substr(begin + 7, end - begin - 7);
    }
    return out;
}

// On false, rgb is untouched, but width and height may already be set when the pixel data turns
// out too short.
bool parse_ppm(const std::string &data, PageImage *img)
{
    /* P6 <w> <h> <max>\n<data> */
    if (data.compare(0, 2, "P6") != 0)
        return false;
    size_t pos = 2;
    std::vector<long> header;
    while (header.size() < 3 && pos < data.size()) {
        while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos])))
            pos++;
        if (pos < data.size() && data[pos] == '#') {
            while (pos < data.size() && data[pos] != '\n')
                pos++;
            continue;
        }
        // Where no digit stands, v stays 0 and pos does not move, so the remaining numbers become
        // 0 too. The loop still ends, and the check for 255 then rejects the header.
        long v = 0;
        while (pos < data.size() && std::isdigit(static_cast<unsigned char>(data[pos])))
            v = v * 10 + (data[pos++] - '0');
        header.push_back(v);
    }
    // A maximum of 255 means one byte per sample, which the size computed below depends on.
    if (header.size() != 3 || header[2] != 255)
        return false;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would
    // swallow pixel bytes that happen to have the value of a blank or newline.
    pos++;
    img->width = static_cast<int>(header[0]);
    img->height = static_cast<int>(header[1]);
    // Three bytes per pixel: an image of 2 x 1 needs 6. Bytes beyond that are ignored.
    size_t need = static_cast<size_t>(img->width) * static_cast<size_t>(img->height) * 3;
    if (data.size() < pos + need)
        return false;
    img->rgb.assign(data.begin() + static_cast<long>(pos),
                    data.begin() + static_cast<long>(pos + need));
    return true;
}

bool render_page(const std::string &pdf, int n, PageImage *img, int dpi, Renderer renderer,
                 const std::string &password)
{
    TempDir dir;
    // Both programs end up writing this file: mutool gets the full name, while pdftoppm gets it
    // without the ending and, with -singlefile, adds ".ppm" but no page number.
    std::string ppm = dir.file("page.ppm");
    std::string page = std::to_string(n), res = std::to_string(dpi);
    std::string pw = password.empty() ? ""
                                      : (renderer == Renderer::poppler ? "-upw '" : "-p '") + password + "' ";
    std::string cmd = renderer == Renderer::poppler
        ? "pdftoppm " + pw + "-cropbox -r " + res + " -f " + page + " -l " + page + " -singlefile '" + pdf +
              "' '" + dir.file("page") + "'"
        : "mutool draw -q " + pw + "-r " + res + " -c rgb -o '" + ppm + "' '" + pdf + "' " + page;
    if (run(cmd).status != 0)
        return false;
    return parse_ppm(slurp(ppm), img);
}

::testing::AssertionResult renders_alike(const std::string &a, int pa, const std::string &b, int pb,
                                         int dpi, Renderer renderer, int tolerance,
                                         double max_share)
{
    const char *who = renderer == Renderer::poppler ? "pdftoppm" : "mutool draw";
    PageImage x, y;
    if (!render_page(a, pa, &x, dpi, renderer))
        return ::testing::AssertionFailure() << who << " can't render page " << pa << " of " << a;
    if (!render_page(b, pb, &y, dpi, renderer))
        return ::testing::AssertionFailure() << who << " can't render page " << pb << " of " << b;
    ::testing::AssertionResult alike = images_alike(x, y, tolerance, max_share);
    // The bare comparison does not know where its images came from, so the renderer and the pages
    // are added to its message.
    if (!alike)
        return ::testing::AssertionFailure() << who << ", page " << pa << " and page " << pb
                                             << " of the output: " << alike.message();
    return alike;
}

::testing::AssertionResult images_alike(const PageImage &x, const PageImage &y, int tolerance,
                                        double max_share)
{
    if (x.width != y.width || x.height != y.height)
        return ::testing::AssertionFailure() << x.width << " x " << x.height << " pixels against "
                                             << y.width << " x " << y.height;
    size_t differ = 0;
    // A pixel counts once, at its first channel that is off by more than tolerance. With a
    // tolerance of 8, values of 100 and 108 are alike, 100 and 109 are not.
    for (size_t i = 0; i < x.rgb.size(); i += 3)
        for (size_t c = 0; c < 3; c++)
            if (std::abs(x.rgb[i + c] - y.rgb[i + c]) > tolerance) {
                differ++;
                break;
            }
    size_t pixels = x.rgb.size() / 3;
    // Multiplying instead of dividing avoids a division by zero for images without pixels, which
    // count as alike. A max_share of 0.01 allows 100 differing pixels in an image of 100 x 100.
    if ((double) differ <= max_share * (double) pixels)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differ << " of " << pixels << " pixels differ";
}
