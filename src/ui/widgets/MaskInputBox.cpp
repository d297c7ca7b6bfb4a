/*
 * Implements the ROM code dialog and the function that runs it. TMaskEdit hands each key to a
 * filter, which is MaskEdit1KeyPress, before normal editing. OK accepts only when
 * FirstMissingPosition finds no empty position. InputROMCode builds the dialog and then runs one
 * of three things: the next queued test script, the missing-script handler, or a real modal loop.
 * It copies the entry back only when the dialog was accepted.
 */
#include "ui/widgets/MaskInputBox.h"

#include "platform/Dialogs.h"
#include "platform/widgets/HouseLook.h"
#include "gateway/RomEntry.h"
#include "platform/widgets/WindowPlace.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <deque>

namespace {
// Scripts are used first in, first out: each InputROMCode call takes the front one.
std::deque<TMaskInputScript> GScripts;
TMissingMaskInputScript GMissingScript;

} // namespace

void TMaskEdit::keyPressEvent(QKeyEvent* event)
{
    // When there is no filter, or the filter returns true, the key gets normal editing; a refused
    // key is accepted so it does not reach the dialog.
    if (OnKeyPress && !OnKeyPress(event)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

TForm_MaskInputBox::TForm_MaskInputBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Form_MaskInputBox"));
    setFont(FormFont());
    // This is the size for a one-line prompt; SetPrompt enlarges the height for longer prompts.
    setFixedSize(ClientWidth, ClientHeight);

    Label_Prompt = new QLabel(this);
    Label_Prompt->setObjectName(QStringLiteral("Label_Prompt"));
    Label_Prompt->move(14, 12);

    MaskEdit1 = new TMaskEdit(this);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    MaskEdit1->setGeometry(14, 27, 261, 21);
    MaskEdit1->setInputMask(QString::fromLatin1(RomEntryMask));
    MaskEdit1->OnKeyPress = [this](QKeyEvent* event) { return MaskEdit1KeyPress(event); };

    Button_OK = new QPushButton(QStringLiteral("OK"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    Button_OK->setGeometry(64, 66, 76, 25);
    Button_OK->setDefault(true);
    connect(Button_OK, &QPushButton::clicked, this, [this] { Button_OKClick(); });

    Button_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
    Button_Cancel->setGeometry(144, 66, 76, 25);
    // Because Cancel never becomes the default button when it has focus, Enter stays with OK.
    Button_Cancel->setAutoDefault(false);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    // An empty prompt sets the base layout that later prompts grow from.
    SetPrompt(QString());
}

void TForm_MaskInputBox::SetPrompt(const QString& prompt)
{
    // The dialog grows by as much as a prompt of several lines is taller than one line.
    const int oneLine = Label_Prompt->fontMetrics().height();
    Label_Prompt->setText(prompt);
    Label_Prompt->adjustSize();
    // For example, with a 13-pixel line a 39-pixel label gives growth 26: the field moves to y 53,
    // the buttons to y 92 and the dialog becomes 126 tall.
    const int growth = std::max(0, Label_Prompt->height() - oneLine);
    MaskEdit1->move(14, 27 + growth);
    Button_OK->move(64, 66 + growth);
    Button_Cancel->move(144, 66 + growth);
    setFixedSize(ClientWidth, ClientHeight + growth);
}

void TForm_MaskInputBox::SetEntry(const QString& text)
{
    MaskEdit1->setText(text);
    MaskEdit1->selectAll();
}

QString TForm_MaskInputBox::Entry() const
{
    // displayText includes the mask's separators and blanks, which RomEntryText strips away.
    return RomEntryText(MaskEdit1->displayText());
}

bool TForm_MaskInputBox::MaskEdit1KeyPress(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Paste))
        return true;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        break;
    }
    // An empty text means a key that types nothing, such as an arrow, so it passes.
    const QString text = event->text();
    if (text.isEmpty() || RomEntryCharAllowed(text.front()))
        return true;
    // A refused key is counted and beeps, and returning false swallows it.
    ++FRefusedKeys;
    QApplication::beep();
    return false;
}

void TForm_MaskInputBox::Button_OKClick()
{
    // A negative result means every position is filled; otherwise the first empty character is
    // selected so the user sees where it is.
    const int missing = FirstMissingPosition(MaskEdit1->displayText());
    if (missing >= 0) {
        MaskEdit1->setFocus();
        MaskEdit1->setSelection(missing, 1);
        Dialogs().Error(QString::fromLatin1(MissingCharacterText));
        return;
    }
    accept();
}

bool InputROMCode(const QString& caption, const QString& prompt, QString& text)
{
    TForm_MaskInputBox dialog(QApplication::activeWindow());
    dialog.setWindowTitle(caption);
    dialog.SetPrompt(prompt);
    dialog.SetEntry(text);
    bool accepted = false;
    if (!GScripts.empty()) {
        const TMaskInputScript script = std::move(GScripts.front());
        GScripts.pop_front();
        // The result is preset to Rejected, so a script that neither accepts nor rejects counts as
        // cancelled; show() is used instead of exec(), so the script runs without a modal loop.
        dialog.setResult(QDialog::Rejected);
        dialog.show();
        script(dialog);
        accepted = dialog.result() == QDialog::Accepted;
    } else if (GMissingScript) {
        // The dialog is never shown here and accepted stays false.
        GMissingScript(caption);
    } else {
        CentreOnOwner(&dialog, dialog.parentWidget());
        accepted = dialog.exec() == QDialog::Accepted;
    }
    // Only on accept is text replaced; on cancel the caller's text stays as it was.
    if (accepted)
        text = dialog.Entry();
    return accepted;
}

void QueueMaskInputScript(TMaskInputScript script)
{
    GScripts.push_back(std::move(script));
}

void ClearMaskInputScripts()
{
    GScripts.clear();
}

void SetMissingMaskInputScriptHandler(TMissingMaskInputScript handler)
{
    GMissingScript = std::move(handler);
}

int PendingMaskInputScripts()
{
    return static_cast<int>(GScripts.size());
}
