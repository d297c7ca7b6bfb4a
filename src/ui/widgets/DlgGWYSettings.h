#pragma once
// The gateway settings dialog: the serial settings of the gateway's RS485 and RS232
// ports and, in an expert section, the power control of the 1-Wire lines. It shows the
// settings block as polling delivers it, keeps the user's edits apart, and on "Save"
// hands the changed values to the polling master.

#include "comm/RegisterBlock.h"

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;
class TFrame_PortServiceRegs;
class TGWYKomunikator;

class TdlgGWYSettings : public QDialog
{
    Q_OBJECT
public:
    explicit TdlgGWYSettings(QWidget* owner = nullptr);

    void BindCommunicator(TGWYKomunikator* communicator);
    void ResetView();
    void ShowSettingsBlock(const TRegisterBlock& block);
    void ShowExpert();
    void SetExpertVisible(bool visible);
    bool ExpertVisible() const { return FExpertVisible; }
    // Shows the dialog non-modally, centred on its owner the first time.
    void ShowNonModal();

    void CB_RepeaterChange(QWidget* sender);
    void iBtn_SaveClick();
    void iBtn_CancelClick();
    void iBtn_RestoreDefClick();

    QLabel* Label_PortTitle = nullptr;
    TFrame_PortServiceRegs* Frm_RS485 = nullptr;
    TFrame_PortServiceRegs* Frm_RS232 = nullptr;
    TFrame_PortServiceRegs* Frm_USB = nullptr;
    QLabel* Label_ExpertTitle = nullptr;
    QLabel* Label_PowerLine = nullptr;
    QComboBox* ComboBox_PowerLine = nullptr;
    QPushButton* iBtn_RestoreDef = nullptr;
    QPushButton* iBtn_Save = nullptr;
    QPushButton* iBtn_Cancel = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void FormCreate();
    void FormClose();
    void Relayout();
    void SetButtons(bool save, bool cancel, bool restore);

    TGWYKomunikator* FCommunicator = nullptr; // not owned
    bool FExpertVisible = false;
    bool FPlaced = false;
};
