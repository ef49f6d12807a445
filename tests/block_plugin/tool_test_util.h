// Helpers of the block-tool tests: the Block dictionaries of a saved file,
// read through qpdf's JSON output.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plughost_runner.h"

namespace tooltest {

struct SavedBlock {
    std::vector<double> rect;
    Json dict;
};

inline std::string Run(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.append(buffer, n);
    return out;
}

// The objects of a file as qpdf shows them in its JSON form.
class QpdfObjects {
public:
    explicit QpdfObjects(const std::string& path)
    {
        const std::string text = Run("qpdf --json=2 --json-key=qpdf '" + path + "'");
        root = ParseJson(text);
    }
    const Json& Objects() const { return root["qpdf"].items.at(1); }
    // An object, following a reference ("7 0 R").
    const Json& Resolve(const Json& value) const
    {
        if (value.type == Json::kString && value.text.size() > 2 &&
            value.text.compare(value.text.size() - 2, 2, " R") == 0) {
            const Json& obj = Objects()["obj:" + value.text];
            return obj["value"];
        }
        return value;
    }
    const Json& Page(int index) const
    {
        const Json& trailer = Objects()["trailer"]["value"];
        const Json& catalog = Resolve(trailer["/Root"]);
        const Json& pages = Resolve(catalog["/Pages"]);
        return Resolve(pages["/Kids"].items.at(index));
    }
    // The Blocks of a page by name; empty when the page has none.
    std::map<std::string, SavedBlock> Blocks(int page) const
    {
        std::map<std::string, SavedBlock> out;
        const Json& piece = Resolve(Page(page)["/PieceInfo"]);
        const Json& kestro = Resolve(piece["/Kestro"]);
        const Json& priv = Resolve(kestro["/Private"]);
        const Json& blocks = Resolve(priv["/Blocks"]);
        for (const auto& member : blocks.members) {
            const Json& dict = Resolve(member.second);
            SavedBlock b;
            for (const Json& n : Resolve(dict["/Rect"]).items)
                b.rect.push_back(n.number);
            b.dict = dict;
            const std::string& key = member.first;
            out[!key.empty() && key[0] == '/' ? key.substr(1) : key] = b;
        }
        return out;
    }

private:
    Json root;
};

}  // namespace tooltest
