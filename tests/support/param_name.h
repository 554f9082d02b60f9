#pragma once
// A parameterised test's name made of its row's words: "a slot follows it: the slot's"
// names the case "ASlotFollowsItTheSlotS", so that a table's rows read as sentences in
// the source and still give gtest the letters and digits it accepts.
#include <cctype>
#include <string>

inline std::string testNameOf(const char *words) {
    std::string name;
    bool upper = true;
    for (const char *c = words; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}
