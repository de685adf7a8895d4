/*
 * Exercises the layering checker on file lists built in memory, without reading a source tree or a
 * Qt installation. A table of single includes goes through checkLayering one row at a time, and
 * separate tests cover cycles, the mapping of paths to folders, the include parser and Qt headers
 * missing from the index. Messages are compared word for word, so a changed rule text or layer
 * name in the checker has to be changed here as well.
 */
#include "tests/layering/LayeringRules.hpp"

#include <gtest/gtest.h>

namespace klipo::layering {
namespace {

// Bare Qt class headers as the installed include folder would map them.
QtModules fixtureQt() {
    // Only the classes the cases need. The widget classes must be listed: a bare "QWidget" missing
    // here would count as plain Qt, and the cases that expect the widgets message would fail.
    QtModules qt;
    qt.moduleOfHeader = {{"QObject", "QtCore"},           {"QTimer", "QtCore"},   {"QAudioSink", "QtMultimedia"},
                         {"QWidget", "QtWidgets"},        {"QImage", "QtGui"},    {"QSvgWidget", "QtSvgWidgets"},
                         {"QOpenGLWidget", "QtOpenGLWidgets"}};
    return qt;
}

SourceFile file(std::string path, std::string header, bool angled) {
    return {std::move(path), {{1, std::move(header), angled}}};
}

// One include each; whether it breaks a rule, and the rule's words.
struct Case {
    // Both paths start at the repository root, as scanSources and project includes write them. The
    // path alone decides the layer, and no such file needs to exist.
    const char* path;
    const char* header;
    bool angled;
    const char* rule;  // nullptr when allowed
};
// A row's angled flag matters: project headers are quoted, and an angled one would be judged as an
// outside library and pass unless a library prefix matched. The path picks the wording too: GL is
// refused in render/image by folder but in editor/app by layer, since its row lists only the
// render layer.
const Case cases[] = {
    // Core and kit: nothing above the core, no Qt, no media, no drawing, no GL.
    {"core/theme/Easing.cpp", "render/image/Image.hpp", false, "the core library must not include the render library"},
    {"core/composition/Lint.cpp", "QObject", true, "Qt is not for the core library"},
    {"core/composition/Lint.hpp", "QtCore/QString", true, "Qt is not for the core library"},
    {"core/project/Bundle.cpp", "libavformat/avformat.h", true, "FFmpeg is not for the core library"},
    {"core/theme/Brand.cpp", "cairo.h", true, "Cairo is not for the core library"},
    {"core/support/Digest.cpp", "xxhash.h", true, "xxHash is not for the core library"},
    {"core/geometry/Geo.cpp", "GL/gl.h", true, "GL is not for the core library"},
    {"core/geometry/Geo.cpp", "EGL/egl.h", true, "GL is not for the core library"},
    {"core/tests/theme/EasingTests.cpp", "render/image/Image.hpp", false,
     "the core library must not include the render library"},
    {"core/theme/Easing.cpp", "core/support/JsonReader.hpp", false, nullptr},
    {"core/support/Text.cpp", "unicode/brkiter.h", true, nullptr},
    {"core/support/NumberText.cpp", "fmt/format.h", true, nullptr},
    {"kit/driver/Driver.cpp", "render/media/VideoWriter.hpp", false,
     "the recording kit must not include the render library"},
    {"kit/driver/Driver.cpp", "QTimer", true, "Qt is not for the recording kit"},
    {"kit/driver/Driver.cpp", "core/flow/FlowSpec.hpp", false, nullptr},
    {"core/flow/FlowSpec.cpp", "kit/driver/Driver.hpp", false, "the core library must not include the recording kit"},
    // Only the JSON layer's sources see the parser.
    {"core/support/JsonNode.cpp", "nlohmann/json.hpp", true, nullptr},
    {"core/theme/Easing.cpp", "nlohmann/json.hpp", true,
     "nlohmann-json is not for core/theme (only core/support/Json, core/tests/support/Json)"},
    // Render: no Qt; GL only in the 3D renderer; the engine knows no documents.
    {"render/media/Reader.cpp", "QImage", true, "Qt is not for the render library"},
    {"render/image/Image.cpp", "GL/gl.h", true, "GL is not for render/image (only render/devicescene)"},
    {"render/devicescene/Scene.cpp", "GL/gl.h", true, nullptr},
    {"render/devicescene/Scene.cpp", "EGL/eglext.h", true, nullptr},
    {"render/image/Image.cpp", "pixman.h", true, nullptr},
    {"render/composition/Digest.cpp", "xxhash.h", true, nullptr},
    {"render/image/Image.cpp", "core/theme/RGBAColor.hpp", false, nullptr},
    {"render/image/Image.cpp", "core/composition/LayerEffect.hpp", false,
     "the image engine uses only core/support, core/geometry and core/theme"},
    {"render/image/Image.cpp", "render/assets/ResourceLocator.hpp", false,
     "the image engine uses only core/support, core/geometry and core/theme"},
    {"render/composition/Effects.cpp", "core/composition/LayerEffect.hpp", false, nullptr},
    {"render/media/Reader.cpp", "editor/domain/Model.hpp", false,
     "the render library must not include the editor's domain and toolchain"},
    {"render/media/Reader.cpp", "player/Player.hpp", false, "the render library must not include the preview player"},
    {"render/media/Reader.cpp", "render/tests/support/MediaTestSupport.hpp", false, "library code includes test code"},
    {"render/tests/media/ReaderTests.cpp", "render/tests/support/MediaTestSupport.hpp", false, nullptr},
    // Player, domain and toolchain: Qt Core and Multimedia, never widgets.
    {"player/PreviewPlayer.cpp", "QAudioSink", true, nullptr},
    {"player/PreviewPlayer.cpp", "QWidget", true,
     "Qt Widgets only in editor/design, editor/timeline and editor/app, not in the preview player"},
    {"player/PreviewPlayer.cpp", "render/media/Reader.hpp", false, nullptr},
    {"editor/domain/Model.cpp", "QObject", true, nullptr},
    {"editor/domain/Model.cpp", "QtWidgets/QWidget", true,
     "Qt Widgets only in editor/design, editor/timeline and editor/app, not in the editor's domain and toolchain"},
    {"editor/toolchain/Installer.cpp", "QSvgWidget", true,
     "Qt Widgets only in editor/design, editor/timeline and editor/app, not in the editor's domain and toolchain"},
    {"editor/toolchain/staging/Stage.cpp", "archive.h", true, nullptr},
    {"render/media/Reader.cpp", "archive.h", true, "libarchive is not for the render library"},
    {"editor/domain/Model.cpp", "editor/design/Theme.hpp", false,
     "the editor's domain and toolchain must not include the editor's design system and app"},
    {"editor/newfolder/Thing.cpp", "QWidget", true,
     "Qt Widgets only in editor/design, editor/timeline and editor/app, not in the editor's domain and toolchain"},
    // Design system and app: everything.
    {"editor/design/Slider.cpp", "QWidget", true, nullptr},
    {"editor/design/gallery/Gallery.cpp", "QOpenGLWidget", true, nullptr},
    {"editor/app/MainWindow.cpp", "editor/domain/Model.hpp", false, nullptr},
    {"editor/app/MainWindow.cpp", "GL/gl.h", true, "GL is not for the editor's design system and app"},
    {"editor/app/MainWindow.cpp", "core/composition/CompositionSpec.hpp", false, nullptr},
    {"editor/app/tests/MainWindowTests.cpp", "QWidget", true, nullptr},
};

// Each row is checked in a call of its own. One include makes at most one edge, so no cycle can
// arise and a row yields one finding or none.
TEST(LayeringRules, EachIncludeIsJudgedByItsLayersRow) {
    for (const auto& c : cases) {
        // Names the row in any failure below, as all rows share the same assertions.
        SCOPED_TRACE(std::string(c.path) + " includes " + c.header);
        auto findings = checkLayering({file(c.path, c.header, c.angled)}, fixtureQt());
        if (!c.rule) {
            // The message is evaluated only when the expectation fails, and then the list is not
            // empty, so front() is valid.
            EXPECT_TRUE(findings.empty()) << describe(findings.front());
            continue;
        }
        // An ASSERT, because the next line indexes the list. Its failure leaves the whole test, so
        // later rows are not run.
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0], (Finding{c.path, 1, c.header, c.rule}));
    }
}

