// The pacer of the poll's texts: a text is current at once, its label painted at once
// after a quiet while and otherwise once at the end of the hold, with the last text.

#include "platform/widgets/PaintPacer.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QtTest>

namespace {
// Records the text a label had at each of its paints.
class TPaints : public QObject
{
public:
    explicit TPaints(QLabel* label)
        : FLabel(label)
    {
        label->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FLabel && event->type() == QEvent::Paint)
            Texts << FLabel->text();
        return false;
    }
    QStringList Texts;

private:
    QLabel* FLabel;
};
} // namespace

class TestPaintPacer : public QObject
{
    Q_OBJECT

private slots:
    void textsAreCurrentAtOnceAndPaintedAtThePacersPace()
    {
        QWidget window;
        window.resize(200, 60);
        auto* counter = new QLabel(&window);
        counter->setGeometry(0, 0, 100, 20);
        auto* reading = new QLabel(&window);
        reading->setGeometry(0, 30, 100, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Quiet for longer than a hold, so the first text is painted at once.
        QTest::qWait(3 * TPaintPacer::HoldMs);
        TPaints counterPaints(counter);
        TPaints readingPaints(reading);

        // Twenty counts as fast as the event loop takes them: every one is the label's
        // text at once, but they are painted only at the start and end of each hold.
        const int counts = 20;
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= counts; ++i) {
            TPaintPacer::SetText(counter, QString::number(i));
            QCOMPARE(counter->text(), QString::number(i));
            if (i == counts / 2)
                TPaintPacer::SetText(reading, QStringLiteral("25.1"));
            QCoreApplication::processEvents();
        }
        const qint64 elapsed = t.elapsed();
        QTRY_COMPARE(counterPaints.Texts.last(), QString::number(counts));
        QTRY_COMPARE(readingPaints.Texts.value(readingPaints.Texts.size() - 1), QStringLiteral("25.1"));
        QCOMPARE(counterPaints.Texts.first(), QStringLiteral("1"));
        const int allowed = 2 + static_cast<int>(elapsed / TPaintPacer::HoldMs);
        QVERIFY2(counterPaints.Texts.size() <= allowed,
            qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counterPaints.Texts.size()).arg(elapsed)));
        QVERIFY(counter->updatesEnabled());
        QVERIFY(reading->updatesEnabled());

        // The same text again is nothing to paint.
        QTest::qWait(3 * TPaintPacer::HoldMs);
        const int before = counterPaints.Texts.size();
        TPaintPacer::SetText(counter, QString::number(counts));
        QTest::qWait(3 * TPaintPacer::HoldMs);
        QCOMPARE(counterPaints.Texts.size(), before);
    }

    // A label that goes while its paint is held is forgotten, not touched.
    void aHeldLabelMayGo()
    {
        QWidget window;
        auto* first = new QLabel(&window);
        auto* second = new QLabel(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TPaintPacer::SetText(first, QStringLiteral("a"));
        TPaintPacer::SetText(second, QStringLiteral("b"));
        delete second;
        QTest::qWait(3 * TPaintPacer::HoldMs);
        QVERIFY(first->updatesEnabled());
    }
};

QTEST_MAIN(TestPaintPacer)
#include "tst_paintpacer.moc"
