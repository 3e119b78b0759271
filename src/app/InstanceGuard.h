#pragma once
// One running program per configuration folder.
//
// Two programs on one folder would each write the store at exit, and the
// later write would silently drop the other's changes. The first program
// holds a lock file in the user's runtime folder, named from the instance
// name, the user and the configuration folder, and listens on a local socket
// of the same name. A second start finds the lock held, asks the first
// through the socket to come forward, and ends without a window. A first
// that cannot answer yet (it is loading or writing its files) is waited for;
// one that is ending takes no request, and the second start waits until it
// lets go of the folder and then becomes the first. A first that has not
// answered for a while (it hangs, or it was stopped) is said to be so, and the
// operator chooses between waiting on and ending the second start.
//
// A crashed program leaves its lock file behind; the lock records the
// holder's process id, and a lock whose holder is gone is taken over. Its
// socket file is removed and made anew by the next holder.

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

constexpr char INSTANCE_NAME[] = "VANTORNORVIK_ONEINSTANCE";

// Error flags read by GetMIError.
// The socket on which a second start asks this one to come forward could not
// be set up.
constexpr int32_t MI_ERROR_MESSAGES = 1;
// The lock could not be made or taken (and no running program holds it).
constexpr int32_t MI_ERROR_LOCK = 2;

// The lock file path and the socket path for a configuration folder.
struct TInstanceNames {
    QString LockPath;
    QString ServerName;
};

// The user's runtime folder ($XDG_RUNTIME_DIR), or an owner-only folder in the
// temporary folder when there is none; empty when neither can be used.
[[nodiscard]] QString InstanceRuntimeDir();

// Names for `confDir` (symbolic links resolved, so two spellings of one
// folder share one lock) inside `runtimeDir`.
[[nodiscard]] TInstanceNames InstanceNamesFor(const QString& confDir, const QString& runtimeDir);

// A claim on a configuration folder, as the program and the store tool take it.
struct TConfDirClaim {
    std::unique_ptr<QLockFile> Lock; // held when the claim succeeded
    bool HeldByOther = false;        // a live process holds the folder
    qint64 OtherPid = 0;             // that process, when known
    QString Error;                   // why the lock could not be taken otherwise

    TConfDirClaim();
    TConfDirClaim(TConfDirClaim&&) noexcept;
    TConfDirClaim& operator=(TConfDirClaim&&) noexcept;
    ~TConfDirClaim();
    [[nodiscard]] bool Held() const { return Lock != nullptr; }
};

// Tries once to take the lock for `confDir`; a lock left by a process that no
// longer runs is taken over.
[[nodiscard]] TConfDirClaim ClaimConfDir(const QString& confDir, const QString& runtimeDir);

class TInstanceGuard : public QObject {
    Q_OBJECT
public:
    enum class TOutcome { NotChecked, First, OtherCameForward, Failed, Stopped };

    explicit TInstanceGuard(const QString& confDir, const QString& runtimeDir = InstanceRuntimeDir(),
                            QObject* parent = nullptr);
    // Stops listening, removes the socket and releases the lock.
    ~TInstanceGuard() override;
    TInstanceGuard(const TInstanceGuard&) = delete;
    TInstanceGuard& operator=(const TInstanceGuard&) = delete;

    // True: this is the first program on the folder and start-up goes on.
    // False: another one runs and has been asked to come forward, or the
    // guard could not be set up (GetMIError() then says what failed and
    // ErrorText() why), or `stopWaiting` said to give up. While another
    // program holds the folder without answering (it is loading or writing
    // its files, it is ending, or it is the store tool in the middle of an
    // import) it waits: at most `patienceMs`, or, when that is negative,
    // until the holder answers, lets go of the folder or `stopWaiting` says to
    // give up. `stopWaiting` is asked between the waits (about ten times a
    // second): true ends the wait with the outcome Stopped. The wait is silent
    // until the holder has not answered for NoAnswerTimeout; then OnNoAnswer
    // is called there too, once, and again a NoAnswerTimeout after each
    // KeepWaiting.
    [[nodiscard]] bool InitInstance(int patienceMs = -1, const std::function<bool()>& stopWaiting = {});

    // How long a second start waits without a word for a holder that does not
    // answer before OnNoAnswer is called (ms); negative: never.
    static constexpr int DefaultNoAnswerTimeoutMs = 10000;
    [[nodiscard]] int NoAnswerTimeout() const { return FNoAnswerTimeoutMs; }
    void SetNoAnswerTimeout(int Ms) { FNoAnswerTimeoutMs = Ms; }
    // Called between the waits of InitInstance with the holder's process id
    // (0 when unknown) when it has not answered for NoAnswerTimeout. The wait
    // goes on meanwhile: a holder that answers, or lets go of the folder,
    // still ends it as usual.
    void SetOnNoAnswer(std::function<void(qint64 pid)> callback) { FOnNoAnswer = std::move(callback); }
    // The operator waits on: the next OnNoAnswer comes a NoAnswerTimeout from now.
    void KeepWaiting();

    [[nodiscard]] TOutcome Outcome() const { return FOutcome; }
    [[nodiscard]] int32_t GetMIError() const { return FErrors; }
    [[nodiscard]] const QString& ErrorText() const { return FErrorText; }
    [[nodiscard]] const TInstanceNames& Names() const { return FNames; }

    // From the end request on: requests to come forward are no longer taken
    // (the window is closing), and the socket goes, so a second start waits
    // until this program has let go of the folder. The lock stays held until
    // the guard goes, after the last file is written.
    void StopServing();

    // Called on the UI thread when a second start asks this program to come
    // forward (the main window sets its AppInform here). Empty until set.
    void SetOnFocus(std::function<void()> callback) { FOnFocus = std::move(callback); }

    // How long a client of the socket has to send its one line. A second
    // start sends it at once; anything else of this user that connects and
    // stays silent would otherwise hold a socket and its buffer for as long as
    // the program runs.
    static constexpr int DefaultRequestTimeoutMs = 5000;
    // The longest line a client may send, its end of line included; a longer
    // one is not a second start and is cut off.
    static constexpr qint64 MaxRequestLine = 64;
    [[nodiscard]] int RequestTimeout() const { return FRequestTimeoutMs; }
    // Applies to the connections made from then on.
    void SetRequestTimeout(int Ms) { FRequestTimeoutMs = Ms; }

signals:
    void focusRequested();

private:
    [[nodiscard]] bool Listen();
    [[nodiscard]] bool AskHolderToComeForward(const QDeadlineTimer& deadline,
                                              const std::function<bool()>& stopWaiting);
    // Between two waits for the holder: says when it has not answered for too
    // long, then asks `stopWaiting`. True: the wait is to end.
    [[nodiscard]] bool StopBetweenWaits(const std::function<bool()>& stopWaiting);
    void OnNewConnection();

    QString FConfDir;
    QString FRuntimeDir;
    TInstanceNames FNames;
    TConfDirClaim FClaim;
    QLocalServer* FServer = nullptr;
    TOutcome FOutcome = TOutcome::NotChecked;
    int32_t FErrors = 0;
    QString FErrorText;
    std::function<void()> FOnFocus;
    bool FServing = true; // false from StopServing on
    int FRequestTimeoutMs = DefaultRequestTimeoutMs;
    int FNoAnswerTimeoutMs = DefaultNoAnswerTimeoutMs;
    std::function<void(qint64)> FOnNoAnswer;
    QElapsedTimer FSilence;     // since the wait began, or since the last KeepWaiting
    bool FNoAnswerSaid = false; // OnNoAnswer was called for the current stretch of silence
    qint64 FHolderPid = 0;
};
