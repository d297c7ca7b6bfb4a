#pragma once
// Paces the repaints of labels whose texts follow the poll. Every repaint of a window
// waits for the display server, and at the fastest polls the counts and readings move
// a hundred times a second, far faster than anyone reads them. A text set here is
// current at once; its label is painted at once when nothing was painted through the
// pacer within HoldMs, otherwise once at the end of that time, together with all the
// others set meanwhile.

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

class QLabel;
class QTimer;

class TPaintPacer : public QObject
{
    Q_OBJECT
public:
    static constexpr int HoldMs = 40;

    // Sets the label's text; nothing happens when the text is the same.
    static void SetText(QLabel* label, const QString& text);

private:
    explicit TPaintPacer(QObject* parent);
    static TPaintPacer* Instance();
    void Set(QLabel* label, const QString& text);
    void EndHold();

    QTimer* FHold;
    std::vector<QPointer<QLabel>> FHeld;
};
