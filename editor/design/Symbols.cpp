/*
 * Draws named symbols by mapping each name to an icon file, rendering that SVG at device
 * resolution and recolouring it. A paint call goes from name to path, from path to a parsed
 * renderer, and from there to a tinted image, with a static cache at each stage. SymbolView keeps
 * a name and a colour choice and hands both to that drawing path when it paints.
 */
#include "editor/design/Symbols.hpp"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>

#include "editor/design/Painting.hpp"
#include "editor/design/ThemeEnvironment.hpp"

namespace klipo {

namespace {

// Several names may share one icon, but a name should appear once: the lookup does not stop at a
// match, so a later duplicate would win.
struct Entry {
    const char* name;
    const char* icon;  // symbolic icon name without "-symbolic.svg"
};

// The editor's symbols and the symbolic icon that stands for each.
constexpr Entry table[] = {
    {"folder", "folder"},
    {"folder.badge.gear", "folder-open"},
    {"magnifyingglass", "edit-find"},
    {"plus.magnifyingglass", "zoom-in"},
    {"minus.magnifyingglass", "zoom-out"},
    {"xmark", "window-close"},
    {"xmark.circle", "process-stop"},
    {"xmark.circle.fill", "edit-clear"},
    {"square.and.arrow.up", "send-to"},
    {"play.fill", "media-playback-start"},
    {"pause.fill", "media-playback-pause"},
    {"play.rectangle", "emblem-videos"},
    {"play.rectangle.fill", "video-x-generic"},
    {"trash", "user-trash"},
    {"terminal", "utilities-terminal"},
    {"sparkles", "starred"},
    {"sparkles.rectangle.stack", "view-paged"},
    {"sparkles.rectangle.stack.fill", "view-paged"},
    {"plus", "list-add"},
    {"plus.square.on.square", "edit-copy"},
    {"square.on.square", "edit-copy"},
    {"minus.circle", "list-remove"},
    {"checkmark.circle.fill", "emblem-default"},
    {"checkmark.square.fill", "checkbox-checked"},
    {"square", "checkbox"},
    {"exclamationmark.triangle.fill", "dialog-warning"},
    {"chevron.right", "go-next"},
    {"chevron.down", "go-down"},
    {"arrowtriangle.down.fill", "pan-down"},
    {"arrow.triangle.2.circlepath", "view-refresh"},
    {"arrow.counterclockwise", "edit-undo"},
    {"arrow.up.right", "mail-forward"},
    {"arrow.down.to.line.compact", "go-bottom"},
    {"move.3d", "view-fullscreen"},
    {"rotate.3d", "object-rotate-right"},
    {"wand.and.stars", "emoji-objects"},
    {"rectangle.3.group", "view-dual"},
    {"square.grid.2x2", "view-grid"},
    {"square.stack.3d.up", "drive-multidisk"},
    {"textformat", "format-text-rich"},
    {"iphone", "phone-apple-iphone"},
    {"photo", "image-x-generic"},
    {"film", "camera-video"},
    {"square.on.circle", "emoji-symbols"},
    {"rectangle.fill", "media-playback-stop"},
};

// Icon theme folders, in the data directories of the desktop (never the
// working directory). Newer themes keep symbolic icons in "symbolic/".
QString locate(const QString& icon) {
    static const char* contexts[] = {"actions", "places", "status", "devices", "mimetypes", "apps",
                                     "categories", "emblems", "ui", "legacy"};
    const QString file = icon + QStringLiteral("-symbolic.svg");
    QStringList roots = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // The usual system folders go last, and only when absent, so locations the desktop lists keep
    // priority.
    for (const char* fallback : {"/usr/local/share", "/usr/share"})
        if (!roots.contains(QLatin1String(fallback))) roots << QLatin1String(fallback);
    // The first existing file wins, and the root is the outermost loop: an icon in an earlier data
    // directory beats one in a later directory, whatever its folder or context.
    for (const QString& root : roots)
        for (const char* folder : {"scalable", "symbolic"})
            for (const char* context : contexts) {
                // For "folder" one candidate is
                // /usr/share/icons/Adwaita/symbolic/places/folder-symbolic.svg.
                const QString path = QStringLiteral("%1/icons/Adwaita/%2/%3/%4")
                                         .arg(root, QLatin1String(folder), QLatin1String(context), file);
                if (QFile::exists(path)) return path;
            }
    return {};
}

// Each file is parsed once and its renderer kept for the life of the process, so callers must not
// delete the result. Files that fail to parse stay cached too and give null without another
// attempt.
QSvgRenderer* rendererFor(const QString& path) {
    static QHash<QString, QSvgRenderer*> renderers;
    auto it = renderers.find(path);
    if (it == renderers.end()) it = renderers.insert(path, new QSvgRenderer(path));
    return it.value()->isValid() ? it.value() : nullptr;
}

}  // namespace

QString Symbols::file(const QString& name) {
    // Misses are stored as empty paths, which spares the disk search on every repaint; an icon
    // installed later is therefore not noticed until the program restarts.
    static QHash<QString, QString> files;
    auto it = files.constFind(name);
    if (it != files.constEnd()) return *it;
    QString path;
    for (const Entry& e : table)
        if (name == QLatin1String(e.name)) path = locate(QLatin1String(e.icon));
    files.insert(name, path);
    return path;
}

QStringList Symbols::names() {
    QStringList out;
    for (const Entry& e : table) out << QLatin1String(e.name);
    return out;
}

void Symbols::paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) {
    const QString path = file(name);
    if (path.isEmpty()) return;
    QSvgRenderer* renderer = rendererFor(path);
    if (!renderer) return;
    // A 20 × 12 rectangle gives a side of 12, with the square starting 4 in from the left.
    const double side = std::min(rect.width(), rect.height());
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // Symbolic icons are drawn in one dark ink; keep their shape and swap the
    // ink for `color`, at the painter's pixel density.
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounding up avoids a bitmap smaller than its area: a side of 13 at a ratio of 1.5 needs 19.5
    // pixels and gets 20. The minimum of 1 keeps the image valid for an empty rectangle.
    const int px = std::max(1, int(std::ceil(side * dpr)));
    static QHash<QString, QImage> cache;
    const QString key = QStringLiteral("%1|%2|%3").arg(path).arg(px).arg(color.rgba());
    auto it = cache.find(key);
    if (it == cache.end()) {
        QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            renderer->render(&p, QRectF(0, 0, px, px));
            // SourceIn multiplies the colour by the alpha already drawn, so a half-covered edge
            // pixel gets half the colour and empty pixels stay empty.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), color);
        }
        // Set only after drawing, because a painter opened on an image with a ratio of 2 would
        // scale the pixel coordinates used above.
        image.setDevicePixelRatio(dpr);
        // Must come before the insert: clearing afterwards would invalidate the iterator that the
        // draw below uses.
        if (cache.size() > 512) cache.clear();
        it = cache.insert(key, image);
    }
    painter.drawImage(square.topLeft(), *it);
}

SymbolView::SymbolView(const QString& name, int size, ColorRole role, QWidget* parent)
    : QWidget(parent), name_(name), size_(size), role_(role) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    update();
}

// Passing no colour returns the view to its theme role.
void SymbolView::setColor(std::optional<Color> color) {
    color_ = color;
    update();
}

// The fixed colour takes precedence in paintEvent, so it is dropped here; otherwise the new role
// would not show.
void SymbolView::setColorRole(ColorRole role) {
    role_ = role;
    color_.reset();
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The role is a pointer to a theme member, read afresh at each paint, so a repaint is enough
    // to pick up a changed theme.
    const Color color = color_ ? *color_ : ControlTheme::of(this).*role_;
    Symbols::paint(painter, name_, QRectF(rect()), qcolor(color, colorScheme(this)));
}

}  // namespace klipo
