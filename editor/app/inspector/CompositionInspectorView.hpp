#pragma once

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>

#include "editor/app/editing/InspectorRules.hpp"

class QScrollArea;
class QVBoxLayout;

namespace klipo {

class CompositionEditorModel;
class InspectorSectionView;
class SymbolButton;
class ThemedLabel;
struct ControlTheme;

// Names what the column inspects; the close button goes back to General.
class InspectorSelectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit InspectorSelectionHeader(QWidget* parent = nullptr);
    void show(const QString& title, const QString& subtitle, bool closable);
    QString title() const;
    QString subtitle() const;
    SymbolButton* closeButton() const { return close_; }
signals:
    void closeRequested();

private:
    ThemedLabel* title_;
    ThemedLabel* subtitle_;
    SymbolButton* close_;
};

// The inspector column: the header and one section chosen by the model's
// selection. Each section is built once per (section, content kind) and
// refreshed in place, so refreshing never moves focus or scroll.
class CompositionInspectorView : public QWidget {
    Q_OBJECT
public:
    CompositionInspectorView(CompositionEditorModel& model, const ControlTheme& theme, QWidget* parent = nullptr);
    void refresh();
    // Where the keyboard focus goes when what holds it goes away: a Delete
    // button whose scene is gone, a section the selection leaves. The
    // column itself while none is given.
    void setFocusHome(QWidget* home) { focusHome_ = home; }
    InspectorSelectionHeader* header() const { return header_; }
    InspectorSectionView* currentSection() const { return current_; }
    const InspectorSection& section() const { return section_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The column's theme: the given one with flat, unframed cards.
    static ControlTheme columnTheme(const ControlTheme& theme);
    QSize sizeHint() const override { return {330, 600}; }
    QSize minimumSizeHint() const override { return {280, 200}; }

private:
    InspectorSectionView* sectionFor(InspectorSection::Kind kind, std::size_t contentKind);
    // Moves the focus home when a widget of `from` holds it.
    void sendFocusHome(const QWidget* from);
    CompositionEditorModel& model_;
    QPointer<QWidget> focusHome_;
    InspectorSelectionHeader* header_;
    QScrollArea* scroll_;
    QVBoxLayout* sections_;
    std::map<std::pair<int, std::size_t>, InspectorSectionView*> built_;
    InspectorSectionView* current_ = nullptr;
    InspectorSection section_;
    bool refreshQueued_ = false;
};

}  // namespace klipo
