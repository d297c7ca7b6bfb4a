#include "platform/widgets/LayoutScaler.h"

#include "platform/LayoutFit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QProxyStyle>
#include <QWidget>
#include <algorithm>

// The style's frames, indicators and arrows at the same scale as the controls they are
// drawn in: a check box's box must shrink with the check box.
class TScaledStyle : public QProxyStyle
{
public:
    explicit TScaledStyle(double scale)
        : FScale(scale)
    {
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return value > 0 ? std::max(1, ScaledLength(value, FScale)) : value;
    }

    // Some styles draw a list's arrow button at a width of their own, not one of the
    // metrics: it is narrowed here, and the text beside it gets the room.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
        const QWidget* widget) const override
    {
        QRect r = QProxyStyle::subControlRect(control, option, part, widget);
        if (control != CC_ComboBox || (part != SC_ComboBoxArrow && part != SC_ComboBoxEditField))
            return r;
        const int arrow = QProxyStyle::subControlRect(control, option, SC_ComboBoxArrow, widget).width();
        const int spare = arrow - ScaledLength(arrow, FScale);
        const bool leftToRight = option->direction != Qt::RightToLeft;
        if (part == SC_ComboBoxArrow)
            return leftToRight ? r.adjusted(spare, 0, 0, 0) : r.adjusted(0, 0, -spare, 0);
        return leftToRight ? r.adjusted(0, 0, spare, 0) : r.adjusted(-spare, 0, 0, 0);
    }

private:
    const double FScale;
};

namespace {
// Controls made of controls place their parts themselves.
bool PlacesItsParts(const QWidget* w)
{
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
        || qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QMenuBar*>(w);
}

bool PartOfTheLayout(const QWidget* w, const QWidget* root)
{
    if (w->isWindow() || w->objectName().startsWith(QLatin1String("qt_")))
        return false;
    for (const QWidget* a = w->parentWidget(); a != root; a = a->parentWidget()) {
        if (!a || a->isWindow() || PlacesItsParts(a))
            return false;
    }
    return true;
}

int ScaledLimit(int length, double scale)
{
    return length <= 0 || length >= QWIDGETSIZE_MAX ? length : std::max(1, ScaledLength(length, scale));
}

QSize ScaledLimit(const QSize& size, double scale)
{
    return QSize(ScaledLimit(size.width(), scale), ScaledLimit(size.height(), scale));
}

// The edges are scaled where they lie in the panel, not the sizes, so that controls side by
// side stay side by side and a control that ends where its parent ends still does.
QRect ScaledRect(const QRect& r, const QPoint& origin, double scale)
{
    const QRect placed = r.translated(origin);
    const QPoint start(ScaledLength(origin.x(), scale), ScaledLength(origin.y(), scale));
    const int left = ScaledLength(placed.left(), scale);
    const int top = ScaledLength(placed.top(), scale);
    return QRect(left - start.x(), top - start.y(), ScaledLength(placed.left() + placed.width(), scale) - left,
        ScaledLength(placed.top() + placed.height(), scale) - top);
}

// Where a control's parent lies in the outermost panel placed by the code rather than
// by a layout.
QPoint OriginOf(const QWidget* w, const QWidget* root)
{
    QPoint origin;
    for (const QWidget* a = w->parentWidget(); a && a != root && !a->parentWidget()->layout(); a = a->parentWidget())
        origin += a->pos();
    return origin;
}

QFont ScaledFont(const QFont& base, double scale, const QWidget* w)
{
    QFont font = base;
    // A point size keeps the fraction that a pixel size would round away; the font
    // engine draws it at the screen's own resolution.
    if (base.pixelSize() > 0)
        font.setPointSizeF(base.pixelSize() * scale * 72.0 / std::max(1, w->logicalDpiY()));
    else if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * scale);
    return font;
}
} // namespace