// Covers the graph side of checkLayering. All the includes here stay within core, so no layer rule
// applies and any finding comes from findCycles.
TEST(LayeringRules, FoldersIncludingEachOtherAreACycleButCompositionAndChoreography) {
    auto findingsOf = [](std::vector<SourceFile> files) { return checkLayering(files, fixtureQt()); };

    // Each folder includes the other, which makes a group equal to the allowed pair.
    EXPECT_TRUE(findingsOf({file("core/composition/Placement.cpp", "core/choreography/Author.hpp", false),
                            file("core/choreography/Author.hpp", "core/composition/Spec.hpp", false)})
                    .empty());

    auto twoWay = findingsOf({file("core/captions/Author.hpp", "core/effects/Spec.hpp", false),
                              file("core/effects/Spec.hpp", "core/captions/Narration.hpp", false)});
    ASSERT_EQ(twoWay.size(), 1u);
    // One finding for the pair, not one for each direction. It is shown at the captions file
    // because that folder sorts first in the group.
    EXPECT_EQ(twoWay[0], (Finding{"core/captions/Author.hpp", 1, "core/effects/Spec.hpp",
                                  "folders include each other: core/captions, core/effects"}));

    // Around a loop of three, the allowed pair inside it included.
    auto loop = findingsOf({file("core/composition/Spec.cpp", "core/choreography/Author.hpp", false),
                            file("core/choreography/Author.cpp", "core/composition/Spec.hpp", false),
                            file("core/choreography/Motion.hpp", "core/typography/Phases.hpp", false),
                            file("core/typography/Phases.hpp", "core/composition/Layer.hpp", false)});
    // Choreography is visited first and gets index 0. Composition reaches back to it, and
    // typography reaches composition, still on the stack, so all three leave as one group. That
    // group differs from the allowed pair and is reported once, its names in sorted order.
    ASSERT_EQ(loop.size(), 1u);
    EXPECT_EQ(loop[0].rule, "folders include each other: core/choreography, core/composition, core/typography");

    // Tests may reach across folders both ways.
    EXPECT_TRUE(findingsOf({file("core/tests/captions/AuthorTests.cpp", "core/effects/Spec.hpp", false),
                            file("core/effects/Spec.hpp", "core/captions/Narration.hpp", false)})
                    .empty());
    // A folder including itself is no cycle.
    EXPECT_TRUE(findingsOf({file("core/theme/A.hpp", "core/theme/B.hpp", false),
                            file("core/theme/B.hpp", "core/theme/A.hpp", false)})
                    .empty());
}

