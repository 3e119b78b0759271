#pragma once
// One way out of the program, whichever way the end is asked for.
//
// Closing the main window, "Exit" (menu, tool bar, tray), SIGTERM, SIGINT
// and the end of the desktop session all come here. RequestEnd closes the
// main window and leaves the event loop; Finish then runs the main window's
// CleanUp, which stops the devices and writes the configuration and the
// store, exactly once. When the session manager asks the program to save
// (commitDataRequest), the files are written at once, because the session may
// end the process as soon as the request is answered: by Finish itself, or,
// while a dialog waits for the operator, by the saver, since the windows that
// Finish frees would be freed under the dialog and the code that opened it.

#include <QObject>
#include <QPointer>

#include <functional>

class QSessionManager;
class QWidget;
class TTerminationSignals;

class TShutdownCoordinator : public QObject {
    Q_OBJECT
public:
    explicit TShutdownCoordinator(QObject* parent = nullptr);
    ~TShutdownCoordinator() override;

    // The window whose closing ends the program. Its close box ends the
    // program too (the close is watched, not replaced).
    void SetMainWindow(QWidget* window);
    // What Finish runs (the main window's CleanUp); called at most once.
    void SetFinisher(std::function<void()> finisher) { FFinisher = std::move(finisher); }
    // What the end of the desktop session runs instead of the finisher while
    // a dialog's (or a menu's) own event loop runs: writing the files without
    // taking any window down. The finisher then runs once those loops have
    // ended.
    void SetSaver(std::function<void()> saver) { FSaver = std::move(saver); }
    // SIGTERM and SIGINT from `source` end the program.
    void WatchSignals(TTerminationSignals* source);

    // Asks the program to end. Further requests are ignored.
    void RequestEnd();
    [[nodiscard]] bool EndRequested() const { return FEndRequested; }
    // Runs the finisher unless it has run.
    void Finish();
    // What the end of the desktop session does (the session manager asks the
    // program to save, and may end the process once it has answered).
    void SessionEnding();
    [[nodiscard]] bool Finished() const { return FFinished; }

signals:
    void endRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnCommitData(QSessionManager& manager);

    QPointer<QWidget> FMainWindow;
    std::function<void()> FFinisher;
    std::function<void()> FSaver;
    bool FEndRequested = false;
    bool FFinished = false;
    bool FFinishing = false;
};
