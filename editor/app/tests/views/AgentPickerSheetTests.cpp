/*
 * Tests the agent picker sheet as real widgets over a real installer and model, kept inside a
 * scratch folder. Each test builds a SheetRig, which creates the home folder, then the installer,
 * the model and the sheet, each resting on the one before. Clicks on the sheet's rows are checked
 * against both the row and the model's selection.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLayout>
#include <QScrollArea>
#include <QSettings>
#include <QTest>

#include "editor/app/views/AgentPickerSheet.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/toolchain/installer/CLIInstaller.hpp"
#include "editor/toolchain/installer/InstallerPrompts.hpp"
#include "editor/toolchain/installer/TemporaryFolder.hpp"
#include "editor/toolchain/sheet/AgentPickerModel.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

// Answers for a user who is not there: alerts are swallowed, and choosing a folder gives none, as
// if cancelled.
struct NoPrompts : InstallerPrompts {
    void showAlert(const InstallerAlert&) override {}
    std::optional<fs::path> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
};

// The sheet over a scratch home where Claude Code and Codex are present.
struct SheetRig {
    // The members are declared in order of dependence and so destroyed in reverse: the sheet goes
    // before its model, the model before its installer, and the scratch folder last.
    TemporaryFolder root{fs::temp_directory_path(), "klipo-sheet-test-"};
    NoPrompts prompts;
    QSettings settings{QString::fromStdString((root.path() / "settings.ini").string()), QSettings::IniFormat};
    std::unique_ptr<CLIInstaller> installer;
    std::unique_ptr<AgentPickerModel> model;
    std::unique_ptr<AgentPickerSheet> sheet;

    SheetRig() {
        // Each place set here lies under the scratch folder, which keeps the agents installed on
        // the machine running the test out of the result.
        ToolchainPlaces places;
        places.home = root.path() / "home";
        places.systemRoot = root.path() / "root";
        places.systemBin = root.path() / "bin";
        places.temporaryFolder = root.path();
        // These two folders are what makes Claude Code and Codex count as present. The other six
        // agents have none and show as absent.
        fs::create_directories(places.home / ".claude");
        fs::create_directories(places.home / ".codex");
        installer = std::make_unique<CLIInstaller>(CLIInstaller::Services{places, &prompts, nullptr, nullptr, &settings});
        model = std::make_unique<AgentPickerModel>(*installer, AgentPickerModel::Bindings{});
        sheet = std::make_unique<AgentPickerSheet>(*model);
        model->show();
    }
};

}  // namespace

TEST(AgentPickerSheet, LaysOutTitleListAndButtonsWithinItsMargins) {
    SheetRig rig;
    AgentPickerSheet& sheet = *rig.sheet;
    EXPECT_EQ(sheet.width(), 440);
    EXPECT_EQ(sheet.layout()->contentsMargins(), QMargins(22, 22, 22, 22));
    const ThemedLabel* title = nullptr;
    for (auto* label : sheet.findChildren<ThemedLabel*>())
        if (label->text() == "Set up Klipo in your agents") title = label;
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font().pixelSize(), 16);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    // The list is as tall as its eight rows, which stay within the 260-point
    // cap; past it the list would scroll.
    const int rows = sheet.checklist().widget()->sizeHint().height();
    // Equal minimum and maximum heights fix the list at the height of its rows.
    EXPECT_EQ(sheet.checklist().maximumHeight(), rows);
    EXPECT_EQ(sheet.checklist().minimumHeight(), rows);
    EXPECT_LE(rows, 260);
    EXPECT_EQ(sheet.checklist().verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

TEST(AgentPickerSheet, RowsAreWholeButtonsAndAbsentAgentsAreFadedNotChecked) {
    SheetRig rig;
    AgentPickerSheet& sheet = *rig.sheet;
    EXPECT_TRUE(sheet.findChildren<QCheckBox*>().empty());
    int rows = 0;
    for (const DetectedAgent& agent : rig.model->agents()) {
        SCOPED_TRACE(agent.id);
        AgentRow* row = sheet.row(agent.id);
        ASSERT_NE(row, nullptr);
        ++rows;
        const bool present = agent.id == "claude" || agent.id == "codex";
        EXPECT_EQ(row->isEnabled(), present);
        EXPECT_EQ(row->isChecked(), present);
        EXPECT_DOUBLE_EQ(row->contentOpacity(), present ? 1.0 : 0.4);
        EXPECT_EQ(row->accessibleName().toStdString(), agent.label);
    }
    EXPECT_EQ(rows, 8);

    // Shown first so that the row has its laid-out size, from which the click's position is worked
    // out.
    sheet.show();
    AgentRow& claude = *sheet.row("claude");
    // Anywhere in the row, the empty middle too.
    QTest::mouseClick(&claude, Qt::LeftButton, {}, QPoint(claude.width() / 2, claude.height() / 2));
    // The row started checked, so the first click clears it and the second checks it again. The
    // model and the row must agree.
    EXPECT_FALSE(rig.model->isSelected("claude"));
    EXPECT_FALSE(claude.isChecked());
    QTest::mouseClick(&claude, Qt::LeftButton);
    EXPECT_TRUE(claude.isChecked());
    AgentRow& cursor = *sheet.row("cursor");
    // Cursor is absent and its row disabled, so the click must change neither the model nor the
    // row.
    QTest::mouseClick(&cursor, Qt::LeftButton);
    EXPECT_FALSE(rig.model->isSelected("cursor"));
    EXPECT_FALSE(cursor.isChecked());
}

}  // namespace klipo
