#include <gtest/gtest.h>

#include <QSignalSpy>

#include <map>

#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

using namespace testing;
using Model = CompositionEditorModel;

// A 1920 × 1080 scene showing "a.png" at half the output's height.
struct ContentSizeTest : public ::testing::Test {
    void SetUp() override {
        CompositionLayer layer;
        ImageContent image;
        image.path = "a.png";
        image.heightFraction = 0.5;
        layer.content = {image};
        bundle = h.writeBundle(composition({scene(3, std::nullopt, {layer})}));
        writeText(bundle / "a.png", "800 × 400");
        writeText(bundle / "b.png", "300 × 600");
        h.openBundle(bundle);
        h.model->setPictureSizeReader([this](const std::filesystem::path& file, std::stop_token) {
            read.push_back(file.filename().string());
            return sizes[file.filename().string()];
        });
    }
    LogicalSize measured() { return h.model->layerContentSize(0, 0); }
    void choose(const std::string& path) {
        h.model->updateImage(0, 0, [&](ImageContent& image) { image.path = path; });
    }

    EditorHarness h;
    std::filesystem::path bundle;
    std::map<std::string, std::optional<LogicalSize>> sizes{{"a.png", LogicalSize{800, 400}},
                                                            {"b.png", LogicalSize{300, 600}}};
    std::vector<std::string> read;
};

// The inspector asks for an image layer's size as it draws: the answer comes
// at once, from what is known, and the picture's header is read on the
// background work, whose answer lands later and says so.
TEST_F(ContentSizeTest, APicturesSizeIsReadAwayFromTheModelAndTheLayerKeepsItsLastSizeMeanwhile) {
    QSignalSpy landed(h.model.get(), &Model::contentSizesChanged);
    EXPECT_EQ(measured(), LogicalSize{}) << "nothing known yet";
    EXPECT_TRUE(read.empty()) << "read on the model's thread";
    h.settle();
    EXPECT_EQ(read, std::vector<std::string>{"a.png"});
    EXPECT_EQ(landed.count(), 1);
    EXPECT_EQ(measured(), (LogicalSize{1080, 540}));

    choose("b.png");
    EXPECT_EQ(measured(), (LogicalSize{1080, 540})) << "the last size, while the new picture is read";
    EXPECT_EQ(measured(), (LogicalSize{1080, 540}));
    h.settle();
    EXPECT_EQ(read, (std::vector<std::string>{"a.png", "b.png"})) << "asked twice, read once";
    EXPECT_EQ(measured(), (LogicalSize{270, 540}));

    // Back to a picture read before: known at once, not read again.
    choose("a.png");
    EXPECT_EQ(measured(), (LogicalSize{1080, 540}));
    h.settle();
    EXPECT_EQ(read.size(), 2u);

    // The same file changed is read again; one that cannot tell measures (0, 0).
    sizes["a.png"] = std::nullopt;
    writeText(bundle / "a.png", "damaged now");
    measured();
    h.settle();
    EXPECT_EQ(read.size(), 3u);
    EXPECT_EQ(measured(), LogicalSize{});
}

}  // namespace
}  // namespace klipo
