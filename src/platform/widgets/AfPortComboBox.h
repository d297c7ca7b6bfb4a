#pragma once
// The port list of the serial port component: the system's serial ports, the
// registered virtual links and any port named on the command line (a pseudo-terminal's
// path, a device server as tcp://HOST:PORT). It starts with
// no selection; the current port is the one the link will open.
//
// The current port is the user's choice and is never swapped for another behind
// the user's back: a port the system does not list right now (a USB adapter not yet
// plugged in) stays in the list, marked absent, and selected; at a refresh after it
// appears it is listed as any other.
//
// The system's ports are first listed once the list has been painted, so that the
// window is on screen before the system is asked; until then the list holds the ports
// named to it, and a named port is not marked absent unless it is a path that is not
// there. Opening the drop-down and RefreshPorts list them at once.

#include <QComboBox>
#include <QString>
#include <QStringList>
#include <optional>

class TAfPortComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TAfPortComboBox(QWidget* parent = nullptr);

    // The system name of the current port ("ttyUSB0", "COM3", "/dev/pts/4"); empty for none.
    QString PortName() const { return FPortName; }
    // "COM n" numbering: n for a Windows port, 0 otherwise.
    int ComNumber() const;
    // "COM3" is shown as "COM 3"; other names as they are.
    static QString DisplayName(const QString& portName);

    // Shown after the name of a current port that is not there.
    static inline const char* const AbsentMark = " (absent)";

    // Makes name the current port, only when it differs from the current one. A port
    // that is not listed is added, marked absent. An empty name selects the first
    // listed port, or none at all when the list is empty.
    void SetPortName(const QString& name);
    // Whether the current port is missing from the system right now.
    bool PortAbsent() const;
    // Enumerates the ports again and selects the current port again as above.
    void RefreshPorts();
    // A port that the system does not list (a pseudo-terminal, a device server) but the user named.
    void AddExtraPort(const QString& name);

    // Lists the system's ports now if they were not yet; the selection stays as it is.
    void ListPorts();
    // Whether the system's ports have been listed.
    bool PortsListed() const { return FListed; }

    // The source of the system's port names; tests replace it.
    using TPortSource = QStringList (*)();
    static void SetPortSource(TPortSource source);

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Fill();
    void SelectRule(const QString& name);
    // The item of a port; COM names match whatever their case, as Windows treats them.
    int FindPort(const QString& name) const;
    bool Present(const QString& name) const;
    void OnIndexChanged(int index);

    QString FPortName;
    QStringList FExtraPorts;
    bool FFilling = false;
    bool FListed = false;
    bool FListingQueued = false;
    // The name a selection asked for before the system's ports were listed.
    std::optional<QString> FPendingRule;
};
