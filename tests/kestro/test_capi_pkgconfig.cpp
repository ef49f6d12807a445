/* The installed C interface: the build tree is installed into a temporary
 * prefix, and a C program that knows only kestro.h and pkg-config (or the
 * CMake package) is compiled against it, linked with the shared library and
 * with the archive, and run. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

void write_text(const fs::path &path, const std::string &text)
{
    std::ofstream(path) << text;
}

std::string read_file(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/* Runs a shell command with its output going to a file; returns the exit
 * status and the output. */
int run(const std::string &cmd, const fs::path &out, std::string *text)
{
    int rc = std::system((cmd + " >" + quote(out.string()) + " 2>&1").c_str());
    *text = read_file(out);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class CApiInstalled : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kestro-capi-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        prefix = dir / "prefix";
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    /* Builds the libraries if needed and installs them under the prefix. */
    void install()
    {
        const std::string bin = KESTRO_BINARY_DIR;
        std::string out;
        /* the shared and static libraries must exist before they can be
         * installed; building them is a no-op when they are up to date */
        ASSERT_EQ(run("cmake --build " + quote(bin) + " --target kestro kestro_static",
                      dir / "build.log", &out), 0) << out;
        ASSERT_EQ(run("cmake --install " + quote(bin) + " --prefix " + quote(prefix.string()),
                      dir / "install.log", &out), 0) << out;
    }

    fs::path dir, prefix;
};

/* The words of a command's output. */
std::set<std::string> words(const std::string &text)
{
    std::istringstream in(text);
    std::set<std::string> w;
    std::string s;
    while (in >> s)
        w.insert(s);
    return w;
}

/* The compiler flags that the library's own build used for sanitizers, so
 * that the program can load the instrumented shared library. */
std::string sanitizer_flags()
{
#if defined(__SANITIZE_ADDRESS__)
    return " -fsanitize=address,undefined";
#else
    return "";
#endif
}

