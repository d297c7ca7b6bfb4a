#pragma once
// Draws a window whose controls sit at fixed positions at another scale. Positions,
// sizes, fixed sizes, margins, fonts, icon sizes and the style's metrics are multiplied
// by one factor and the controls draw themselves anew, so texts stay sharp, as they
// would not in a scaled picture of the window. Scale 1 gives the layout back as drawn.

#include <QFont>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <memory>
#include <vector>

class QWidget;
class TScaledStyle;

class TLayoutScaler
{
public:
    // Takes the controls of root's window as they are now as the layout drawn at scale 1.
    // Windows of their own (dialogs, menus, tooltips) are left as they are.
    explicit TLayoutScaler(QWidget* root);
    ~TLayoutScaler();
    TLayoutScaler(const TLayoutScaler&) = delete;
    TLayoutScaler& operator=(const TLayoutScaler&) = delete;

    void Apply(double scale);
    double Scale() const { return FScale; }

private:
    struct TItem
    {
        QPointer<QWidget> Widget;
        bool OwnGeometry = false; // placed by the code, not by a layout
        QRect Geometry;
        QPoint Origin; // of the parent, in the panel the parent's placed controls start from
        QRect Applied; // where Apply put it; a control moved since is taken as its new place
        QSize Minimum;
        QSize Maximum;
        QMargins Contents;
        bool OwnFont = false;
        QFont Font;
        QSize IconSize; // of a button; empty for other controls
        QPixmap Picture; // of a label showing one
        bool Styled = false; // had no style of its own
    };

    QWidget* FRoot;
    std::vector<TItem> FItems;
    TScaledStyle* FStyle = nullptr; // child of root: it outlives the controls that use it
    double FScale = 1.0;

    void ApplyTo(TItem& item, double scale);
};