// unitOf works on the text of the path alone, so these files need not exist.
TEST(LayeringRules, FilesBelongToTheirFolderAndTestsToTheFolderTheyTest) {
    struct UnitCase {
        const char* path;
        const char* unit;
        bool test;
    };
    // The rows cover its separate branches: a tests folder directly under core, render or kit
    // gives way to the folder after it, a tests folder deeper in the editor only sets the flag,
    // and player stays one unit however deep the file lies.
    const UnitCase units[] = {
        {"core/composition/CompositionSpec.hpp", "core/composition", false},
        {"core/tests/composition/CompositionSpecTests.cpp", "core/composition", true},
        {"render/tests/support/MediaTestSupport.hpp", "render/support", true},
        {"kit/tests/doubles/DriverRig.cpp", "kit/doubles", true},
        {"editor/design/gallery/DesignGallery.cpp", "editor/design", false},
        {"editor/toolchain/tests/InstallerTests.cpp", "editor/toolchain", true},
        {"player/PreviewPlayer.cpp", "player", false},
        {"player/clock/Clock.cpp", "player", false},
    };
    for (const auto& u : units) {
        // The path is added to both messages because the loop sets no trace.
        Unit unit = unitOf(u.path);
        EXPECT_EQ(unit.name, u.unit) << u.path;
        EXPECT_EQ(unit.test, u.test) << u.path;
    }
}

TEST(LayeringRules, ReadsIncludeLinesAsThePreprocessorDoes) {
    auto includes = parseIncludes(
        "#pragma once\n"
        "#include <vector>\n"
        "  #  include \"core/theme/Easing.hpp\"\n"
        "// #include <QWidget> is a comment here\n"
        "#define X 1\n"
        "#include <QtWidgets/QWidget> // trailing comment\n");
    // Comparing whole lists also shows that nothing extra was picked up. Blanks around the '#' and
    // the comment after the closing bracket leave no trace in the header.
    EXPECT_EQ(includes, (std::vector<Include>{{2, "vector", true},
                                              {3, "core/theme/Easing.hpp", false},
                                              {6, "QtWidgets/QWidget", true}}));
}

// An empty QtModules stands for a machine where no Qt folder was indexed, which leaves qtFamily
// only the spelling to go by.
TEST(LayeringRules, BareQtHeadersAreNamedByTheirModuleEvenWhenNotListed) {
    // Without the installed index a bare Q header still counts as Qt.
    auto findings = checkLayering({file("core/theme/Easing.cpp", "QString", true)}, QtModules{});
    // Stops here on failure, since the next line reads the first finding.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule, "Qt is not for the core library");
    // The counterpart: "queue" starts with a small q, so it is not Qt, and it matches no library
    // prefix either. A looser spelling test would refuse a standard header.
    EXPECT_TRUE(checkLayering({file("core/theme/Easing.cpp", "queue", true)}, QtModules{}).empty());
}

}  // namespace
}  // namespace klipo::layering
