/*
 * Turns a caught exception into the sentence shown to the user, and a bare file name into its path
 * in the cache folder.
 */
#include "editor/domain/models/EditorModelSupport.hpp"

#include <QDir>
#include <QStandardPaths>

#include <stdexcept>

namespace klipo {

std::string errorDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

// The error must hold an exception, since rethrowing a null pointer is undefined. Only the file's
// name is shown, not its folder; other errors fall through to errorDescription.
std::string saveErrorDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::filesystem::filesystem_error& failure) {
        return "Could not write " + failure.path1().filename().string() + ": " + failure.code().message() + ".";
    } catch (...) {
        return errorDescription(std::current_exception());
    }
}

std::filesystem::path cachedFileURL(std::string_view fileName) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return std::filesystem::path(folder.toStdString()) / "Klipo" / fileName;
}

}  // namespace klipo