TEST_F(CApiInstalled, ProgramBuiltWithPkgConfigRunsTheErrorProtocol)
{
    std::string out;
    ASSERT_NO_FATAL_FAILURE(install());

    fs::path pcfile;
    for (const auto &entry : fs::recursive_directory_iterator(prefix))
        if (entry.path().filename() == "kestro.pc")
            pcfile = entry.path();
    ASSERT_FALSE(pcfile.empty()) << "kestro.pc was not installed";
    ASSERT_TRUE(fs::exists(prefix / "include" / "kestro.h"));
    ASSERT_TRUE(fs::exists(prefix / "include" / "kestro.hpp"));
    fs::path libdir = pcfile.parent_path().parent_path();

    /* the shared library exports the public functions and the try-level
     * functions of the PDF_TRY macros, nothing else */
    std::string symbols;
    ASSERT_EQ(run("nm -D --defined-only " + quote((libdir / "libkestro.so").string()),
                  dir / "nm.log", &symbols), 0) << symbols;
    std::istringstream lines(symbols);
    std::string line;
    int exported = 0;
    while (std::getline(lines, line)) {
        const std::string name = line.substr(line.find_last_of(' ') + 1);
        exported++;
        EXPECT_TRUE(name.rfind("PDF_", 0) == 0 || name == "pdf_jbuf" || name == "pdf_exit_try" ||
                    name == "pdf_catch" || name == "pdf_rethrow")
            << "exported: " << line;
    }
    EXPECT_GT(exported, 100);

    /* no path of the build machine in the library's data (__FILE__ in
     * internal error messages); a sanitizer build keeps the source paths
     * of its own reports there, as the compiler wrote them */
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const fs::path rodata = dir / "rodata.bin";
    ASSERT_EQ(run("objcopy -O binary --only-section=.rodata "
                  + quote((libdir / "libkestro.so").string()) + " " + quote(rodata.string()),
                  dir / "objcopy.log", &out), 0) << out;
    EXPECT_EQ(read_file(rodata).find(KESTRO_SOURCE_DIR), std::string::npos);
#endif

    const std::string src = std::string(KESTRO_SOURCE_DIR) + "/tests/kestro/capi/capi_errors.c";
    const fs::path exe = dir / "capi_errors";
    /* exported, so that the command substitution sees it too; the system's
     * package files stay visible for the dependencies, and kestro.pc itself
     * must name the prefix it was installed under */
    const std::string env = "export PKG_CONFIG_PATH=" + quote(pcfile.parent_path().string()) + ";";
    const std::string pkgconfig = "pkg-config --cflags --libs kestro";
    ASSERT_EQ(run(env + " pkg-config --variable=includedir kestro", dir / "pc.log", &out), 0);
    EXPECT_EQ(fs::weakly_canonical(out.substr(0, out.find('\n'))),
              fs::weakly_canonical(prefix / "include"))
        << out;

    /* strict C, every warning an error: the header is plain C */
    std::string compile = env + " cc -std=c11 -Wall -Wextra -pedantic -Werror" + sanitizer_flags()
        + " -o " + quote(exe.string()) + " " + quote(src) + " $(" + pkgconfig + ")";
    ASSERT_EQ(run(compile, dir / "cc.log", &out), 0) << compile << "\n" << out;

    std::string runcmd = "LD_LIBRARY_PATH=" + quote(libdir.string()) + " " + quote(exe.string());
    int rc = run(runcmd, dir / "run.log", &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("OK\n"), std::string::npos) << out;

    /* the same client linked against the archive: everything else it needs
     * comes from the private requirements of kestro.pc */
    const fs::path sexe = dir / "capi_errors_static";
    std::string scompile = env + " cc -std=c11 -Wall -Wextra -pedantic -Werror"
        + sanitizer_flags() + " -o " + quote(sexe.string()) + " " + quote(src)
        + " $(pkg-config --cflags kestro)"
        + " $(pkg-config --static --libs kestro | sed 's/-lkestro/-l:libkestro.a/')";
    ASSERT_EQ(run(scompile, dir / "scc.log", &out), 0) << scompile << "\n" << out;
    rc = run(quote(sexe.string()), dir / "srun.log", &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("OK\n"), std::string::npos) << out;
    std::string sldd;
    ASSERT_EQ(run("ldd " + quote(sexe.string()), dir / "sldd.log", &sldd), 0);
    EXPECT_EQ(sldd.find("libkestro"), std::string::npos) << sldd;

    /* the installed package holds the interface only: the library's
     * internal headers are not reachable */
    write_text(dir / "internal.c", "#include \"p_intern.h\"\nint main(void) { return 0; }\n");
    std::string icompile = env + " cc -c -o " + quote((dir / "internal.o").string()) + " "
        + quote((dir / "internal.c").string()) + " $(pkg-config --cflags kestro)";
    EXPECT_NE(run(icompile, dir / "icc.log", &out), 0) << out;
    EXPECT_NE(out.find("p_intern.h"), std::string::npos) << out;
    for (const auto &entry : fs::recursive_directory_iterator(prefix / "include"))
        EXPECT_TRUE(entry.path().filename() == "kestro.h" ||
                    entry.path().filename() == "kestro.hpp")
            << entry.path();

    /* the C++ binding from the same installation */
    const std::string cxxsrc =
        std::string(KESTRO_SOURCE_DIR) + "/tests/kestro/capi/binding_version.cpp";
    const fs::path cxxexe = dir / "binding_version";
    std::string cxxcompile = env + " c++ -std=c++17 -Wall -Wextra -Werror" + sanitizer_flags()
        + " -o " + quote(cxxexe.string()) + " " + quote(cxxsrc) + " $(" + pkgconfig + ")";
    ASSERT_EQ(run(cxxcompile, dir / "cxx.log", &out), 0) << cxxcompile << "\n" << out;
    rc = run("LD_LIBRARY_PATH=" + quote(libdir.string()) + " " + quote(cxxexe.string()),
             dir / "cxxrun.log", &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("OK\n"), std::string::npos) << out;

    /* the program runs against the installed shared library, not a copy
     * linked into it */
    std::string ldd;
    ASSERT_EQ(run("LD_LIBRARY_PATH=" + quote(libdir.string()) + " ldd " + quote(exe.string()),
                  dir / "ldd.log", &ldd), 0);
    EXPECT_NE(ldd.find((libdir / "libkestro.so").string()), std::string::npos) << ldd;

    /* one version, and exactly the libraries the shared library links:
     * each private requirement names a library it needs, and each library
     * it needs (beyond the C and C++ runtimes and the sanitizers) comes
     * from a private requirement */
    ASSERT_EQ(run(env + " pkg-config --modversion kestro", dir / "ver.log", &out), 0) << out;
    EXPECT_EQ(out, std::string(KESTRO_VERSION_STRING_CMAKE) + "\n");
    ASSERT_EQ(run(env + " pkg-config --print-requires-private kestro", dir / "req.log", &out), 0);
    const std::set<std::string> runtime = {"libc", "libm", "libstdc++", "libgcc_s", "libasan",
                                           "libubsan", "libpthread", "libdl", "libicudata"};
    std::set<std::string> required;
    for (const std::string &module : words(out)) {
        std::string libs;
        ASSERT_EQ(run("pkg-config --libs-only-l " + quote(module), dir / "mod.log", &libs), 0)
            << module;
        for (const std::string &flag : words(libs))
            if (!runtime.count("lib" + flag.substr(2)))
                required.insert("lib" + flag.substr(2));
    }
    std::string needed_text;
    ASSERT_EQ(run("objdump -p " + quote((libdir / "libkestro.so").string())
                  + " | sed -n 's/^ *NEEDED *\\(lib[^.]*\\)\\..*/\\1/p'",
                  dir / "needed.log", &needed_text), 0);
    std::set<std::string> needed;
    for (const std::string &lib : words(needed_text))
        if (!runtime.count(lib))
            needed.insert(lib);
    EXPECT_EQ(required, needed) << "kestro.pc's Requires.private against NEEDED";
}

