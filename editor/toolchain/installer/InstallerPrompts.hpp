#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace klipo {

// A modal alert of the installer. Texts are UTF-8.
struct InstallerAlert {
    enum class Style { warning, informational };
    Style style = Style::warning;
    std::string message;
    std::string informativeText;
    // Empty: the platform's single default button.
    std::string button;

    bool operator==(const InstallerAlert&) const = default;
};

// What the installer asks of the user. The application shows these as modal
// dialogs on its main thread and returns when they are closed.
class InstallerPrompts {
public:
    virtual ~InstallerPrompts() = default;
    virtual void showAlert(const InstallerAlert& alert) = 0;
    // A single folder (no files); absent when the user cancels.
    virtual std::optional<std::filesystem::path> chooseFolder(const std::string& confirmButton,
                                                              const std::string& message) = 0;
};

}  // namespace klipo
