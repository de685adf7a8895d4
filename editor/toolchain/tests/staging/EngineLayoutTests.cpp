/*
 * Checks by table how EngineLayout::memberComponents splits a member path, or refuses it by
 * returning no value.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/toolchain/staging/EngineLayout.hpp"

namespace klipo {

TEST(EngineLayout, MemberPathsOutsideTheEngineAreRefused) {
    struct Case {
        std::string path;
        bool accepted;
        // Compared only for accepted paths. There 0 means an empty list, as for "./", not a
        // refusal.
        std::size_t components;
    };
    // Makes 41 components of harmless names, so the depth is what gets refused. The table accepts
    // 3 and refuses 41, and doesn't pin the limit between them.
    std::string deep = "Klipo_klipo.bundle";
    for (int i = 0; i < 40; ++i) deep += "/d";
    const Case cases[] = {
        {"klipo", true, 1},
        {"./klipo", true, 1},
        {"Klipo_klipo.bundle/", true, 1},
        {"./KlipoRender_KlipoRender.bundle/looks/default.json", true, 3},
        {".", true, 0},
        {"./", true, 0},
        {"", false, 0},
        {"../x", false, 0},
        {"/etc/x", false, 0},
        {"/klipo", false, 0},
        {"Klipo_klipo.bundle/../../x", false, 0},
        {"Klipo_klipo.bundle/./a", false, 0},
        {"Klipo_klipo.bundle//a", false, 0},
        {"klipo/inside", false, 0},
        {"notes.txt", false, 0},
        {"klipo2", false, 0},
        {deep, false, 0},
    };
    for (const auto& c : cases) {
        auto parts = EngineLayout::memberComponents(c.path);
        EXPECT_EQ(parts.has_value(), c.accepted) << c.path;
        if (parts && c.accepted) {
            EXPECT_EQ(parts->size(), c.components) << c.path;
        }
    }
}

}  // namespace klipo
