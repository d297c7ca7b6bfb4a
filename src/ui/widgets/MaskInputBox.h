#pragma once
// The entry dialog for a ROM code: a masked field of 16 hexadecimal digits in eight
// pairs, OK only when every position is filled.

#include <QDialog>
#include <QLineEdit>
#include <functional>

class QLabel;
class QPushButton;

// The masked field; every key passes the dialog's filter first.
class TMaskEdit : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    std::function<bool(QKeyEvent*)> OnKeyPress; // false swallows the key

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class TForm_MaskInputBox : public QDialog
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 290;
    static constexpr int ClientHeight = 100;

    explicit TForm_MaskInputBox(QWidget* parent = nullptr);

    void SetPrompt(const QString& prompt);
    // Puts a text of 16 characters into the field, which shows it through the mask.
    void SetEntry(const QString& text);
    // The field's text without the separators, "_" where a position is empty.
    QString Entry() const;

    // Lets through hexadecimal digits, backspace, copy and paste, and the keys that
    // type no character (arrows, Delete, Home, End); Enter and Escape go on to the
    // dialog's OK and Cancel. Every other character key is refused with a beep.
    bool MaskEdit1KeyPress(QKeyEvent* event);
    void Button_OKClick();

    // Keys refused since the dialog was created.
    int RefusedKeys() const { return FRefusedKeys; }

    QLabel* Label_Prompt = nullptr;
    TMaskEdit* MaskEdit1 = nullptr;
    QPushButton* Button_OK = nullptr;
    QPushButton* Button_Cancel = nullptr;

private:
    int FRefusedKeys = 0;
};

// Asks for a ROM code with a caption, a prompt and the text the field starts with;
// on OK the text becomes the 16 characters entered and the result is true, on Cancel
// the text stays as it was.
bool InputROMCode(const QString& caption, const QString& prompt, QString& text);

// Tests play the user: each script queued here takes the place of the modal loop of
// one dialog that InputROMCode opens, typing and clicking in it. A dialog that its
// script leaves open counts as cancelled.
using TMaskInputScript = std::function<void(TForm_MaskInputBox&)>;
void QueueMaskInputScript(TMaskInputScript script);
void ClearMaskInputScripts();
int PendingMaskInputScripts();
// Set by tests that play the user: a dialog asked for while no script is queued calls
// this (the test records a failure) and counts as cancelled at once, instead of waiting
// modally for a user who is not there. Empty: the real modal dialog.
using TMissingMaskInputScript = std::function<void(const QString& caption)>;
void SetMissingMaskInputScriptHandler(TMissingMaskInputScript handler);
