#pragma once
// The firmware update window: shows the upload link of TProgrammerLink and hands the
// user's clicks to it. Created once on first use, hidden between uses; the main
// window hands its link over with RunHandOver and gets it back when this closes.

#include <QDialog>
#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TFirmwareImage;
class TFirmwareHandOver;
class TProgrammerLink;

class TForm_Programmer : public QDialog
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 747;
    static constexpr int ClientHeight = 532;

    explicit TForm_Programmer(TFirmwareImage& image, QWidget* owner = nullptr);
    ~TForm_Programmer() override;

    TProgrammerLink& Link() const { return *FLink; }

    // The hand-over from the main window (its "Upgrade SW" item): takes the main link's
    // port, rate and address, runs this window modally and gives the link back.
    // `window` is created on first use, as a child of the main window.
    static void RunHandOver(TFirmwareHandOver& main, TForm_Programmer*& window);
    // Whether the link was open when the window last closed.
    bool WasConnected() const { return FWasConnected; }

    QLabel* Label_Caption;
    QCheckBox* CheckBox1;
    QLabel* Label_ErrInfo;
    QLabel* Lb_FWVer;
    QLabel* Img_Logo;
    QPushButton* Button_OpenFile;
    QPlainTextEdit* Memo_Path;
    QPlainTextEdit* Memo_FromFile;
    QPushButton* Button_DelProgMem;
    QProgressBar* Gauge1;
    QLabel* Label_Progress;
    QPushButton* Button_Abort;
    QPushButton* Button_Close;

    void Button_OpenFileClick();
    void Button_CloseClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void FormCreate();
    void BuildLayout();
    void ShowView();
    void ShowImage();
    bool FormCloseQuery();

    TFirmwareImage& FImage;
    std::unique_ptr<TProgrammerLink> FLink;
    bool FWasConnected = false;
    bool FClosing = false;
};
