#pragma once
// What went wrong with a link, as a value: why it could not be opened, why it went down, or
// trouble it went on after. The port says it, with the words a service engineer reads; the
// engine keeps the latest, writes it into the communication log and hands it to whoever
// shows it. Nobody reads it back out of the log.
#include <QString>
#include <QStringList>

namespace quentry {

enum class TLinkProblemKind : quint8 {
    None,
    // The link could not be opened:
    NotPresent,     // no such serial device
    Permission,     // the device is there, but this user may not open it
    InUse,          // another program holds it
    BadName,        // a URL that names no link this program knows
    CannotCarry,    // the link cannot carry the protocol chosen (FAST over HART-IP)
    DoesNotResolve, // the host's name does not resolve
    NothingListens, // nothing listens at the address (connection refused, port unreachable)
    NoAnswer,       // no answer within the bound
    Refused,        // the far end refused the session or the option
    NotTheProtocol, // the far end speaks something else
    Other,          // the system's own reason is all there is
    // The open link:
    Lost,           // it went down by itself (the far end gone, the session ended); now closed
    Trouble,        // something went wrong that the link went on after (an answer dropped, a NAK)
};

struct TLinkProblem
{
    TLinkProblemKind kind = TLinkProblemKind::None;
    QString address;      // the port's name or the link's URL, as given
    QString systemReason; // the operating system's own text, where there is one
    QString words;        // one line for a person; it names the address

    bool isProblem() const { return kind != TLinkProblemKind::None; }
    // An open that failed, as opposed to a link that went down or went on in trouble.
    bool failedOpen() const { return isProblem() && kind != TLinkProblemKind::Lost && kind != TLinkProblemKind::Trouble; }
    bool operator==(const TLinkProblem&) const = default;
};

// A network link's problem: its words are "ADDRESS: why".
TLinkProblem NetworkProblem(TLinkProblemKind kind, const QString& address, const QString& why,
                            const QString& systemReason = {});

// A serial port that could not be opened, in the words PortOpenFailureText gives it; the
// ports of this computer are listed only for one that is not present.
TLinkProblem SerialOpenProblem(const QString& port, TLinkProblemKind kind, const QString& systemText);

// One line: "ttyUSB9 is not present; ports found: ttyUSB0, ttyS0", "... no serial ports
// found", the dialout hint for a refused permission, "... is in use by another program", or
// "<port> cannot be opened: <system text>". portsFound is sorted as text for the line.
QString PortOpenFailureText(const QString& port, TLinkProblemKind kind, const QString& systemText,
                            QStringList portsFound);

} // namespace quentry
