/* Replays saved fuzz inputs through a fuzz target's entry point: each
 * argument is a file or a directory of files. */
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

static int replay(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::vector<char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(d.data()), d.size());
    return 1;
}

int main(int argc, char **argv)
{
    int n = 0;
    for (int i = 1; i < argc; i++) {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto &e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file())
                    n += replay(e.path());
        } else {
            n += replay(p);
        }
    }
    std::printf("%d inputs replayed\n", n);
    return n > 0 ? 0 : 1;
}
