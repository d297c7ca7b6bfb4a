#pragma once
// The panel that shows one gateway channel: channel label, ROM code or description,
// family, five values and the error state, coloured by that state.

#include "gateway/ChannelRecord.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <array>
#include <functional>
#include <optional>

class QToolButton;
struct TFamilyView;
class TFrame_SensorBox;

// A label that reports a left click, as the ROM code label needs.
class TClickLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool FPressed = false;
};

using TBoxEvent = std::function<void(TFrame_SensorBox*)>;

class TFrame_SensorBox : public QFrame
{
    Q_OBJECT
public:
    static constexpr int BoxWidth = 254;
    static constexpr int BoxHeight = 63;

    // Takes the next number of the program-wide box counter.
    explicit TFrame_SensorBox(QWidget* parent = nullptr);
    // With an explicit sequence number 1..40; the box counter is left alone.
    TFrame_SensorBox(int number, QWidget* parent);

    void UpdateFromRecord(const TChannelRecord& record);
    void ClearBox();
    void ResetBox();
    void ClearTexts();
    void SetDescription(const QString& text);
    void SetShowDescription(bool show);
    void SetROMCodeClick(TBoxEvent handler);
    // The owner's handlers for the save-new and delete buttons.
    void SetSaveNewClick(TBoxEvent handler);
    void SetDeleteClick(TBoxEvent handler);

    // Sequence number 1..40 and the number the user sees, 0..39.
    int Number() const { return FNumber; }
    int ChannelNumber() const;
    QString ROMCodeText() const;
    QString Description() const { return FDescription; }
    bool ShowDescription() const { return FShowDescription; }
    const TChannelRecord& Record() const { return FRecord; }
    // The colour of the whole box, which shows the channel's error state.
    QColor Colour() const { return FColour; }

    void SpeedButton_DescrSwitchClick();
    void Label_DescriptionClick();

    // Program-wide count of boxes created with the counting constructor.
    static int BoxCounter();

    QLabel* Label_Channel = nullptr;
    TClickLabel* Label_ROMCode = nullptr;
    QToolButton* SpeedButton_Edit = nullptr;
    QToolButton* SpeedButton_DescrSwitch = nullptr;
    QToolButton* SpeedButton_Delete = nullptr;
    QLabel* Label_Value1 = nullptr;
    QLabel* Label_Value2 = nullptr;
    QLabel* Label_Value3 = nullptr;
    QLabel* Label_Value4 = nullptr;
    QLabel* Label_Value5 = nullptr;
    QLabel* Label_Error = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Build();
    // A control's hint and help cursor as the box last set them.
    struct TShownHelp
    {
        QString Hint;
        bool Cursor = false;
    };
    void ShowRecord();
    void ShowFamily(const TFamilyView& view, bool paced);
    static void SetText(QLabel* label, const QString& text, bool paced);
    static void MarkHelp(QWidget* control, TShownHelp& shown, const QString& hint, bool help);
    void SetBoxColour(const QColor& colour);
    void Label_ROMCodeClick();

    int FNumber = 0;
    std::array<QLabel*, 5> FValueLabels {};
    bool FShowDescription = false;
    QString FDescription;
    QString FROMCodeText;
    TBoxEvent FOnROMCodeClick;
    TBoxEvent FOnSaveNewClick;
    TBoxEvent FOnDeleteClick;
    TChannelRecord FRecord;
    // The record whose texts the box shows (or whose clearing it shows); none after a clear.
    std::optional<TChannelRecord> FShownRecord;
    QColor FColour;
    TShownHelp FChannelShown;
    std::array<TShownHelp, 5> FValueShown;
    TShownHelp FErrorShown;
    QString FROMCodeHint;
    QString FDescrSwitchHint;
};

// The small glyphs of the boxes' and line tables' buttons, drawn at run time.
enum class TGlyph { SaveNew, DescrSwitch, Delete, AddNew };
QIcon GlyphIcon(TGlyph glyph);
