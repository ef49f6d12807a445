// One form down the whole road, for the survey of forms (forms_survey.sh):
// the forms plug-in converts every field through plughost and saves, the
// library fills every Text Block, every shown text field with a value of its
// own ("Zq1", "Zö2", "Zq3", "Zß4", ...: every other one with a letter beyond
// ASCII), and the preview runs on the converted file.
//     forms_road FORM WORK-DIR
// Prints one line: "right" when every value comes out right, else "wrong"
// (or "unread" when qpdf can't read the form), then the text fields, the
// Text Blocks filled, the values checked and the kinds of problems found
// with their counts; the problems themselves go to standard error.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "forms_test_util.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: forms_road FORM WORK-DIR\n");
        return 2;
    }
    const std::string form = std::filesystem::absolute(argv[1]).string();
    const std::string dir = std::filesystem::absolute(argv[2]).string();
    std::filesystem::create_directories(dir);
    try {
        const std::vector<formstest::RoadValue> values = formstest::SurveyValues(formstest::FormWidgets(form));
        const formstest::RoadReport r = formstest::WholeRoad(form, values, dir);
        std::map<std::string, int> kinds;
        for (const formstest::RoadProblem& p : r.problems) {
            // A failed fill by its error number.
            const std::string number = p.detail.substr(0, p.detail.find(' '));
            const bool numbered = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
            ++kinds[p.kind + (p.kind == "fill" && numbered ? " " + number : "")];
            std::cerr << formstest::Describe(p) << "\n";
        }
        std::string said;
        for (const auto& [kind, n] : kinds)
            said += (said.empty() ? "" : ",") + kind + ":" + std::to_string(n);
        std::printf("%s\t%zu\t%d\t%d\t%s\n", r.problems.empty() ? "right" : "wrong", values.size(), r.blocks,
                    r.values, said.empty() ? "-" : said.c_str());
    } catch (const std::exception& e) {
        std::printf("unread\t-\t-\t-\t%s\n", e.what());
        return 1;
    }
    return 0;
}