TLayoutScaler::TLayoutScaler(QWidget* root)
    : FRoot(root)
{
    QList<QWidget*> widgets {root};
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (PartOfTheLayout(w, root))
            widgets << w;
    }
    FItems.reserve(size_t(widgets.size()));
    for (QWidget* w : std::as_const(widgets)) {
        TItem item;
        item.Widget = w;
        item.OwnGeometry = w != root && !w->parentWidget()->layout();
        item.Geometry = w->geometry();
        item.Origin = OriginOf(w, root);
        item.Applied = item.Geometry;
        item.Minimum = w->minimumSize();
        item.Maximum = w->maximumSize();
        item.Contents = w->contentsMargins();
        item.OwnFont = w == root || w->testAttribute(Qt::WA_SetFont);
        item.Font = w->font();
        if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            item.IconSize = button->iconSize();
        if (const auto* label = qobject_cast<const QLabel*>(w))
            item.Picture = label->pixmap();
        item.Styled = w != root && w->style() == QApplication::style();
        FItems.push_back(item);
    }
}

TLayoutScaler::~TLayoutScaler() = default;

void TLayoutScaler::Apply(double scale)
{
    if (scale <= 0 || scale == FScale)
        return;
    TScaledStyle* old = FStyle;
    FStyle = scale == 1.0 ? nullptr : new TScaledStyle(scale);
    if (FStyle)
        FStyle->setParent(FRoot);
    for (TItem& item : FItems)
        ApplyTo(item, scale);
    delete old;
    FScale = scale;
}

void TLayoutScaler::ApplyTo(TItem& item, double scale)
{
    QWidget* w = item.Widget;
    if (!w)
        return;
    if (item.OwnGeometry && w->geometry() != item.Applied) {
        // Moved or resized by the program since (a caption fitted to a new text): that is
        // its place at the current scale.
        const QRect now
            = w->geometry().translated(ScaledLength(item.Origin.x(), FScale), ScaledLength(item.Origin.y(), FScale));
        item.Geometry = QRect(qRound(now.x() / FScale), qRound(now.y() / FScale), qRound(now.width() / FScale),
            qRound(now.height() / FScale))
                            .translated(-item.Origin);
    }
    if (item.Styled)
        w->setStyle(FStyle);
    if (item.OwnFont)
        w->setFont(scale == 1.0 ? item.Font : ScaledFont(item.Font, scale, w));
    if (item.IconSize.isValid())
        static_cast<QAbstractButton*>(w)->setIconSize(ScaledLimit(item.IconSize, scale));
    if (!item.Picture.isNull()) {
        // Resampled for the screen's own resolution, so that the display's scaling does
        // not blur the smaller picture a second time.
        QPixmap picture = item.Picture;
        if (scale != 1.0) {
            const double ratio = w->devicePixelRatioF();
            const QSizeF size = item.Picture.deviceIndependentSize() * scale * ratio;
            picture = item.Picture.scaled(size.toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            picture.setDevicePixelRatio(ratio);
        }
        static_cast<QLabel*>(w)->setPixmap(picture);
    }
    if (!item.Contents.isNull()) {
        w->setContentsMargins(ScaledLength(item.Contents.left(), scale), ScaledLength(item.Contents.top(), scale),
            ScaledLength(item.Contents.right(), scale), ScaledLength(item.Contents.bottom(), scale));
    }
    if (w == FRoot)
        return;
    const QRect geometry = ScaledRect(item.Geometry, item.Origin, scale);
    QSize minimum = ScaledLimit(item.Minimum, scale);
    QSize maximum = ScaledLimit(item.Maximum, scale);
    // A fixed size follows the scaled edges, or the control would not fill its place.
    if (item.OwnGeometry) {
        if (item.Minimum.width() == item.Maximum.width() && item.Minimum.width() == item.Geometry.width()) {
            minimum.setWidth(geometry.width());
            maximum.setWidth(geometry.width());
        }
        if (item.Minimum.height() == item.Maximum.height() && item.Minimum.height() == item.Geometry.height()) {
            minimum.setHeight(geometry.height());
            maximum.setHeight(geometry.height());
        }
    }
    w->setMinimumSize(0, 0);
    w->setMaximumSize(maximum);
    w->setMinimumSize(minimum);
    if (item.OwnGeometry) {
        w->setGeometry(geometry);
        item.Applied = w->geometry();
    }
}
