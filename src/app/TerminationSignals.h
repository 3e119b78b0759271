#pragma once
// SIGTERM and SIGINT as ordinary events on the UI thread.
//
// The machine's shut-down, `kill` and Ctrl+C in a terminal must end the
// program the same orderly way as closing its window, writing the
// configuration and the store. A signal handler may do almost nothing, so it
// only writes the signal's number into a pipe; a QSocketNotifier on the
// other end turns that into terminationRequested() on the UI thread.
//
// One object at a time may exist; it restores the previous handlers when it
// goes.

#include <QObject>
#include <QString>

class QSocketNotifier;

class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TTerminationSignals(QObject* parent = nullptr);
    ~TTerminationSignals() override;
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

    // False when the pipe or the handlers could not be set up; Error() says why.
    [[nodiscard]] bool Installed() const { return FInstalled; }
    [[nodiscard]] const QString& Error() const { return FError; }

signals:
    // Once per signal received.
    void terminationRequested(int signalNumber);

private:
    void OnReadable();

    bool FInstalled = false;
    QString FError;
    QSocketNotifier* FNotifier = nullptr;
};
