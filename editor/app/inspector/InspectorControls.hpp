#pragma once

#include <QComboBox>
#include <QIcon>
#include <QPushButton>
#include <QToolButton>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/theme/RGBAColor.hpp"
#include "editor/app/editing/PictureFileCheck.hpp"
#include "editor/design/ControlTheme.hpp"
#include "editor/design/Typography.hpp"

class QLabel;
class QVBoxLayout;

namespace klipo {

class ThemedLabel;

// Shared pieces of the inspector's cards. Every text from a document is
// shown as plain text.
namespace Inspector {
ThemedLabel* caption(const QString& text, QWidget* parent = nullptr);
QWidget* divider(double opacity = 0.35, QWidget* parent = nullptr);
QWidget* row(std::vector<QWidget*> widgets, int spacing = 8, QWidget* parent = nullptr);
// A vertical layout on `owner`, edge to edge.
QVBoxLayout* stack(QWidget* owner, int spacing);
// Escapes a tooltip so a document's "<b>" shows as typed.
QString plainTooltip(const QString& text);
QColor toQColor(const RGBAColor& color);
// A symbol as an icon in `widget`'s label colour, light or dark.
QIcon symbolIcon(const QString& name, const QWidget* widget);
// The colour in sRGB components; black when it has none.
RGBAColor rgba(const QColor& color);
// The extensions of every picture format the renderer reads: what the
// picture file fields offer.
QStringList pictureExtensions();
// A check of the picture a file field names, read on the process's thread
// pool and answered through the event loop: a picture can take seconds.
std::unique_ptr<PictureFileCheck> pictureFileCheck();
}  // namespace Inspector

// A borderless button showing one of the design system's symbols in a
// theme colour; its accessible name says what it does.
class SymbolButton : public QToolButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, const QString& accessibleName, int size = 16, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    void setColorRole(Color ControlTheme::*role);
    QSize sizeHint() const override { return {size_ + 6, size_ + 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    int size_;
    Color ControlTheme::*role_ = &ControlTheme::secondaryColor;
};

// A labelled pop-up of (label, tag) rows that reports only the user's
// choices: setSelection() never writes anything back.
class Picker : public QWidget {
    Q_OBJECT
public:
    using Row = std::pair<QString, QVariant>;
    Picker(const QString& label, std::vector<Row> rows, QWidget* parent = nullptr);
    // The rows are replaced only when they differ, so an open menu survives.
    void setRows(std::vector<Row> rows);
    // A value matching no row shows no row selected.
    void setSelection(const QVariant& value);
    QVariant selection() const;
    QComboBox* box() const { return box_; }
    int count() const { return box_->count(); }
signals:
    void chosen(const QVariant& value);

private:
    QComboBox* box_;
    std::vector<Row> rows_;
};

// A swatch that opens the colour dialog; the colour changes live while the
// dialog is open and Cancel puts the colour back.
class ColorWell : public QWidget {
    Q_OBJECT
public:
    ColorWell(const QString& title, bool showsAlpha, QWidget* parent = nullptr);
    void setColor(const RGBAColor& color);
    RGBAColor color() const { return color_; }
    QToolButton* swatch() const { return swatch_; }
signals:
    void colorEdited(const RGBAColor& color);

private:
    void choose();
    RGBAColor color_ = RGBAColor::black;
    bool showsAlpha_;
    QToolButton* swatch_;
};

// A file chosen with the open dialog, shown by its name; the path is stored
// as the dialog delivered it and never opened here. A check its owner gives
// may name a problem with the file, shown under the name.
class FilePathField : public QWidget {
    Q_OBJECT
public:
    FilePathField(const QString& label, QStringList allowed, QWidget* parent = nullptr);
    // Asked again on every `setPath`, also for the same path (the file may
    // have changed): empty when the file is fine, else why it is not.
    using Check = std::function<QString(const QString& path)>;
    void setCheck(Check check) { check_ = std::move(check); }
    void setPath(const QString& path);
    QString path() const { return path_; }
    void setAllowed(QStringList allowed) { allowed_ = std::move(allowed); }
    // The dialog's filter: each extension in lower and upper case, since
    // file names on Linux match case-sensitively; empty allows all files.
    static QString filter(const QStringList& allowed);
    // The absolute path of the chosen file, or empty when cancelled. The
    // dialog opens in `folder` when one is given.
    static QString choose(const QStringList& allowed, QWidget* parent = nullptr, const QString& folder = QString());
    // The dialog the field opens; tests replace it.
    using Chooser = std::function<QString(const QStringList&, QWidget*)>;
    void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }
    // Where the dialog opens until the user has chosen a file with one this
    // session (the open composition's folder); none leaves the dialog's own.
    using Folder = std::function<std::optional<std::filesystem::path>()>;
    void setDefaultFolder(Folder folder) { defaultFolder_ = std::move(folder); }
    QString shownName() const;
    // "Could not be read", with the reason as its tooltip, while the check
    // names a problem.
    ThemedLabel* problemLabel() const { return problem_; }
    QPushButton* chooseButton() const { return choose_; }
    QToolButton* clearButton() const { return clear_; }
signals:
    void pathEdited(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    QString path_;
    QStringList allowed_;
    Chooser chooser_;
    Folder defaultFolder_;
    Check check_;
    QLabel* name_;
    ThemedLabel* problem_;
    QPushButton* choose_;
    QToolButton* clear_;
};

}  // namespace klipo
