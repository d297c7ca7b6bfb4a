/*
 * Implements the dialog service on Qt's static dialogs. Each box opens over Parent(), which is the
 * modal dialog in front if there is one, else the active window, and message boxes take their
 * title from Caption(). The Yes/No and Ok/Cancel questions make the negative button the default,
 * so Enter answers no. File dialogs get their filter through QtFileFilter, which turns
 * "text|pattern" pairs into Qt's form.
 */
#include "platform/widgets/QtDialogs.h"

#include "platform/widgets/LinkoraApplication.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

QWidget* TQtDialogs::Parent()
{
    // A modal dialog that is already open comes first, so a new box stacks above it instead of
    // behind it; with neither, the box gets no parent.
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    return QApplication::activeWindow();
}

QString TQtDialogs::Caption()
{
    const QString title = TLinkoraApplication::Title();
    // An empty program title falls back to the application name.
    return title.isEmpty() ? QApplication::applicationName() : title;
}

void TQtDialogs::Information(const QString& text)
{
    QMessageBox::information(Parent(), Caption(), text, QMessageBox::Ok);
}

bool TQtDialogs::WarningYesNo(const QString& text)
{
    return QMessageBox::warning(Parent(), Caption(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

bool TQtDialogs::ConfirmOkCancel(const QString& text)
{
    return QMessageBox::question(Parent(), Caption(), text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
        == QMessageBox::Ok;
}

void TQtDialogs::Error(const QString& text)
{
    QMessageBox::critical(Parent(), Caption(), text, QMessageBox::Ok);
}

void TQtDialogs::Warning(const QString& text)
{
    QMessageBox::warning(Parent(), Caption(), text, QMessageBox::Ok);
}

bool TQtDialogs::ConfirmYesNo(const QString& text)
{
    return QMessageBox::question(Parent(), Caption(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

bool TQtDialogs::InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    bool ok = false;
    const QString entered = QInputDialog::getText(Parent(), caption, prompt, QLineEdit::Normal, value, &ok);
    // Only an accepted entry overwrites value, so after Cancel the caller's text stays as it was,
    // even if the user typed something.
    if (ok)
        value = entered;
    return ok;
}

QString TQtDialogs::OpenFileName(const QString& caption, const QString& filter, const QString& initialPath)
{
    return QFileDialog::getOpenFileName(Parent(), caption, initialPath, QtFileFilter(filter));
}

QString TQtDialogs::SaveFileName(const QString& caption, const QString& filter, const QString& initialPath)
{
    // The callers ask about overwriting themselves, in the program's own words.
    return QFileDialog::getSaveFileName(
        Parent(), caption, initialPath, QtFileFilter(filter), nullptr, QFileDialog::DontConfirmOverwrite);
}

QString QtFileFilter(const QString& filter)
{
    // Without a '|', the filter is taken to be in Qt's form already, such as "Logs (*.csv)".
    if (!filter.contains(QLatin1Char('|')))
        return filter;
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Pairs are read two at a time, and a trailing text with no pattern is dropped; "CSV
    // files|*.csv;*.txt" gives the text "CSV files" and the pattern "*.csv *.txt".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString text = parts[i];
        // Qt separates the patterns of one filter with blanks, not semicolons.
        const QString pattern = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        // A text that already shows its pattern is kept as it is, so "CSV (*.csv)|*.csv" does not
        // become "CSV (*.csv) (*.csv)".
        out << (text.contains(pattern, Qt::CaseInsensitive) ? text
                                                            : text + QStringLiteral(" (") + pattern + QLatin1Char(')'));
    }
    return out.join(QStringLiteral(";;"));
}
