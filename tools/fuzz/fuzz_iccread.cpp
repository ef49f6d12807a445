/* libFuzzer target: the ICC profile reader over arbitrary bytes. */
#include <cstddef>
#include <cstdint>

#include "p_iccread.h"

// A profile that reads without error is searched for one tag, read tag by tag and then as a whole,
// and lastly has its first tag linked, unread and deleted, in that order.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pdf_icc_file file;
    file.start = data;
    file.end = size;
    pdf_icc_reader profile;
    if (profile.read(&file, 0) != 0)
        return 0;
    profile.find_tag(pdf_str2tag("desc"));
    for (size_t i = 0; i < profile.tags.size(); i++)
        profile.read_tag(profile.tags[i].sig);
    profile.read_all_tags();
    if (!profile.tags.empty()) {
        // Held by value, so the calls below do not refer into the tag list.
        icSignature first = profile.tags[0].sig;
        profile.link_tag(pdf_str2tag("zzz1"), first);
        profile.unread_tag(first);
        profile.delete_tag(first);
    }
    return 0;
}
