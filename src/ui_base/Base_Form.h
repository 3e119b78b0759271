#pragma once
// Common base of the application's top-level windows (the main window and
// every device window).
//
// It gives a window three life-cycle hooks that its owner calls in a fixed
// order (Init before the first show, PostInit once shown, CleanUp when the
// window is destroyed), a way to bring a window to the front that never
// fights an open modal dialog, and "independent" windows with a task-bar
// entry of their own.
//
// CleanUp must run while the whole window, derived parts and child controls
// included, is still alive. A C++ destructor cannot reach an override, so a
// window is destroyed through one of the paths below, each of which runs
// CleanUp first:
//   - TFormPtr<T> / TBaseFormDeleter (or TBaseForm::Destroy) for owned windows;
//   - deleteLater() / Qt::WA_DeleteOnClose (the deferred-delete event);
//   - destruction of a parent TBaseForm, which cleans up its child windows
//     right after its own CleanUp.
// A plain `delete` skips the overrides; never destroy a window that way.

#include <QMessageBox>
#include <QWidget>

#include <memory>
#include <type_traits>
#include <utility>

class TBaseForm : public QWidget {
    Q_OBJECT
public:
    // An owned window: a top-level window of its own that stays with `owner`
    // (no separate task-bar entry) and is destroyed with it.
    explicit TBaseForm(QWidget* owner = nullptr);
    ~TBaseForm() override;

    TBaseForm(const TBaseForm&) = delete;
    TBaseForm& operator=(const TBaseForm&) = delete;

    // Builds a window of type T as an independent one: no parent, its own
    // task-bar entry. T's constructor takes the arguments given here.
    template <class T, class... Args>
    [[nodiscard]] static std::unique_ptr<T, struct TBaseFormDeleter> CreateIndependent(Args&&... args);

    // Called by the window's owner: Init before the window is first shown,
    // PostInit after it has been shown and painted. Empty here.
    virtual void Init() {}
    virtual void PostInit() {}
    // Runs first when the window is destroyed, before any control is freed.
    virtual void CleanUp() {}

    [[nodiscard]] bool Independent() const { return FIndependent; }

    // Restores the window to its normal state, shows it and brings it to the
    // front; does nothing while any modal dialog is open.
    void ShowUp();

    // A standard message box over this window; returns the button pressed.
    // The help context has no counterpart here and is accepted for callers
    // that pass one.
    QMessageBox::StandardButton ShowMessage(const QString& text, QMessageBox::Icon kind, int helpContext,
                                            QMessageBox::StandardButtons buttons);

    // Runs CleanUp (once), then that of every child window. Destroy() and the
    // other destruction paths call it; callable early by an owner that needs
    // the window quiet before it goes.
    void RunCleanUp();
    [[nodiscard]] bool CleanedUp() const { return FCleanedUp; }

    // CleanUp, then delete. Null is ignored.
    static void Destroy(TBaseForm* form);

protected:
    bool event(QEvent* event) override;

private:
    // Set by CreateIndependent for the one window it builds; the base
    // constructor takes and resets it, so Independent() already holds while
    // the derived constructor runs and windows built inside it are not affected.
    static thread_local bool NextIsIndependent;

    bool FIndependent = false;
    bool FCleanedUp = false;
};

struct TBaseFormDeleter {
    void operator()(TBaseForm* form) const { TBaseForm::Destroy(form); }
};

template <class T> using TFormPtr = std::unique_ptr<T, TBaseFormDeleter>;

template <class T, class... Args>
std::unique_ptr<T, TBaseFormDeleter> TBaseForm::CreateIndependent(Args&&... args) {
    static_assert(std::is_base_of_v<TBaseForm, T>);
    NextIsIndependent = true;
    T* raw = nullptr;
    try {
        raw = new T(std::forward<Args>(args)...);
    } catch (...) {
        NextIsIndependent = false;
        throw;
    }
    return std::unique_ptr<T, TBaseFormDeleter>(raw);
}