/* find_package(kestro CONFIG) from the installed prefix: kestro::kestro and
 * kestro::kestro_static build and run the same client. */
TEST_F(CApiInstalled, CMakeClientFindsThePackage)
{
    std::string out;
    ASSERT_NO_FATAL_FAILURE(install());

    const std::string src = std::string(KESTRO_SOURCE_DIR) + "/tests/kestro/capi/capi_errors.c";
    const std::string client = std::string(KESTRO_SOURCE_DIR) + "/tests/kestro/capi/cmake_client";
    const fs::path build = dir / "client";
    std::string flags = sanitizer_flags();
    std::string configure = "cmake -S " + quote(client) + " -B " + quote(build.string())
        + " -G Ninja -DCMAKE_PREFIX_PATH=" + quote(prefix.string())
        + " -DCAPI_SOURCE=" + quote(src) + " -DCMAKE_C_FLAGS=" + quote(flags)
        + " -DCMAKE_CXX_FLAGS=" + quote(flags)
        + " -DCMAKE_EXE_LINKER_FLAGS=" + quote(flags);
    ASSERT_EQ(run(configure, dir / "cfg.log", &out), 0) << configure << "\n" << out;
    ASSERT_EQ(run("cmake --build " + quote(build.string()), dir / "cbuild.log", &out), 0) << out;

    /* the shared client finds the installed library through its run path */
    int rc = run(quote((build / "capi_shared").string()), dir / "crun.log", &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("OK\n"), std::string::npos) << out;
    std::string ldd;
    ASSERT_EQ(run("ldd " + quote((build / "capi_shared").string()), dir / "cldd.log", &ldd), 0);
    EXPECT_NE(ldd.find(prefix.string()), std::string::npos) << ldd;

    rc = run(quote((build / "capi_static").string()), dir / "csrun.log", &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("OK\n"), std::string::npos) << out;
    ASSERT_EQ(run("ldd " + quote((build / "capi_static").string()), dir / "csldd.log", &ldd), 0);
    EXPECT_EQ(ldd.find("libkestro"), std::string::npos) << ldd;
}

}  // namespace
